// Reader of logical lines: comment and blank lines skipped, a backslash as
// the last non-blank byte continues a line on the next one.
#ifndef VELMLIB_LINES_H
#define VELMLIB_LINES_H

#include <cstdio>

// Longest physical line, newline included (a 512-byte buffer).
constexpr int VELM_LINEMAX = 511;

// Index of the first byte above blank, or of the terminator.
int first_char(const char* line);

// 1 when the last byte above blank is a backslash; the line is then cut at
// that backslash.  Else 0.
int is_continued(char* line);

// Reads the next logical line into buf (maxbuf characters and a terminator).
// Returns 0 when a line was read, -1 at the end of the file.  A physical line
// of VELM_LINEMAX bytes without its newline is fatal error 21.
int rdlines(std::FILE* file, char* buf, int maxbuf);

#endif
