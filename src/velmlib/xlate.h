// File-name translation: names with logical-directory prefixes ("thru$x.fits")
// and relative directories become host paths under the top directory.
//
// Logical directories come from the alias file "/data/directory.dat" under
// the top directory: each logical line a logical name and its translation (a
// directory text, itself possibly starting with a logical name; a one-word
// line gives an empty translation).  The file is read at the first
// translation and kept for the rest of the process.
#ifndef VELMLIB_XLATE_H
#define VELMLIB_XLATE_H

#include "src/loadfile/alist.h"

// Most translations of one name; one more is fatal error 26 (a name that
// translates into itself).
constexpr int XLATE_MAXDEPTH = 8;

// Writes the host path of fname into osfn (maxch characters and a terminator).
// A relative name's directory is its text up to the last '/'; the rest is the
// file's own name, kept as it is but for a version (";2").
// An unknown logical name is fatal error 27; a missing directory.dat is fatal
// error 1.  A name or path longer than its buffer is fatal error 21.
void xlate_fname(const char* fname, char* osfn, int maxch);

// xlate_fname with the logical-directory list and the top directory given.
void xlate_name(alist* dirs, const char* top, const char* fname, char* osfn, int maxch);

// The logical-directory list of the file at path (fatal error 1 when it
// cannot be opened).
alist* xlate_init(const char* path);

// Writes rootdir with the relative directory subdir applied ("." and names
// appended, ".." removing the last component; every component, as one
// dropped would name another directory) into fulldir, ending in '/', at most
// maxch characters.
void addsubdir(const char* rootdir, const char* subdir, char* fulldir, int maxch);

// 1 when the name's extension is ".fits", ".fit" or four characters ending in
// 'f' (".c0f"), else 0.
int is_fitsname(const char* fname);

#endif
