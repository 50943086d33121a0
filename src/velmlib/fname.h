// Splitting a file name into directory, root and extension.
#ifndef VELMLIB_FNAME_H
#define VELMLIB_FNAME_H

// Writes the directory part (up to and including the last separator), the
// root and the extension (from the last '.', the dot included) of file, each
// at most maxch characters; a null output is skipped.  A version (";n") after
// an extension is in no part; without an extension it stays in the root.
void breakfname(const char* file, char* dir, char* root, char* ext, int maxch);

#endif
