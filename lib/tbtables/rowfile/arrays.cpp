// Row-ordered table file: runs of consecutive elements of one array cell,
// in the caller's type. Element k of a cell lies at the row's position +
// `row_offset` + (k - 1) x the element's units. An array of the column's own
// type moves in one read or one write; string elements move one by one,
// each at its own position.
#include <algorithm>
#include <vector>

#include "lib/tbtables/binary/element.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbtables.h"

namespace {

// Indexed by the caller's TbType, with text at 5, so the order here must match the values of that
// enumeration. Errors then name the core routine for the caller's type.
const char* const AG_NAMES[] = {"tbagtb", "tbagts", "tbagti", "tbagtr", "tbagtd", "tbagtt"};
const char* const AP_NAMES[] = {"tbaptb", "tbapts", "tbapti", "tbaptr", "tbaptd", "tbaptt"};
constexpr int TEXT = 5;

// Stored datatype for each numeric caller type, in the order of the name tables but without a text
// entry. array_put compares it with the column's datatype to choose the one-write append.
constexpr int DTYPE_OF[] = {DTYPE_BOOL, DTYPE_SHORT, DTYPE_INT, DTYPE_REAL, DTYPE_DOUBLE};

// Widening before the multiplication keeps a far element of a long array from overflowing int.
// With row_offset 6 and 4-unit elements, element 3 lies 6 + 2 x 4 = 14 units past the row's
// position.
int64_t elem_pos(const TbTable* t, const TbColumn* c, int row, int elem) {
    return tbxoff(t, row) + c->row_offset + int64_t{elem - 1} * tbe_elem_units(c);
}

// Units of one string element as moved: never more than TBE_TEXT_UNITS.
int text_step(const TbColumn* c) { return std::min(tbe_text_units(c), TBE_TEXT_UNITS); }

[[noreturn]] void short_read(const char* who) { tb_errorf(TERR_GENERAL, "%s:  unexpected end of file", who); }

// Returns how many elements were asked for and exist, which can be fewer than n. Numeric columns
// are read in one transfer and converted from the stored type to T; text columns are parsed string
// by string.
template <TbType T>
int array_get(TbTable* t, TbColumn* c, int row, tb_ctype<T>* values, int first, int n) {
    const char* who = AG_NAMES[T];
    // Clips the run to the end of the cell: with nelem 10, first 8 and n 5, count is 3. With first
    // 12 it is -1, which is returned as it stands with values untouched, so callers must treat
    // anything below 1 as nothing read.
    int count = std::min(n, c->nelem - first + 1);
    if (count < 1) return count;
    int64_t pos = elem_pos(t, c, row, first);
    if (tbe_numeric(c, [&](auto k) {
            constexpr TbType K = decltype(k)::value;
            constexpr int u = tbe_units<K>();
            // One read of the run; the elements that arrived are converted
            // before a short read is reported.
            std::vector<uint8_t> buf(2 * static_cast<size_t>(u) * count);
            int fd = tbx_fd(t, who);
            hrt_seek(fd, static_cast<long>(pos));
            long got = hrt_read(fd, buf.data(), long{u} * count);
            // hrt_read counts units, and a negative result is taken as nothing read. Only complete
            // elements are decoded: with 4-unit elements, 14 units give 3, and the tail of the
            // fourth is ignored.
            int whole = static_cast<int>(std::max(got, 0L) / u);
            for (int i = 0; i < whole && i < count; i++)
                values[i] = tbe_conv<TB_RULE_ARRAY, TB_GET, K, T>(tbe_decode<K>(buf.data() + 2 * u * i));
            if (whole < count) short_read(who);
        }))
        return count;
    // Reached only when tbe_numeric did not handle the column, so whatever is not text here has an
    // unknown datatype.
    if (!tbe_is_text(c)) tb_errorf(TERR_GENERAL, "%s:  bad data type", who);
    int step = text_step(c);
    XCHAR text[2 * TBE_TEXT_UNITS + 1];
    for (int i = 0; i < count; i++, pos += step) {
        tbxgpt(t, c, pos, text, 2 * TBE_TEXT_UNITS, 1);
        values[i] = tbe_scan<T, TB_RULE_ARRAY>(text);
    }
    return count;
}

// The text counterpart of array_get: numbers are printed and strings copied into slots of maxch +
// 1 characters. With maxch 10, the third element starts at text + 22.
int array_get_text(TbTable* t, TbColumn* c, int row, XCHAR* text, int maxch, int first, int n) {
    const char* who = AG_NAMES[TEXT];
    // A negative maxch counts as zero, so that the slot size stays at least 1 and the offsets
    // never run backwards.
    if (maxch < 0) maxch = 0;
    int count = std::min(n, c->nelem - first + 1);
    if (count < 1) return count;
    int64_t pos = elem_pos(t, c, row, first);
    XCHAR fmt[TB_COLTEXT_CHARS + 1];
    if (tbe_numeric(c, [&](auto k) {
            constexpr TbType K = decltype(k)::value;
            constexpr int u = tbe_units<K>();
            // The column's own print format is fetched once, before the loop, and serves each
            // element of the run.
            tbcigt(c->handle, CPAR_FORMAT, fmt, TB_COLTEXT_CHARS);
            std::vector<uint8_t> buf(2 * static_cast<size_t>(u) * count);
            int fd = tbx_fd(t, who);
            hrt_seek(fd, static_cast<long>(pos));
            long got = hrt_read(fd, buf.data(), long{u} * count);
            int whole = static_cast<int>(std::max(got, 0L) / u);
            for (int i = 0; i < whole && i < count; i++)
                tbe_print<K>(text + static_cast<size_t>(i) * (static_cast<size_t>(maxch) + 1), maxch, fmt,
                             tbe_decode<K>(buf.data() + 2 * u * i));
            if (whole < count) short_read(who);
        }))
        return count;
    if (!tbe_is_text(c)) tb_errorf(TERR_GENERAL, "%s:  bad data type", who);
    tbxgpt(t, c, pos, text, maxch, count);
    return count;
}

// Refuses a run beyond the cell and a datatype it cannot store, before
// anything is written.
void check_put(const TbColumn* c, int first, int n, const char* who) {
    // Puts refuse what gets would clip: with nelem 10 and first 8, n 3 passes and n 4 fails. The
    // sum is taken in 64 bits so that a large first or n cannot wrap past the test.
    if (int64_t{c->nelem} < int64_t{first} + n - 1)
        tb_errorf(TERR_GENERAL, "%s:  attempt to put too many elements", who);
    if (tbe_elem_units(c) <= 0) tb_errorf(TERR_BAD_COLUMN_TYPE, "%s:  bad data type; table or memory corrupted?", who);
}

// Writes n elements from first on; store(i, out) gives the stored bytes of
// value i and their units.
template <class Store>
void put_run(TbTable* t, TbColumn* c, int row, int first, int n, const char* who, Store&& store) {
    // tbxwer fills from nrows + 1 through row with null rows, so it must run before nrows changes;
    // raised first, nrows would make it return without writing. With nrows 5 and row 8, rows 6, 7
    // and 8 are written, and cells outside this run stay null.
    if (row > t->nrows) {
        tbxwer(t, row);
        t->nrows = row;
    }
    uint8_t buf[TBE_ELEM_BYTES];
    int64_t pos = elem_pos(t, c, row, first);
    for (int i = 0; i < n; i++) {
        int units = store(i, buf);
        tbe_write(t, pos, buf, units, who);
        pos += units;
    }
}

template <TbType T>
void array_put(TbTable* t, TbColumn* c, int row, const tb_ctype<T>* values, int first, int n) {
    const char* who = AP_NAMES[T];
    check_put(c, first, n, who);
    // Tested before the table is extended, so an empty put beyond the last row adds no rows. The
    // column checks above still apply to it.
    if (n < 1) return;
    // Holds only for the row directly after the last one, with values already of the column's
    // type. Other puts go through put_run, which first writes null rows if needed and then one
    // element at a time.
    if (row == t->nrows + 1 && c->datatype == DTYPE_OF[T] && t->rowlen > 0) {
        // The whole new row in one write: the null row with the run in place.
        constexpr int u = tbe_units<T>();
        std::vector<uint8_t> rowbuf(2 * static_cast<size_t>(t->rowlen), 0);
        std::memcpy(rowbuf.data(), t->null_row.data(), std::min(rowbuf.size(), t->null_row.size()));
        // Byte offset, twice the unit offset: with row_offset 6, first 3 and 4-unit elements, 2 x
        // (6 + 8) = 28.
        size_t at = 2 * (static_cast<size_t>(c->row_offset) + static_cast<size_t>(first - 1) * u);
        // Guards the buffer against a damaged descriptor before anything is encoded or written, so
        // the file and nrows are unchanged on this error. The sign needs its own test because a
        // negative offset wraps when cast to size_t.
        if (c->row_offset < 0 || at + 2 * static_cast<size_t>(u) * n > rowbuf.size())
            tb_errorf(TERR_GENERAL, "%s:  column lies outside the row; table or memory corrupted?", who);
        for (int i = 0; i < n; i++)
            tbe_encode<T>(rowbuf.data() + at + 2 * u * i, tb_conv<TB_PUT, T, T>(values[i]));
        tbe_write(t, tbxoff(t, row), rowbuf.data(), t->rowlen, who);
        // Raised only after the write has returned, so the table does not count a row whose write
        // raised an error.
        t->nrows = row;
        return;
    }
    put_run(t, c, row, first, n, who, [&](int i, uint8_t* out) {
        return tbe_store<TB_RULE_ARRAY, T>(c, values[i], out, TBE_FMT_ARRAY);
    });
}

// Has no one-write append: put_run writes a new row as a null row first, then stores the strings
// into it.
void array_put_text(TbTable* t, TbColumn* c, int row, const XCHAR* text, int maxch, int first, int n) {
    const char* who = AP_NAMES[TEXT];
    if (maxch < 0) maxch = 0;
    check_put(c, first, n, who);
    if (n < 1) return;
    put_run(t, c, row, first, n, who, [&](int i, uint8_t* out) {
        return tbe_store_text<TB_RULE_ARRAY>(c, text + static_cast<size_t>(i) * (static_cast<size_t>(maxch) + 1), maxch, out);
    });
}

}  // namespace

// Takes a file position in units, not a row, so the caller must have located the element and
// limited n to the cell. Strings are read one at a time; a short read raises an error at once,
// with the earlier slots already filled.
void tbxgpt(TbTable* tp, TbColumn* cp, int64_t position, XCHAR* text, int maxch, int n) {
    if (maxch < 0) maxch = 0;
    int step = text_step(cp);
    uint8_t buf[2 * TBE_TEXT_UNITS];
    for (int i = 0; i < n; i++, position += step) {
        int fd = tbx_fd(tp, "tbxgpt");
        hrt_seek(fd, static_cast<long>(position));
        if (hrt_read(fd, buf, step) != step) short_read("tbxgpt");
        tbe_unpack(buf, 2 * step, text + static_cast<size_t>(i) * (static_cast<size_t>(maxch) + 1), maxch);
    }
}

// Writes at the given position without looking at nrows or extending the table, so the row must
// already exist.
void tbxppt(TbTable* tp, TbColumn* cp, int64_t position, const XCHAR* text, int maxch, int n) {
    if (maxch < 0) maxch = 0;
    int step = text_step(cp);
    uint8_t buf[2 * TBE_TEXT_UNITS];
    for (int i = 0; i < n; i++, position += step) {
        tbe_pack(text + static_cast<size_t>(i) * (static_cast<size_t>(maxch) + 1), std::min({maxch, TBE_TEXT_UNITS, tbe_text_chars(cp)}), buf, step);
        tbe_write(tp, position, buf, step, "tbxppt");
    }
}

// The getters below differ only in the TbType they fix, and they pass on array_get's count, which
// may be below 1.
int tbxagd(TbTable* tp, TbColumn* cp, int row, double* values, int first, int n) {
    return array_get<TB_DOUBLE>(tp, cp, row, values, first, n);
}
int tbxagr(TbTable* tp, TbColumn* cp, int row, float* values, int first, int n) {
    return array_get<TB_REAL>(tp, cp, row, values, first, n);
}
int tbxagi(TbTable* tp, TbColumn* cp, int row, int* values, int first, int n) {
    return array_get<TB_INT>(tp, cp, row, values, first, n);
}
int tbxags(TbTable* tp, TbColumn* cp, int row, short* values, int first, int n) {
    return array_get<TB_SHORT>(tp, cp, row, values, first, n);
}
// Boolean and integer callers both pass int arrays; only the template argument selects the boolean
// conversion.
int tbxagb(TbTable* tp, TbColumn* cp, int row, int* values, int first, int n) {
    return array_get<TB_BOOL>(tp, cp, row, values, first, n);
}
int tbxagt(TbTable* tp, TbColumn* cp, int row, XCHAR* text, int maxch, int first, int n) {
    return array_get_text(tp, cp, row, text, maxch, first, n);
}

// The puts return no count, since a run that does not fit the cell raises an error instead of
// being shortened.
void tbxapd(TbTable* tp, TbColumn* cp, int row, const double* values, int first, int n) {
    array_put<TB_DOUBLE>(tp, cp, row, values, first, n);
}
void tbxapr(TbTable* tp, TbColumn* cp, int row, const float* values, int first, int n) {
    array_put<TB_REAL>(tp, cp, row, values, first, n);
}
void tbxapi(TbTable* tp, TbColumn* cp, int row, const int* values, int first, int n) {
    array_put<TB_INT>(tp, cp, row, values, first, n);
}
void tbxaps(TbTable* tp, TbColumn* cp, int row, const short* values, int first, int n) {
    array_put<TB_SHORT>(tp, cp, row, values, first, n);
}
void tbxapb(TbTable* tp, TbColumn* cp, int row, const int* values, int first, int n) {
    array_put<TB_BOOL>(tp, cp, row, values, first, n);
}
void tbxapt(TbTable* tp, TbColumn* cp, int row, const XCHAR* text, int maxch, int first, int n) {
    array_put_text(tp, cp, row, text, maxch, first, n);
}
