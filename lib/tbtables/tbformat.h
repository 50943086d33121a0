// The storage formats as the core sees them. The core dispatches every
// storage operation on `table_type`: row-ordered tables to the routines of
// tbxfile.cpp, text tables to tbz*.cpp (tbztext.h has the rest of their
// routines); FITS and column-ordered tables to the routines declared here
// for them, which raise TERR_BAD_TABLE_TYPE "<routine>:  ... tables are not
// supported yet" until their formats are built (tbformat.cpp).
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

// FITS tables (tbf*.cpp). The cell routines read or write a run of nelem
// elements of one cell from element first on and return how many the cell
// held; text runs lie maxch + 1 characters apart.
void tbfopn(TbTable* tp);
void tbfnew(TbTable* tp);
void tbfclo(TbTable* tp);
void tbfwsi(TbTable* tp);
void tbfrsi(TbTable* tp);
void tbfrcd(TbTable* tp);
void tbfwcd(TbTable* tp, TbColumn* cp);
void tbfnam(TbTable* tp, TbColumn* cp);
void tbfnit(TbTable* tp, TbColumn* cp);
void tbffmt(TbTable* tp, TbColumn* cp);
void tbfdef(TbTable* tp, TbColumn* cp);
void tbfiga(TbTable* tp, TbColumn* cp, int& ndim, int axlen[], int maxdim);
void tbfisa(TbTable* tp, TbColumn* cp, int ndim, const int axlen[]);
void tbfwer(TbTable* tp, int old_nrows, int row);
int tbfbsz(TbTable* tp);
int tbfagd(TbTable* tp, TbColumn* cp, int row, double* buffer, int first, int nelem);
int tbfagr(TbTable* tp, TbColumn* cp, int row, float* buffer, int first, int nelem);
int tbfagi(TbTable* tp, TbColumn* cp, int row, int* buffer, int first, int nelem);
int tbfags(TbTable* tp, TbColumn* cp, int row, short* buffer, int first, int nelem);
int tbfagb(TbTable* tp, TbColumn* cp, int row, int* buffer, int first, int nelem);
int tbfagt(TbTable* tp, TbColumn* cp, int row, XCHAR* buffer, int maxch, int first, int nelem);
void tbfapd(TbTable* tp, TbColumn* cp, int row, const double* buffer, int first, int nelem);
void tbfapr(TbTable* tp, TbColumn* cp, int row, const float* buffer, int first, int nelem);
void tbfapi(TbTable* tp, TbColumn* cp, int row, const int* buffer, int first, int nelem);
void tbfaps(TbTable* tp, TbColumn* cp, int row, const short* buffer, int first, int nelem);
void tbfapb(TbTable* tp, TbColumn* cp, int row, const int* buffer, int first, int nelem);
void tbfapt(TbTable* tp, TbColumn* cp, int row, const XCHAR* buffer, int maxch, int first, int nelem);
// Header keywords.
int tbfanp(TbTable* tp, const XCHAR* keyword, int dtype, const XCHAR* text);  // returns parnum
void tbfpnp(TbTable* tp, int parnum, const XCHAR* keyword, int dtype, const XCHAR* text);
void tbfgnp(TbTable* tp, int parnum, XCHAR* keyword, int& dtype, XCHAR* value, XCHAR* comment, int maxch);
int tbffkw(TbTable* tp, const XCHAR* keyword);  // card number, 0 when none
void tbfgcm(TbTable* tp, const XCHAR* keyword, XCHAR* comment, int maxch);
void tbfpcm(TbTable* tp, const XCHAR* keyword, const XCHAR* comment);
double tbfhgd(TbTable* tp, const XCHAR* keyword);
float tbfhgr(TbTable* tp, const XCHAR* keyword);
int tbfhgi(TbTable* tp, const XCHAR* keyword);
int tbfhgb(TbTable* tp, const XCHAR* keyword);
void tbfhgt(TbTable* tp, const XCHAR* keyword, XCHAR* text, int maxch);
void tbfhpd(TbTable* tp, const XCHAR* keyword, double value);
void tbfhpr(TbTable* tp, const XCHAR* keyword, float value);
void tbfhpi(TbTable* tp, const XCHAR* keyword, int value);
void tbfhpb(TbTable* tp, const XCHAR* keyword, int value);
void tbfhpt(TbTable* tp, const XCHAR* keyword, const XCHAR* text);
// The add routine of a numeric or Boolean type (DTYPE_), value as a double.
void tbf_put_number(TbTable* tp, const XCHAR* keyword, int dtype, double value);
void tbfcal(TbTable* in, TbTable* out);
bool tbfres(const XCHAR* keyword);  // a keyword of the table structure, never copied
// Header records as binary tables keep them: FITS tables have cards instead.
[[noreturn]] void tbf_header(const char* who);

// Column-ordered tables.
void tbynew(TbTable* tp);
void tbysiz(TbTable* tp, int old_maxpar, int old_alloc_cols, int old_ncols, int old_alloc_rows);
void tbywnc(TbTable* tp, TbColumn* const cols[], int count);
void tbywer(TbTable* tp, int row);
