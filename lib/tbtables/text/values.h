// The in-memory values of a text-table column: one array per column, named
// by a handle kept in the column's row_offset. A column holds doubles, ints
// or strings of N characters; row r is entry r - 1, and rows past the
// table's end hold the column's null.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/tbtables/tbdesc.h"

struct TbzValues {
    int datatype;              // DTYPE_DOUBLE, DTYPE_INT or -N (string of N characters)
    int rows;                  // entries in the array (the table's alloc_rows)
    std::vector<double> d;     // double column: one value a row, null INDEF_DOUBLE
    std::vector<int32_t> i;    // int column: one value a row, null INDEF_INT
    std::vector<XCHAR> s;      // string column: N + 1 characters a row, 0-terminated, null empty
};

// A new array of `rows` nulls; returns its handle (never 0).
int tbz_new_values(int datatype, int rows);
void tbz_free_values(int handle);

// The array of a column; TERR_BAD_COLUMN_TYPE "<who>:  <what>" when the
// column has none.
TbzValues& tbz_values(const TbColumn* cp, const char* who, const char* what = "bad datatype");

// Characters of a string column (N), and the text of row r.
inline int tbz_width(const TbzValues& v) { return -v.datatype; }
inline XCHAR* tbz_text(TbzValues& v, int row) {
    return v.s.data() + static_cast<size_t>(row - 1) * static_cast<size_t>(tbz_width(v) + 1);
}

// Length of the array: new rows are null.
void tbz_resize(TbzValues& v, int rows);
void tbz_set_null(TbzValues& v, int row);
bool tbz_is_null(TbzValues& v, int row);
// Row `to` takes the value of row `from`.
void tbz_move(TbzValues& v, int from, int to);
// A string stored cut to the column's width.
void tbz_set_text(TbzValues& v, int row, const XCHAR* text);

// Units of a cell of each kind of text-table column.
int tbz_cell_length(int datatype);
// Sum of the columns' cell lengths.
int tbz_row_length(const TbTable* tp);
