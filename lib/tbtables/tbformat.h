// The storage formats as the core sees them. The core dispatches every
// storage operation on `table_type`: row-ordered tables to the routines of
// tbxfile.cpp, column-ordered tables to those of tbyfile.cpp; text and FITS
// tables to the routines declared here for them, which raise
// TERR_BAD_TABLE_TYPE "<routine>:  ... tables are not supported yet" until
// their formats are built (tbformat.cpp).
#pragma once

#include <cstdint>

#include "lib/tbtables/tbdesc.h"

// Row-ordered binary table file.
void tbxnew(TbTable* tp);
int64_t tbxoff(const TbTable* tp, int row);
void tbxwer(TbTable* tp, int row);
void tbxnll(TbTable* tp, int first, int last);
void tbxudf(TbTable* tp, TbColumn* const cols[], int count, int row);
void tbxwnc(TbTable* tp, TbColumn* const cols[], int count, int old_used_rowlen);
void tbxncn(TbTable* tp, int old_used_rowlen);
void tbxsiz(TbTable* tp, int old_maxpar, int old_alloc_cols, int old_ncols, int old_rowlen, int old_used_rowlen);
void tbbnll(TbTable* tp, const TbColumn* cp);

// The host file of a binary table, refused (TERR_NOT_OPEN "<who>:  table is
// not open") when the table has no file of its own: never the standard
// streams, never a handle left by a failed create.
int tbx_fd(const TbTable* tp, const char* who);

// Text tables.
void tbzopn(TbTable* tp);
void tbznew(TbTable* tp);
void tbzclo(TbTable* tp);
void tbzsiz(TbTable* tp, int old_maxpar, int old_alloc_rows);
void tbzadd(TbTable* tp, TbColumn* cp);
void tbzwer(TbTable* tp, int row);
[[noreturn]] void tbz_cell(const char* who);

// FITS tables.
void tbfopn(TbTable* tp);
void tbfnew(TbTable* tp);
void tbfclo(TbTable* tp);
void tbfwsi(TbTable* tp);
void tbfrsi(TbTable* tp);
void tbfrcd(TbTable* tp);
void tbfwcd(TbTable* tp, TbColumn* cp);
void tbfdef(TbTable* tp, TbColumn* cp);
void tbfwer(TbTable* tp, int old_nrows, int row);
int tbfbsz(TbTable* tp);
[[noreturn]] void tbf_cell(const char* who);
[[noreturn]] void tbf_header(const char* who);

// Column-ordered tables (tbyfile.cpp; the rest of the format in tbyfile.h).
void tbynew(TbTable* tp);
void tbysiz(TbTable* tp, int old_maxpar, int old_alloc_cols, int old_ncols, int old_alloc_rows);
void tbywnc(TbTable* tp, TbColumn* const cols[], int count);
void tbywer(TbTable* tp, int row);
