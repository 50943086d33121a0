// The program's entry point: host start-up, options and parameters, the
// version message, then the task, whose messages decide the exit status.
#ifndef VELMLIB_ENTRY_H
#define VELMLIB_ENTRY_H

// The program's work, given the program name and the positional parameters
// (argc counts both); supplied by the program that links the entry point.
void task(int argc, char** argv);

#endif
