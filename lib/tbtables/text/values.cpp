// The value arrays of text-table columns, and the setup and growth of them
// for the core: new columns (tbzadd) and size changes (tbzsiz).
#include "lib/tbtables/text/values.h"

#include <algorithm>
#include <memory>

#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbstr.h"

namespace {

// The list serves the columns of every table, and a freed slot is given out again, so a handle
// kept after tbz_free_values may come to name another column's values. Each array sits behind its
// own pointer, so a TbzValues& stays good while the list grows.
std::vector<std::unique_ptr<TbzValues>> arrays;  // handle h is arrays[h - 1]; null when free

bool is_kind(int datatype) { return datatype == DTYPE_DOUBLE || datatype == DTYPE_INT || datatype < 0; }

}  // namespace

int tbz_cell_length(int datatype) {
    if (datatype == DTYPE_DOUBLE) return 4;
    if (datatype == DTYPE_INT) return 2;
    // For -N this is N / 2 rounded up: -8 gives 9 / 2 = 4 and -5 gives 6 / 2 = 3.
    return (1 - datatype) / 2;
}

int tbz_row_length(const TbTable* tp) {
    int sum = 0;
    for (int j = 1; j <= tp->ncols; j++) sum += tb_column_of(tp, j)->cell_length;
    return sum;
}

int tbz_new_values(int datatype, int rows) {
    auto v = std::make_unique<TbzValues>();
    v->datatype = datatype;
    v->rows = 0;
    tbz_resize(*v, rows);
    for (size_t h = 0; h < arrays.size(); h++)
        if (!arrays[h]) {
            arrays[h] = std::move(v);
            return static_cast<int>(h) + 1;
        }
    arrays.push_back(std::move(v));
    return static_cast<int>(arrays.size());
}

void tbz_free_values(int handle) {
    if (handle >= 1 && handle <= static_cast<int>(arrays.size())) arrays[handle - 1].reset();
}

TbzValues& tbz_values(const TbColumn* cp, const char* who, const char* what) {
    int h = cp->row_offset;
    // The range tests come first, so arrays[h - 1] is read only for a handle inside the list.
    if (h < 1 || h > static_cast<int>(arrays.size()) || !arrays[h - 1] || !is_kind(arrays[h - 1]->datatype))
        tb_errorf(TERR_BAD_COLUMN_TYPE, "%s:  %s", who, what);
    return *arrays[h - 1];
}

// Entries that remain keep their values, and shrinking drops those past the new end. A string
// column of width 8 with 10 rows takes 10 * 9 = 90 characters. The storage may move, so a pointer
// from tbz_text must be fetched again afterwards.
void tbz_resize(TbzValues& v, int rows) {
    if (rows < 0) rows = 0;
    size_t n = static_cast<size_t>(rows);
    if (v.datatype == DTYPE_DOUBLE)
        v.d.resize(n, INDEF_DOUBLE);
    else if (v.datatype == DTYPE_INT)
        v.i.resize(n, INDEF_INT);
    else
        v.s.resize(n * static_cast<size_t>(tbz_width(v) + 1), 0);
    v.rows = rows;
}

void tbz_set_null(TbzValues& v, int row) {
    if (v.datatype == DTYPE_DOUBLE)
        v.d[row - 1] = INDEF_DOUBLE;
    else if (v.datatype == DTYPE_INT)
        v.i[row - 1] = INDEF_INT;
    else
        tbz_text(v, row)[0] = 0;
}

// An empty string is the null of a string column, so storing one cannot be told from storing null.
// The row is not checked here; it must lie in 1..rows.
bool tbz_is_null(TbzValues& v, int row) {
    if (v.datatype == DTYPE_DOUBLE) return v.d[row - 1] == INDEF_DOUBLE;
    if (v.datatype == DTYPE_INT) return v.i[row - 1] == INDEF_INT;
    return tbz_text(v, row)[0] == 0;
}

void tbz_move(TbzValues& v, int from, int to) {
    if (v.datatype == DTYPE_DOUBLE)
        v.d[to - 1] = v.d[from - 1];
    else if (v.datatype == DTYPE_INT)
        v.i[to - 1] = v.i[from - 1];
    else
        std::copy_n(tbz_text(v, from), tbz_width(v) + 1, tbz_text(v, to));
}

void tbz_set_text(TbzValues& v, int row, const XCHAR* text) { tbstrcpy(tbz_text(v, row), text, tbz_width(v)); }

namespace {

// The column descriptor after its array was made.
void follow(TbColumn* cp, const TbzValues& v) {
    // The descriptor takes the type really stored, so a column asked for as real reads as double
    // from here on.
    cp->datatype = v.datatype;
    cp->file_datatype = v.datatype;
    cp->cell_length = tbz_cell_length(v.datatype);
}

}  // namespace

void tbzadd(TbTable* tp, TbColumn* cp) {
    int type = cp->datatype;
    switch (type) {
    case DTYPE_REAL:
        type = DTYPE_DOUBLE;
        break;
    case DTYPE_SHORT:
        type = DTYPE_INT;
        break;
    case DTYPE_BOOL:
        type = -8;
        break;
    case DTYPE_CHAR:
        // cell_length counts pairs of characters here: 5 gives -10, a string of 10. It must be
        // read before follow() rewrites it.
        type = -2 * cp->cell_length;
        break;
    case DTYPE_DOUBLE:
    case DTYPE_INT:
        break;
    default:
        if (type >= 0 || type < -DTYPE_STRING_MAX) tb_error(TERR_GENERAL, "tbzadd:  invalid data type");
    }
    // Sized to the rows already allocated, so a column added to a filled table starts null in each
    // of them.
    int alloc = std::max(tp->alloc_rows, 0);
    int handle = tbz_new_values(type, alloc);
    cp->row_offset = handle;
    cp->nelem = 1;
    follow(cp, *arrays[handle - 1]);
    tp->rowlen = tbz_row_length(tp);
}

void tbzsiz(TbTable* tp, int old_maxpar, int old_alloc_rows) {
    // Taking the largest of the three keeps lines in use when maxpar falls below nparams: maxpar 5
    // with nparams 7 leaves 7 entries.
    if (tp->maxpar != old_maxpar || tp->keyword_lines.empty())
        tp->keyword_lines.resize(static_cast<size_t>(std::max({tp->maxpar, tp->nparams, 1})));
    // The caller sets the new sizes in tp first and passes the old ones; equal row counts leave
    // the arrays untouched.
    if (tp->alloc_rows != old_alloc_rows)
        for (int j = 1; j <= tp->ncols; j++) tbz_resize(tbz_values(tb_column_of(tp, j), "tbzsiz"), tp->alloc_rows);
}
