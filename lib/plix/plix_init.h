// Start-up of the host run-time for a host task.
#pragma once

// Build kind: exactly one is 1. This program is a host task.
inline constexpr int iraf_native_task = 0;
inline constexpr int os_host_task = 1;

inline constexpr const char PLIX_VERSION[] = "PLIX Version 3.5 (10-April-2001)";

// Starts the host run-time; call once, first thing in main, before any other
// entry point. argc and argv are not read. Enables the floating-point traps,
// sets the time zone, posts the exception handler for access violation,
// arithmetic exception, keyboard interrupt and a write to a pipe with no
// reader, reads the environment file "zzsetenv.def" of the working directory
// (or else "host$hlib/zzsetenv.def"; errors in it are ignored) and installs
// the layer's error action. Nothing is read from the standard input. An
// error during start-up prints a panic line and ends the process with 255.
void c_irafinit(int argc, char** argv);

// The start-up's own error action, in force until c_irafinit returns: an
// error that would end the process writes "\nPANIC in ` ': fatal error during
// process startup\n" and ends it with status 255.
void plix_startup_erract(int severity);
