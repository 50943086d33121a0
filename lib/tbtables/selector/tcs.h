// Column selector: which columns of an open table the caller sees, and in
// which order: names, wildcard patterns, negation ("!" or "~" before the
// first name), lists read from "@file" (nested up to 7 deep, "#" comments),
// each column optionally with an array section such as flux(1:10:2, *).
//
// A column-selector descriptor is an int record of 3 n + 2 fields for a
// column of n axes: sel_column (the column handle), sel_ndim (axes kept:
// n less the trailing axes of length at most 1), then for each axis its
// first element, last element and increment. Descriptors are named by
// handles (above 0) that the table descriptor keeps in selected_cols.
#pragma once

#include "lib/tbtables/tbdesc.h"

constexpr int TCS_MAXDIM = 7;  // axes of a column's array shape

// Field offsets of a descriptor.
enum {
    TCS_COLUMN = 0,  // sel_column
    TCS_NDIM = 1,    // sel_ndim
    TCS_AXES = 2,    // first of the (first, last, increment) triples
};

// Fills descrip[0 .. ncols-1] with descriptors for the selector text.
// Raises TERR_GENERAL errors; after an error no descriptor is left.
void tcsopen(IRAFPointer tp, const XCHAR* colsel, int descrip[], int& ncols, int maxcols);
// Frees descriptors descrip[0 .. ncols-1].
void tcsclose(int descrip[], int ncols);
// The descriptor's column handle; 0 for a handle that names none.
IRAFPointer tcscolumn(int descrip);
// sel_ndim, and the section of axis 1 .. TCS_MAXDIM (false when the
// descriptor has no such axis).
int tcsndim(int descrip);
bool tcsaxis(int descrip, int axis, int& first, int& last, int& inc);
// Appends a descriptor without a section for column cp; ncols >= maxcols
// raises "Overflow in descriptor array".
void tcsaddcol(IRAFPointer tp, IRAFPointer cp, int descrip[], int& ncols, int maxcols);
