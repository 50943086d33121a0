// The storage formats as the core sees them. The core dispatches every
// storage operation on `table_type`: row-ordered tables to the routines of
// tbxfile.cpp; text, FITS and column-ordered tables to the routines declared
// here for them, which raise TERR_BAD_TABLE_TYPE "<routine>:  ... tables are
// not supported yet" until their formats are built (tbformat.cpp).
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
void tbxsft(TbTable* tp, int first, int shift);
// Copies file row irow of itp raw into file row orow of otp (appending null
// rows up to it); a short read is "<who>:  could not read row".
void tbx_rowcopy(TbTable* itp, int irow, TbTable* otp, int orow, const char* who);

// Row-ordered files: a column over rows first..last and columns of one row
// (file rows; element 1 of each cell), in the caller's type.
void tbxcgd(TbTable* tp, TbColumn* cp, double* values, int* nullflags, int first, int last);
void tbxcgr(TbTable* tp, TbColumn* cp, float* values, int* nullflags, int first, int last);
void tbxcgi(TbTable* tp, TbColumn* cp, int* values, int* nullflags, int first, int last);
void tbxcgs(TbTable* tp, TbColumn* cp, short* values, int* nullflags, int first, int last);
void tbxcgb(TbTable* tp, TbColumn* cp, int* values, int* nullflags, int first, int last);
void tbxcgt(TbTable* tp, TbColumn* cp, XCHAR* text, int* nullflags, int lenstr, int first, int last);
void tbxcpd(TbTable* tp, TbColumn* cp, const double* values, int first, int last);
void tbxcpr(TbTable* tp, TbColumn* cp, const float* values, int first, int last);
void tbxcpi(TbTable* tp, TbColumn* cp, const int* values, int first, int last);
void tbxcps(TbTable* tp, TbColumn* cp, const short* values, int first, int last);
void tbxcpb(TbTable* tp, TbColumn* cp, const int* values, int first, int last);
void tbxcpt(TbTable* tp, TbColumn* cp, const XCHAR* text, int lenstr, int first, int last);
void tbxrgd(TbTable* tp, TbColumn* const cols[], double* values, int* nullflags, int count, int row);
void tbxrgr(TbTable* tp, TbColumn* const cols[], float* values, int* nullflags, int count, int row);
void tbxrgi(TbTable* tp, TbColumn* const cols[], int* values, int* nullflags, int count, int row);
void tbxrgs(TbTable* tp, TbColumn* const cols[], short* values, int* nullflags, int count, int row);
void tbxrgb(TbTable* tp, TbColumn* const cols[], int* values, int* nullflags, int count, int row);
void tbxrgt(TbTable* tp, TbColumn* const cols[], XCHAR* text, int* nullflags, int lenstr, int count, int row);
void tbxrpd(TbTable* tp, TbColumn* const cols[], const double* values, int count, int row);
void tbxrpr(TbTable* tp, TbColumn* const cols[], const float* values, int count, int row);
void tbxrpi(TbTable* tp, TbColumn* const cols[], const int* values, int count, int row);
void tbxrps(TbTable* tp, TbColumn* const cols[], const short* values, int count, int row);
void tbxrpb(TbTable* tp, TbColumn* const cols[], const int* values, int count, int row);
void tbxrpt(TbTable* tp, TbColumn* const cols[], const XCHAR* text, int lenstr, int count, int row);
void tbbcpy(const XCHAR* source, XCHAR* destination, int n);

// Row-ordered files: runs of elements first.. of one cell; the gets return
// how many elements they read (min(n, nelem - first + 1)).
int tbxagd(TbTable* tp, TbColumn* cp, int row, double* values, int first, int n);
int tbxagr(TbTable* tp, TbColumn* cp, int row, float* values, int first, int n);
int tbxagi(TbTable* tp, TbColumn* cp, int row, int* values, int first, int n);
int tbxags(TbTable* tp, TbColumn* cp, int row, short* values, int first, int n);
int tbxagb(TbTable* tp, TbColumn* cp, int row, int* values, int first, int n);
int tbxagt(TbTable* tp, TbColumn* cp, int row, XCHAR* text, int maxch, int first, int n);
void tbxapd(TbTable* tp, TbColumn* cp, int row, const double* values, int first, int n);
void tbxapr(TbTable* tp, TbColumn* cp, int row, const float* values, int first, int n);
void tbxapi(TbTable* tp, TbColumn* cp, int row, const int* values, int first, int n);
void tbxaps(TbTable* tp, TbColumn* cp, int row, const short* values, int first, int n);
void tbxapb(TbTable* tp, TbColumn* cp, int row, const int* values, int first, int n);
void tbxapt(TbTable* tp, TbColumn* cp, int row, const XCHAR* text, int maxch, int first, int n);
void tbxgpt(TbTable* tp, TbColumn* cp, int64_t position, XCHAR* text, int maxch, int n);
void tbxppt(TbTable* tp, TbColumn* cp, int64_t position, const XCHAR* text, int maxch, int n);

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
// Text tables: single cells (table rows), columns over rows, nulls, shifts.
void tbzgtd(TbTable* tp, TbColumn* cp, int row, double& value);
void tbzgtr(TbTable* tp, TbColumn* cp, int row, float& value);
void tbzgti(TbTable* tp, TbColumn* cp, int row, int& value);
void tbzgts(TbTable* tp, TbColumn* cp, int row, short& value);
void tbzgtb(TbTable* tp, TbColumn* cp, int row, int& value);
void tbzgtt(TbTable* tp, TbColumn* cp, int row, XCHAR* text, int maxch);
void tbzptd(TbTable* tp, TbColumn* cp, int row, double value);
void tbzptr(TbTable* tp, TbColumn* cp, int row, float value);
void tbzpti(TbTable* tp, TbColumn* cp, int row, int value);
void tbzpts(TbTable* tp, TbColumn* cp, int row, short value);
void tbzptb(TbTable* tp, TbColumn* cp, int row, int value);
void tbzptt(TbTable* tp, TbColumn* cp, int row, const XCHAR* text);
void tbzcgd(TbTable* tp, TbColumn* cp, double* values, int* nullflags, int first, int last);
void tbzcgr(TbTable* tp, TbColumn* cp, float* values, int* nullflags, int first, int last);
void tbzcgi(TbTable* tp, TbColumn* cp, int* values, int* nullflags, int first, int last);
void tbzcgs(TbTable* tp, TbColumn* cp, short* values, int* nullflags, int first, int last);
void tbzcgb(TbTable* tp, TbColumn* cp, int* values, int* nullflags, int first, int last);
void tbzcgt(TbTable* tp, TbColumn* cp, XCHAR* text, int* nullflags, int lenstr, int first, int last);
void tbzcpd(TbTable* tp, TbColumn* cp, const double* values, int first, int last);
void tbzcpr(TbTable* tp, TbColumn* cp, const float* values, int first, int last);
void tbzcpi(TbTable* tp, TbColumn* cp, const int* values, int first, int last);
void tbzcps(TbTable* tp, TbColumn* cp, const short* values, int first, int last);
void tbzcpb(TbTable* tp, TbColumn* cp, const int* values, int first, int last);
void tbzcpt(TbTable* tp, TbColumn* cp, const XCHAR* text, int lenstr, int first, int last);
void tbzudf(TbTable* tp, TbColumn* const cols[], int count, int row);
void tbznll(TbTable* tp, int first, int last);
void tbzsft(TbTable* tp, int first, int shift);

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
// FITS tables: runs of elements of one cell (table rows); gets return the
// count read. Nulls, shifts and rows removed at the end.
int tbfagd(TbTable* tp, TbColumn* cp, int row, double* values, int first, int n);
int tbfagr(TbTable* tp, TbColumn* cp, int row, float* values, int first, int n);
int tbfagi(TbTable* tp, TbColumn* cp, int row, int* values, int first, int n);
int tbfags(TbTable* tp, TbColumn* cp, int row, short* values, int first, int n);
int tbfagb(TbTable* tp, TbColumn* cp, int row, int* values, int first, int n);
int tbfagt(TbTable* tp, TbColumn* cp, int row, XCHAR* text, int maxch, int first, int n);
void tbfapd(TbTable* tp, TbColumn* cp, int row, const double* values, int first, int n);
void tbfapr(TbTable* tp, TbColumn* cp, int row, const float* values, int first, int n);
void tbfapi(TbTable* tp, TbColumn* cp, int row, const int* values, int first, int n);
void tbfaps(TbTable* tp, TbColumn* cp, int row, const short* values, int first, int n);
void tbfapb(TbTable* tp, TbColumn* cp, int row, const int* values, int first, int n);
void tbfapt(TbTable* tp, TbColumn* cp, int row, const XCHAR* text, int maxch, int first, int n);
void tbfudf(TbTable* tp, TbColumn* const cols[], int count, int row);
void tbfnll(TbTable* tp, int first, int last);
void tbfsft(TbTable* tp, int first, int shift);
void tbfchp(TbTable* tp, int count);

// Column-ordered tables.
void tbynew(TbTable* tp);
void tbysiz(TbTable* tp, int old_maxpar, int old_alloc_cols, int old_ncols, int old_alloc_rows);
void tbywnc(TbTable* tp, TbColumn* const cols[], int count);
void tbywer(TbTable* tp, int row);
// Column-ordered files: a column over rows, columns of one row, nulls, shifts.
void tbycgd(TbTable* tp, TbColumn* cp, double* values, int* nullflags, int first, int last);
void tbycgr(TbTable* tp, TbColumn* cp, float* values, int* nullflags, int first, int last);
void tbycgi(TbTable* tp, TbColumn* cp, int* values, int* nullflags, int first, int last);
void tbycgs(TbTable* tp, TbColumn* cp, short* values, int* nullflags, int first, int last);
void tbycgb(TbTable* tp, TbColumn* cp, int* values, int* nullflags, int first, int last);
void tbycgt(TbTable* tp, TbColumn* cp, XCHAR* text, int* nullflags, int lenstr, int first, int last);
void tbycpd(TbTable* tp, TbColumn* cp, const double* values, int first, int last);
void tbycpr(TbTable* tp, TbColumn* cp, const float* values, int first, int last);
void tbycpi(TbTable* tp, TbColumn* cp, const int* values, int first, int last);
void tbycps(TbTable* tp, TbColumn* cp, const short* values, int first, int last);
void tbycpb(TbTable* tp, TbColumn* cp, const int* values, int first, int last);
void tbycpt(TbTable* tp, TbColumn* cp, const XCHAR* text, int lenstr, int first, int last);
void tbyrgd(TbTable* tp, TbColumn* const cols[], double* values, int* nullflags, int count, int row);
void tbyrgr(TbTable* tp, TbColumn* const cols[], float* values, int* nullflags, int count, int row);
void tbyrgi(TbTable* tp, TbColumn* const cols[], int* values, int* nullflags, int count, int row);
void tbyrgs(TbTable* tp, TbColumn* const cols[], short* values, int* nullflags, int count, int row);
void tbyrgb(TbTable* tp, TbColumn* const cols[], int* values, int* nullflags, int count, int row);
void tbyrgt(TbTable* tp, TbColumn* const cols[], XCHAR* text, int* nullflags, int lenstr, int count, int row);
void tbyrpd(TbTable* tp, TbColumn* const cols[], const double* values, int count, int row);
void tbyrpr(TbTable* tp, TbColumn* const cols[], const float* values, int count, int row);
void tbyrpi(TbTable* tp, TbColumn* const cols[], const int* values, int count, int row);
void tbyrps(TbTable* tp, TbColumn* const cols[], const short* values, int count, int row);
void tbyrpb(TbTable* tp, TbColumn* const cols[], const int* values, int count, int row);
void tbyrpt(TbTable* tp, TbColumn* const cols[], const XCHAR* text, int lenstr, int count, int row);
void tbyudf(TbTable* tp, TbColumn* const cols[], int count, int row);
void tbynll(TbTable* tp, int first, int last);
void tbysft(TbTable* tp, int first, int shift);
