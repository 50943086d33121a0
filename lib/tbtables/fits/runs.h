// FITS tables: one column over a run of rows in one CFITSIO call, for the
// core's whole-column get and put (tbcolacc.cpp). CFITSIO reads and writes
// the elements of consecutive rows of a one-element column in a single
// call, where the cell-by-cell path makes one call per row.
//
// Each routine serves the rows it can from the first row on, in chunks, and
// returns how many it served; the caller does the rest cell by cell. The
// rows served hold exactly what the cell-by-cell path gives them, and a
// chunk that fails is not served: the cell-by-cell path then meets the same
// failure at the same row and raises the same error. A column that only the
// cell-by-cell path can serve (an array, a string read as a number, a put
// that converts and so may fail part-way) gets 0.
#pragma once

#include "lib/tbtables/tbconv.h"
#include "lib/tbtables/tbdesc.h"

// Gets: values as the FITS cell get of the caller's type gives them (tbfag*).
template <TbType T>
int tbf_run_get(TbTable* tp, TbColumn* cp, tb_ctype<T>* values, int first, int last);
// Text of a string column, lenstr characters per row in slots of lenstr + 1.
int tbf_run_gett(TbTable* tp, TbColumn* cp, XCHAR* values, int lenstr, int first, int last);

// Puts: what the FITS cell put of the caller's type writes (tbfap*); for
// TB_BOOL the Boolean put.
template <TbType T>
int tbf_run_put(TbTable* tp, TbColumn* cp, const tb_ctype<T>* values, int first, int last);
int tbf_run_putt(TbTable* tp, TbColumn* cp, const XCHAR* values, int lenstr, int first, int last);
