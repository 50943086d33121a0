// Whole-string wildcard match: '*' matches any run (the empty one too), '?'
// any one character; every other character only itself (case-sensitive).
// There is no escape and no character class.
#ifndef VELMLIB_PATMATCH_H
#define VELMLIB_PATMATCH_H

// 1 when the whole of str matches pattern, else 0.
int patmatch(const char* pattern, const char* str);

#endif
