// The choice of a throughput table's column for a component: the candidate
// columns of the table (not the wavelength and not the error columns) scored
// by how many characters their names share with the component's name.
#ifndef GANTREL_THRUCOL_H
#define GANTREL_THRUCOL_H

#include "src/loadfile/textlist.h"

// A column name as long as the table library allows, and a terminator: a
// name cut shorter would name another column, or none.
constexpr int THRUCOL_NAMESIZE = 80;

// Appends to collist the lower-cased, reduced names of the candidate columns
// of the table fname (a name the file-name translation turns into a host
// path), each once, in table order. A table that cannot be opened is fatal
// error 1 naming its host path.
void getthrulist(const char* fname, textbuf* collist);

// Writes the chosen column of fname for the component into colname (at most
// maxch characters); empty, with warning 25, when the table has no candidate.
void getthrucol(const char* fname, const char* compname, char* colname, int maxch);

// getthrucol on the candidate list of fname that getthrulist made: callers
// that meet one table for many components read its columns once.
void pickthrucol(const textbuf* list, const char* fname, const char* compname, char* colname,
                 int maxch);

// Number of characters two strings have in common, case folded: the longest
// common run, then the same count on each side of it. 0 when either is empty.
int similar(const char* str1, const char* str2);

#endif
