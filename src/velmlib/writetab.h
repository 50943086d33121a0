// The table writer: the in-memory table as a table file of the table
// library, one string column per in-memory column and every header keyword
// as a text header parameter. A name with a FITS extension gives a FITS file
// (columns in its first table extension, keywords in its primary header);
// any other name a binary table file.
#ifndef VELMLIB_WRITETAB_H
#define VELMLIB_WRITETAB_H

#include "src/loadfile/table.h"

// Writes tab into the table output with the column widths width[0..nwidth-1]
// (characters). A width count other than the table's column count is fatal
// error 24. An output that exists is fatal error 15 before anything is
// written, unless the host variable "clobber" is "yes", which lets the new
// table replace it (the file it names, when the output is a link; its owner,
// group and mode are kept; a file with other hard links is refused). The
// table is built in a private directory beside the output
// ("<root>.tmp<pid>_<random>/") and renamed to the output's name only when
// whole and synced, so a killed run leaves the old output or the new one,
// never part of one; temporaries of killed runs are removed by the next run.
// Any table-library failure, and a write past the file-size limit
// (SIGXFSZ), is fatal error 15 naming the output and the cause; the
// temporary file is removed first. A cell longer than its column is cut to
// the width; the values checked before anything is written are those of
// check_cells (cellcheck.h).
void write_rulbtab(table* tab, int nwidth, const int* width, const char* output);

// Makes a write past the file-size limit fail (EFBIG) instead of killing the
// process, from now on; a run that went past it and ended without error 15
// gets error 15 at exit. The program calls it first thing, so that every
// phase is covered. Idempotent.
void velm_catch_file_limit();

#endif
