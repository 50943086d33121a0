// The command-line options: one process-wide list of names and values.  The
// first definition of a name wins, so a command-line option overrides a
// default and the first of two options of one name wins.
#ifndef VELMLIB_OPTIONS_H
#define VELMLIB_OPTIONS_H

// Most fields of a default-option list.
constexpr int VELM_MAXDEFAULTS = 50;

// Creates the empty option list.
void init_option();

// Frees it.
void free_option();

// 1 when arg is an option: it holds '=' and no blank, or ends in '+' or '-'.
int is_option(const char* arg);

// Adds "name=value", "name+" (yes) or "name-" (no) unless the name is already
// there; anything else is warning 44.
void put_option(const char* arg);

// Adds defaults from a comma-separated list of options.
void def_option(const char* defaults);

// Value of an option (owned by the list; valid until it next changes); an
// unknown name is fatal error 43.
const char* get_option(const char* name);

// 0 and the pair at index, or -1 and two nulls past the end.
int each_option(int index, const char** name, const char** value);

// Defines v=no and prints the version message when v is "yes".
void print_ver();

#endif
