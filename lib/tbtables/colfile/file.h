// Column-ordered table file: the routines of this format that the core
// calls besides those declared in tbformat.h (create, size change, new
// columns, growth for a write). Offsets count 1-based 2-byte units; the
// data area is described at the top of colfile/file.cpp.
#pragma once

#include <cstdint>

#include "lib/tbtables/tbdesc.h"

// Unit at which the cell of a row begins; the row is not checked.
int64_t tbyoff(const TbTable* tp, const TbColumn* cp, int row);

// Null values into rows first..last of each listed column, in the open file
// fd (the table's own file or the new file of a size change). A column of
// no known type is skipped.
void tbyscn(TbTable* tp, int fd, TbColumn* const cols[], int count, int first, int last);

// Null values into the whole blocks (rows 1..alloc_rows) of the listed
// columns, in the table's file.
void tbyncn(TbTable* tp, TbColumn* const cols[], int count);

// Rows max(first, 1)..min(last, alloc_rows) of every column set to null.
void tbynll(TbTable* tp, int first, int last);

// The listed columns' cells of one row set to null; a column of no known
// type raises TERR_BAD_COLUMN_TYPE (the columns before it are cleared).
void tbyudf(TbTable* tp, TbColumn* const cols[], int count, int row);

// Copies the old file into the new one under the sizes now in the
// descriptor, old sizes given: header records moved, every column keeps its
// first min(old, new) allocated cells. The new cells are left for the
// caller to fill.
void tbyscp(TbTable* tp, int oldfd, int newfd, int old_maxpar, int old_alloc_cols, int ncols, int old_alloc_rows);

// Moves rows first..nrows by shift rows (down for shift > 0, up for
// shift < 0), growing the allocation as needed; rows given up at the end
// become null and nrows follows.
void tbysft(TbTable* tp, int first, int shift);

// The allocation that makes room for row (more than alloc_rows): 1.2 times
// the row plus 100, computed in single precision. Raises when it would not
// fit an int.
int tbyalloc(int row);
