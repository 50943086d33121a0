// Row-ordered table file: one column over a range of rows, and several
// columns of one row, in the caller's type. Only element 1 of a cell takes
// part. A numeric column is read a block of rows per transfer; other column
// moves take one seek and one element transfer per row, stepping by `rowlen`; an appending row put writes the whole row with one
// write, so that the row never exists half-null in the file.
#include <algorithm>
#include <memory>
#include <vector>

#include "lib/tbtables/binary/element.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"

namespace {

// Names of the core routines each family serves, by caller kind (TbType;
// index 5 is text), for the messages of its errors.
const char* const CG_NAMES[] = {"tbcgtb", "tbcgts", "tbcgti", "tbcgtr", "tbcgtd", "tbcgtt"};
const char* const CP_NAMES[] = {"tbcptb", "tbcpts", "tbcpti", "tbcptr", "tbcptd", "tbcptt"};
const char* const RG_NAMES[] = {"tbrgtb", "tbrgts", "tbrgti", "tbrgtr", "tbrgtd", "tbrgtt"};
const char* const RP_NAMES[] = {"tbrptb", "tbrpts", "tbrpti", "tbrptr", "tbrptd", "tbrptt"};
constexpr int TEXT = 5;

[[noreturn]] void invalid_type(const char* who) { tb_errorf(TERR_BAD_COLUMN_TYPE, "%s:  invalid data type", who); }
[[noreturn]] void corrupt_type(const char* who) {
    tb_errorf(TERR_BAD_COLUMN_TYPE, "%s:  bad data type; table or memory corrupted?", who);
}

int64_t cell_of(const TbTable* t, int row, const TbColumn* c) { return tbxoff(t, row) + c->row_offset; }

// Bytes read at once by a whole-column get: the rows in between come along,
// but one transfer of a block of rows costs far less than one per cell.
constexpr int64_t COLUMN_READ_BYTES = 1 << 20;

template <TbType T>
void col_get(TbTable* t, TbColumn* c, tb_ctype<T>* values, int* nullflags, int first, int last) {
    int64_t pos = cell_of(t, first, c);
    bool numeric = tbe_numeric(c, [&](auto k) {
        constexpr TbType K = decltype(k)::value;
        const int64_t stride = 2 * int64_t{t->rowlen};
        const int units = tbe_units<K>();
        const int64_t per_read = std::max<int64_t>(COLUMN_READ_BYTES / std::max<int64_t>(stride, 1), 1);
        std::vector<uint8_t> buf;
        for (int k0 = 0; k0 <= last - first;) {
            int n = static_cast<int>(std::min<int64_t>(per_read, int64_t{last} - first - k0 + 1));
            // From the first cell of the block to the end of its last one.
            int64_t span = (int64_t{n} - 1) * t->rowlen + units;
            buf.resize(2 * static_cast<size_t>(span));
            tbe_read(t, pos, buf.data(), static_cast<int>(span), CG_NAMES[T]);
            for (int i = 0; i < n; i++)
                tbe_from_stored<TB_RULE_ROW, K, T>(tbe_decode<K>(buf.data() + i * stride), values[k0 + i],
                                                   nullflags[k0 + i]);
            k0 += n;
            pos += int64_t{n} * t->rowlen;
        }
    });
    if (numeric) return;
    for (int k = 0; k <= last - first; k++, pos += t->rowlen)
        if (!tbe_get<TB_RULE_ROW, T>(t, c, pos, values[k], nullflags[k], CG_NAMES[T])) invalid_type(CG_NAMES[T]);
}

// The numeric columns over rows first..last as doubles, each block of rows
// read once for all of them: from the first column's cell to the end of the
// last one's, rows apart by rowlen. False, with nothing read, when a column
// is not numeric.
bool cols_get(TbTable* t, TbColumn* const cols[], int ncols, double* const values[], int* const nullflags[],
              int first, int last) {
    if (ncols <= 0 || last < first) return true;
    int lo = cols[0]->row_offset, hi = lo;
    for (int j = 0; j < ncols; j++) {
        int units = 0;
        if (!tbe_numeric(cols[j], [&](auto k) { units = tbe_units<decltype(k)::value>(); })) return false;
        lo = std::min(lo, cols[j]->row_offset);
        hi = std::max(hi, cols[j]->row_offset + units);
    }
    const int64_t stride = 2 * int64_t{t->rowlen};
    const int64_t per_read = std::max<int64_t>(COLUMN_READ_BYTES / std::max<int64_t>(stride, 1), 1);
    int64_t pos = tbxoff(t, first) + lo;
    // Every byte of the buffer is read into before it is decoded, so it is
    // not cleared first.
    const int64_t most = (std::min<int64_t>(per_read, int64_t{last} - first + 1) - 1) * t->rowlen + (hi - lo);
    std::unique_ptr<uint8_t[]> buf(new uint8_t[2 * static_cast<size_t>(most)]);
    for (int k0 = 0; k0 <= last - first;) {
        int n = static_cast<int>(std::min<int64_t>(per_read, int64_t{last} - first - k0 + 1));
        int64_t span = (int64_t{n} - 1) * t->rowlen + (hi - lo);
        tbe_read(t, pos, buf.get(), static_cast<int>(span), CG_NAMES[TB_DOUBLE]);
        for (int j = 0; j < ncols; j++) {
            const uint8_t* at = buf.get() + 2 * static_cast<size_t>(cols[j]->row_offset - lo);
            double* v = values[j] + k0;
            int* nf = nullflags[j] + k0;
            tbe_numeric(cols[j], [&](auto k) {
                constexpr TbType K = decltype(k)::value;
                for (int i = 0; i < n; i++) tbe_from_stored<TB_RULE_ROW, K, TB_DOUBLE>(tbe_decode<K>(at + i * stride), v[i], nf[i]);
            });
        }
        k0 += n;
        pos += int64_t{n} * t->rowlen;
    }
    return true;
}

void col_get_text(TbTable* t, TbColumn* c, XCHAR* text, int* nullflags, int lenstr, int first, int last) {
    if (lenstr < 0) lenstr = 0;
    int64_t pos = cell_of(t, first, c);
    for (int k = 0; k <= last - first; k++, pos += t->rowlen) {
        XCHAR* slot = text + static_cast<size_t>(k) * (static_cast<size_t>(lenstr) + 1);
        if (!tbe_get_text(t, c, pos, slot, lenstr, nullflags[k], CG_NAMES[TEXT])) invalid_type(CG_NAMES[TEXT]);
    }
}

template <TbType T>
void col_put(TbTable* t, TbColumn* c, const tb_ctype<T>* values, int first, int last) {
    uint8_t buf[TBE_ELEM_BYTES];
    int64_t pos = cell_of(t, first, c);
    for (int k = 0; k <= last - first; k++, pos += t->rowlen) {
        int units = tbe_store<TB_RULE_ROW, T>(c, values[k], buf, TBE_FMT_CELL);
        if (units < 0) invalid_type(CP_NAMES[T]);
        tbe_write(t, pos, buf, units, CP_NAMES[T]);
    }
}

void col_put_text(TbTable* t, TbColumn* c, const XCHAR* text, int lenstr, int first, int last) {
    if (lenstr < 0) lenstr = 0;
    uint8_t buf[TBE_ELEM_BYTES];
    int64_t pos = cell_of(t, first, c);
    for (int k = 0; k <= last - first; k++, pos += t->rowlen) {
        const XCHAR* slot = text + static_cast<size_t>(k) * (static_cast<size_t>(lenstr) + 1);
        int units = tbe_store_text<TB_RULE_ROW>(c, slot, lenstr, buf);
        if (units < 0) invalid_type(CP_NAMES[TEXT]);
        tbe_write(t, pos, buf, units, CP_NAMES[TEXT]);
    }
}

template <TbType T>
void row_get(TbTable* t, TbColumn* const cols[], tb_ctype<T>* values, int* nullflags, int count, int row) {
    int64_t pos = tbxoff(t, row);
    for (int k = 0; k < count; k++)
        if (!tbe_get<TB_RULE_ROW, T>(t, cols[k], pos + cols[k]->row_offset, values[k], nullflags[k], RG_NAMES[T]))
            invalid_type(RG_NAMES[T]);
}

void row_get_text(TbTable* t, TbColumn* const cols[], XCHAR* text, int* nullflags, int lenstr, int count, int row) {
    if (lenstr < 0) lenstr = 0;
    int64_t pos = tbxoff(t, row);
    for (int k = 0; k < count; k++) {
        XCHAR* slot = text + static_cast<size_t>(k) * (static_cast<size_t>(lenstr) + 1);
        if (!tbe_get_text(t, cols[k], pos + cols[k]->row_offset, slot, lenstr, nullflags[k], RG_NAMES[TEXT]))
            invalid_type(RG_NAMES[TEXT]);
    }
}

// The three cases of a row put. store(k, out, fmts) gives the stored bytes
// of value k for cols[k] and their units, -1 for an unknown datatype.
template <class Store>
void row_put(TbTable* t, TbColumn* const cols[], int count, int row, const char* who, Store&& store) {
    uint8_t buf[TBE_ELEM_BYTES];
    if (row == t->nrows + 1 && t->rowlen > 0) {
        // Appending: the whole row is built on the null row and written once;
        // an error before the write leaves the file and `nrows` as they were.
        std::vector<uint8_t> rowbuf(2 * static_cast<size_t>(t->rowlen), 0);
        std::memcpy(rowbuf.data(), t->null_row.data(), std::min(rowbuf.size(), t->null_row.size()));
        for (int k = 0; k < count; k++) {
            int units = store(k, buf, TBE_FMT_APPEND);
            if (units < 0) corrupt_type(who);
            size_t at = 2 * static_cast<size_t>(cols[k]->row_offset);
            size_t n = 2 * static_cast<size_t>(units);
            // A damaged descriptor must not write outside the row.
            if (cols[k]->row_offset < 0 || at + n > rowbuf.size())
                tb_errorf(TERR_GENERAL, "%s:  column lies outside the row; table or memory corrupted?", who);
            std::memcpy(rowbuf.data() + at, buf, n);
        }
        tbe_write(t, tbxoff(t, row), rowbuf.data(), t->rowlen, who);
        t->nrows = row;
        return;
    }
    if (row > t->nrows + 1) {
        tbxwer(t, row);
        t->nrows = row;
    }
    int64_t pos = tbxoff(t, row);
    for (int k = 0; k < count; k++) {
        int units = store(k, buf, TBE_FMT_CELL);
        if (units < 0) corrupt_type(who);
        tbe_write(t, pos + cols[k]->row_offset, buf, units, who);
    }
}

template <TbType T>
void row_put_num(TbTable* t, TbColumn* const cols[], const tb_ctype<T>* values, int count, int row) {
    row_put(t, cols, count, row, RP_NAMES[T], [&](int k, uint8_t* out, const TbeNumFormats& fmts) {
        return tbe_store<TB_RULE_ROW, T>(cols[k], values[k], out, fmts);
    });
}

}  // namespace

void tbxcgd(TbTable* tp, TbColumn* cp, double* values, int* nullflags, int first, int last) {
    col_get<TB_DOUBLE>(tp, cp, values, nullflags, first, last);
}
void tbxcgr(TbTable* tp, TbColumn* cp, float* values, int* nullflags, int first, int last) {
    col_get<TB_REAL>(tp, cp, values, nullflags, first, last);
}
void tbxcgi(TbTable* tp, TbColumn* cp, int* values, int* nullflags, int first, int last) {
    col_get<TB_INT>(tp, cp, values, nullflags, first, last);
}
void tbxcgs(TbTable* tp, TbColumn* cp, short* values, int* nullflags, int first, int last) {
    col_get<TB_SHORT>(tp, cp, values, nullflags, first, last);
}
void tbxcgb(TbTable* tp, TbColumn* cp, int* values, int* nullflags, int first, int last) {
    col_get<TB_BOOL>(tp, cp, values, nullflags, first, last);
}
bool tbxmgd(TbTable* tp, TbColumn* const cols[], int ncols, double* const values[], int* const nullflags[], int first,
            int last) {
    return cols_get(tp, cols, ncols, values, nullflags, first, last);
}
void tbxcgt(TbTable* tp, TbColumn* cp, XCHAR* text, int* nullflags, int lenstr, int first, int last) {
    col_get_text(tp, cp, text, nullflags, lenstr, first, last);
}

void tbxcpd(TbTable* tp, TbColumn* cp, const double* values, int first, int last) {
    col_put<TB_DOUBLE>(tp, cp, values, first, last);
}
void tbxcpr(TbTable* tp, TbColumn* cp, const float* values, int first, int last) {
    col_put<TB_REAL>(tp, cp, values, first, last);
}
void tbxcpi(TbTable* tp, TbColumn* cp, const int* values, int first, int last) {
    col_put<TB_INT>(tp, cp, values, first, last);
}
void tbxcps(TbTable* tp, TbColumn* cp, const short* values, int first, int last) {
    col_put<TB_SHORT>(tp, cp, values, first, last);
}
void tbxcpb(TbTable* tp, TbColumn* cp, const int* values, int first, int last) {
    col_put<TB_BOOL>(tp, cp, values, first, last);
}
void tbxcpt(TbTable* tp, TbColumn* cp, const XCHAR* text, int lenstr, int first, int last) {
    col_put_text(tp, cp, text, lenstr, first, last);
}

void tbxrgd(TbTable* tp, TbColumn* const cols[], double* values, int* nullflags, int count, int row) {
    row_get<TB_DOUBLE>(tp, cols, values, nullflags, count, row);
}
void tbxrgr(TbTable* tp, TbColumn* const cols[], float* values, int* nullflags, int count, int row) {
    row_get<TB_REAL>(tp, cols, values, nullflags, count, row);
}
void tbxrgi(TbTable* tp, TbColumn* const cols[], int* values, int* nullflags, int count, int row) {
    row_get<TB_INT>(tp, cols, values, nullflags, count, row);
}
void tbxrgs(TbTable* tp, TbColumn* const cols[], short* values, int* nullflags, int count, int row) {
    row_get<TB_SHORT>(tp, cols, values, nullflags, count, row);
}
void tbxrgb(TbTable* tp, TbColumn* const cols[], int* values, int* nullflags, int count, int row) {
    row_get<TB_BOOL>(tp, cols, values, nullflags, count, row);
}
void tbxrgt(TbTable* tp, TbColumn* const cols[], XCHAR* text, int* nullflags, int lenstr, int count, int row) {
    row_get_text(tp, cols, text, nullflags, lenstr, count, row);
}

void tbxrpd(TbTable* tp, TbColumn* const cols[], const double* values, int count, int row) {
    row_put_num<TB_DOUBLE>(tp, cols, values, count, row);
}
void tbxrpr(TbTable* tp, TbColumn* const cols[], const float* values, int count, int row) {
    row_put_num<TB_REAL>(tp, cols, values, count, row);
}
void tbxrpi(TbTable* tp, TbColumn* const cols[], const int* values, int count, int row) {
    row_put_num<TB_INT>(tp, cols, values, count, row);
}
void tbxrps(TbTable* tp, TbColumn* const cols[], const short* values, int count, int row) {
    row_put_num<TB_SHORT>(tp, cols, values, count, row);
}
void tbxrpb(TbTable* tp, TbColumn* const cols[], const int* values, int count, int row) {
    row_put_num<TB_BOOL>(tp, cols, values, count, row);
}
void tbxrpt(TbTable* tp, TbColumn* const cols[], const XCHAR* text, int lenstr, int count, int row) {
    if (lenstr < 0) lenstr = 0;
    row_put(tp, cols, count, row, RP_NAMES[TEXT], [&](int k, uint8_t* out, const TbeNumFormats&) {
        const XCHAR* slot = text + static_cast<size_t>(k) * (static_cast<size_t>(lenstr) + 1);
        return tbe_store_text<TB_RULE_ROW>(cols[k], slot, lenstr, out);
    });
}

void tbbcpy(const XCHAR* source, XCHAR* destination, int n) {
    for (int i = 0; i < n; i++) {
        destination[i] = source[i];
        if (source[i] == 0) return;
    }
}
