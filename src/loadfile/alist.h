// Association lists: ordered string keys, each once, with string values.
#ifndef LOADFILE_ALIST_H
#define LOADFILE_ALIST_H

#include "src/loadfile/textlist.h"

struct alist {
  textbuf key;    // keys, in order of first definition
  textbuf value;  // line i: value of key i
};

alist* create_alist();
void free_alist(alist* list);

// Adds the pair at the end, or replaces the value of an existing key (its
// position stays).
void add_alist(alist* list, const char* key, const char* value);

// Value of key (exact comparison), or null.
const char* find_alist(alist* list, const char* key);

// 0 and the pair at index, or -1 and two nulls.
int each_alist(alist* list, int index, const char** key, const char** value);

// From key *line on, the first key that pattern matches: sets *line past it
// and returns its value; else sets *line to the number of keys, null.
const char* match_alist(alist* list, const char* pattern, int* line);

// Value of the first key that, as a pattern, matches str; or null.
const char* patmatch_alist(alist* list, const char* str);

// A new list from a file of logical lines, each a key and a value separated
// by blanks (a one-word line gives an empty value; later words are ignored).
// A file that cannot be opened is fatal error 1.
alist* read_alist(const char* path);

#endif
