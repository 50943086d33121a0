// The values of a table about to be written that the output would hold
// altered: cut at their column's width, or, in a FITS table, whose character
// columns hold printable ASCII only, with bytes the FITS writer turns into
// blanks. A name so altered names another file or component, so it is never
// written in silence.
#ifndef VELMLIB_CELLCHECK_H
#define VELMLIB_CELLCHECK_H

#include "src/loadfile/table.h"

// Checks every cell of tab against the column widths width[0..ncol-1] (fits:
// the output is a FITS table). A name (FILENAME, COMPNAME) longer than its
// column: warning 21 naming the row and the whole name (it is written cut). A
// name with a byte a FITS table cannot hold: fatal error 2 naming the row and
// the name, before anything is written. Any other value with such a byte:
// warning 2 naming the row (it is written with blanks).
void check_cells(table* tab, const int* width, bool fits);

#endif
