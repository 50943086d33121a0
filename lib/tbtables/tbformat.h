// The storage formats as the core sees them. The core dispatches every
// storage operation on `table_type`: row-ordered tables to the routines of
// rowfile/file.cpp, column-ordered tables to those of colfile/file.cpp (colfile/file.h has
// the rest), text tables to text/ (text/text.h) and FITS tables to fits/
// (fits/fits.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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
// Several numeric columns over rows first..last as doubles, each block of
// rows read once for all; false, with nothing read, when one is not numeric.
bool tbxmgd(TbTable* tp, TbColumn* const cols[], int ncols, double* const values[], int* const nullflags[], int first,
            int last);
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
// Rewrites a binary table file through a temporary copy beside it: copy
// fills the new file from the old one, the size record is written, and the
// copy replaces the table only once it is complete; on failure the
// temporary file is removed and the table keeps its old file.
void tbx_rewrite(TbTable* tp, const char* who, const std::function<void(int oldfd, int newfd)>& copy);
// Makes the rewrites since the last call durable: the table's file and its
// directory synced. Nothing when there were none.
void tbx_sync(TbTable* tp);
// Removes from dir (a directory name ending in '/', or empty for the
// working directory) the "tbl<pid>_XXXXXX" temporaries of rewrites and
// copies whose process has died.
void tbx_remove_stale_temps(const std::string& dir);

// Text tables.
void tbzopn(TbTable* tp);
void tbznew(TbTable* tp);
void tbzclo(TbTable* tp);
void tbzsiz(TbTable* tp, int old_maxpar, int old_alloc_rows);
void tbzadd(TbTable* tp, TbColumn* cp);
void tbzwer(TbTable* tp, int row);

// FITS tables (fits/). The cell routines read or write a run of nelem
// elements of one cell from element first on and return how many the cell
// held; text runs lie maxch + 1 characters apart.
void tbfopn(TbTable* tp);
void tbfupd(TbTable* tp);  // an update open: the file reopened read-write once checked
void tbfnew(TbTable* tp);
void tbfclo(TbTable* tp);
void tbfflu(TbTable* tp);  // sizes and CFITSIO's buffers written to the file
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
// Copies the primary header of FITS file intable into the new FITS file
// outtable (fits/primary.cpp); copied is 1 when it did, 0 when it did nothing.
void tbfpri(const XCHAR* intable, const XCHAR* outtable, int& copied);
// Adds (or replaces) a text keyword in the primary header of the new FITS
// file of open table tp before the file's first close (fits/primkey.cpp).
void tbfppt(IRAFPointer tp, const XCHAR* keyword, const XCHAR* text);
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
// Rows of FITS tables set undefined, shifted and removed (fits/rows.cpp).
void tbfudf(TbTable* tp, TbColumn* const cols[], int count, int row);
void tbfnll(TbTable* tp, int first, int last);
void tbfsft(TbTable* tp, int first, int shift);
void tbfswp(TbTable* tp, int row1, int row2);  // rows exchanged byte for byte
void tbfchp(TbTable* tp, int count);

// Column-ordered tables (colfile/file.cpp; the rest of the format in colfile/file.h).
void tbynew(TbTable* tp);
void tbysiz(TbTable* tp, int old_maxpar, int old_alloc_cols, int old_ncols, int old_alloc_rows);
void tbywnc(TbTable* tp, TbColumn* const cols[], int count);
void tbywer(TbTable* tp, int row);
