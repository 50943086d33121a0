// The positional parameters of the command line, with file patterns
// expanded against the file system.
#ifndef VELMLIB_PARAMS_H
#define VELMLIB_PARAMS_H

// Most entries of param that are filled, the program name included.
constexpr int VELM_MAXPARAM = 2000;

// Entry 0: the program name; then the positional parameters in order; then a
// null pointer.  Every entry is an allocated copy owned here.
extern char* param[VELM_MAXPARAM + 1];

// Number of filled entries of param, the program name included.
extern int nparam;

// Fills param, nparam and the option list from the command line.
void expand_param(int argc, char** argv);

// Frees every entry of param; nparam = 0.
void free_param();

// Appends to list (next free index *count, advanced) the names of the files
// that match pattern, or pattern itself when it has no '*' or '?', when its
// directory cannot be read or when nothing matches.  Nothing is appended once
// *count has reached maxlist.
void wild_expand(const char* pattern, int maxlist, int* count, char** list);

#endif
