// Host-level start of the run-time.
#pragma once

// Starts the run-time for a process that is a host task: records the
// process id, enables the floating-point traps (invalid operation, overflow,
// division by zero), sets the time zone from the environment, sets up the
// standard streams, defaults "tmp" and makes buffered output reach its files
// at normal exit. Reads nothing from the standard input. Calling it again
// does nothing.
void hrt_startup();

// True once hrt_startup has run.
bool hrt_started();

// The process id recorded at start-up (0 before).
int hrt_pid();
