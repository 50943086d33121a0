// Column-ordered tables: one column over a range of rows (column get and
// put) and several columns of one row (row get and put), converting between
// each cell's stored type and the caller's type through the kernel of
// tbconv.h. The core's column and row access call these for column-ordered
// tables after checking the open mode, mapping selected rows and, for puts,
// extending the table; nothing of that is checked again here.
//
// Caller's values by letter: b Boolean as int (0 false), d double, r real,
// i int, s short, t text. Text slots: slot k (0-based) begins
// k x (lenstring + 1) characters after the buffer's start and holds at most
// lenstring characters and a terminator. A get also sets one null flag per
// value (1 null, 0 not). The column routines handle rows first..last in
// order (nothing when last < first); the row routines handle the listed
// columns in list order.
//
// Where these differ from the single-cell conversions of tbcell.cpp: a
// double read as real or put into a real column has no 9.9e36 bound (only
// values beyond the float range become INDEF_REAL); the column puts of
// doubles and reals into Boolean columns have no upper bound (every
// magnitude of at least 0.5 is true), the row puts give false beyond the
// int bound; a string cell is scanned over up to 1023 characters.
//
// A column of no known type raises TERR_BAD_COLUMN_TYPE "<routine>:  invalid
// data type", named after the core routine served (tbcgtd for tbycgd, tbcptd
// for tbycpd, tbrgtd for tbyrgd, tbrptd for tbyrpd, and likewise): a column
// routine before it touches the file, a row routine when it reaches that
// column.
#pragma once

#include "lib/tbtables/tbdesc.h"

void tbycgb(TbTable* tp, TbColumn* cp, int* buffer, int* nullflag, int first, int last);
void tbycgd(TbTable* tp, TbColumn* cp, double* buffer, int* nullflag, int first, int last);
void tbycgr(TbTable* tp, TbColumn* cp, float* buffer, int* nullflag, int first, int last);
void tbycgi(TbTable* tp, TbColumn* cp, int* buffer, int* nullflag, int first, int last);
void tbycgs(TbTable* tp, TbColumn* cp, short* buffer, int* nullflag, int first, int last);
void tbycgt(TbTable* tp, TbColumn* cp, XCHAR* buffer, int* nullflag, int lenstring, int first, int last);

void tbycpb(TbTable* tp, TbColumn* cp, const int* buffer, int first, int last);
void tbycpd(TbTable* tp, TbColumn* cp, const double* buffer, int first, int last);
void tbycpr(TbTable* tp, TbColumn* cp, const float* buffer, int first, int last);
void tbycpi(TbTable* tp, TbColumn* cp, const int* buffer, int first, int last);
void tbycps(TbTable* tp, TbColumn* cp, const short* buffer, int first, int last);
void tbycpt(TbTable* tp, TbColumn* cp, const XCHAR* buffer, int lenstring, int first, int last);

void tbyrgb(TbTable* tp, TbColumn* const cols[], int* buffer, int* nullflag, int count, int row);
void tbyrgd(TbTable* tp, TbColumn* const cols[], double* buffer, int* nullflag, int count, int row);
void tbyrgr(TbTable* tp, TbColumn* const cols[], float* buffer, int* nullflag, int count, int row);
void tbyrgi(TbTable* tp, TbColumn* const cols[], int* buffer, int* nullflag, int count, int row);
void tbyrgs(TbTable* tp, TbColumn* const cols[], short* buffer, int* nullflag, int count, int row);
void tbyrgt(TbTable* tp, TbColumn* const cols[], XCHAR* buffer, int* nullflag, int lenstring, int count, int row);

void tbyrpb(TbTable* tp, TbColumn* const cols[], const int* buffer, int count, int row);
void tbyrpd(TbTable* tp, TbColumn* const cols[], const double* buffer, int count, int row);
void tbyrpr(TbTable* tp, TbColumn* const cols[], const float* buffer, int count, int row);
void tbyrpi(TbTable* tp, TbColumn* const cols[], const int* buffer, int count, int row);
void tbyrps(TbTable* tp, TbColumn* const cols[], const short* buffer, int count, int row);
void tbyrpt(TbTable* tp, TbColumn* const cols[], const XCHAR* buffer, int lenstring, int count, int row);
