// From a database file name to the throughput table it names: the throughput
// catalog ("/data/thrucat.dat" under the top directory) maps file-name
// patterns to directory prefixes, and the chosen column is appended in
// brackets.
#ifndef GANTREL_RESOLVE_H
#define GANTREL_RESOLVE_H

#include "src/loadfile/alist.h"

// The throughput catalog (fatal error 1 when it cannot be opened).
alist* read_thrucat();

// Why a file name from the database cannot be opened as a file of its
// catalog directory, or null.  The name is a file name, never table-name
// syntax: brackets, '$' (a logical directory), control characters, a leading
// '/' and ".." path parts are refused.
const char* unsafe_file_name(const char* fname);

// Writes the prefix of the first catalog pattern that matches the whole file
// name, followed directly by the name, into path (maxch characters).  An
// unsafe name is fatal error 2 naming it, a name that no pattern matches
// fatal error 30, a path that does not fit fatal error 21.
void thru_path(alist* catalog, const char* fname, char* path, int maxch);

// Writes the file name of a component into out (maxch characters): the path
// alone when the column is "throughput", else "path[column]"; fatal error 21
// when it does not fit.
void thru_fname(const char* path, const char* column, char* out, int maxch);

#endif
