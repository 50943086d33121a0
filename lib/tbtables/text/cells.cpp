// Cells, columns and rows of a text table in memory: gets and puts with the
// text format's conversions, nulls, growth and row shifts. The core has
// checked the rows and extended the table before a put; every change stays
// in memory until the table is written at close.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lib/hostrt/hrt_format.h"
#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/text/values.h"
#include "lib/tbtables/text/text.h"

namespace {

constexpr int NUMTEXT_CHARS = 63;  // a number written into a string cell
constexpr int GROW_ROWS = 1000;    // rows added beyond the one written past the end

const char* get_name(TbType k) {
    static const char* const names[] = {"tbzgtb", "tbzgts", "tbzgti", "tbzgtr", "tbzgtd"};
    return names[k];
}
const char* put_name(TbType k) {
    static const char* const names[] = {"tbzptb", "tbzpts", "tbzpti", "tbzptr", "tbzptd"};
    return names[k];
}

// The array of a cell's column, with the row checked against it.
TbzValues& cell(const TbColumn* cp, int row, const char* who) {
    TbzValues& v = tbz_values(cp, who, "bad data type; table or memory corrupted?");
    if (row < 1 || row > v.rows) tb_errorf(TERR_GENERAL, "%s:  row %d is not in memory", who, row);
    return v;
}

// A double as a 4-byte float: the null, a NaN and a finite value beyond
// what a float holds become INDEF_REAL (converting them would overflow). An
// infinity is a float as it is: a real column, held as double, gives back
// the infinity put into it.
float to_real(double d) {
    if (d == INDEF_DOUBLE || hrt_isnand(d)) return INDEF_REAL;
    if (std::isinf(d)) return d < 0 ? -HUGE_VALF : HUGE_VALF;
    if (std::fabs(d) > FLT_MAX) return INDEF_REAL;
    return static_cast<float>(d);
}

bool is_blank(XCHAR c) { return c == ' ' || c == '\t'; }

// The first word of a text, lower-cased, is "yes" or "true".
bool text_true(const XCHAR* s) {
    while (is_blank(*s)) s++;
    char w[6];
    int n = 0;
    for (; s[n] != 0 && !is_blank(s[n]) && s[n] != '\n'; n++) {
        if (n == 5) return false;
        w[n] = static_cast<char>(hrt_hlower(s[n]) & 0xFF);
    }
    w[n] = 0;
    return (n == 3 && w[0] == 'y' && w[1] == 'e' && w[2] == 's') ||
           (n == 4 && w[0] == 't' && w[1] == 'r' && w[2] == 'u' && w[3] == 'e');
}

// A text that is a Boolean as this format stores one (a Boolean column is a
// string column here, holding "yes" or "no"): 1 or 0 as a number, as the
// other formats give a Boolean cell read as a number; -1 for any other text.
// A copy takes a Boolean cell of another format as its text, which that
// format's print format may have padded.
int boolean_number(const XCHAR* s) {
    while (is_blank(*s)) s++;
    int n = 0;
    while (s[n] != 0 && !is_blank(s[n])) n++;
    for (int k = n; s[k] != 0; k++)
        if (!is_blank(s[k])) return -1;
    if (n == 3 && s[0] == 'y' && s[1] == 'e' && s[2] == 's') return 1;
    if (n == 2 && s[0] == 'n' && s[1] == 'o') return 0;
    return -1;
}

template <TbType T>
tb_ctype<T> from_double(double d) {
    if constexpr (T == TB_BOOL)
        return d != INDEF_DOUBLE && !hrt_isnand(d) && std::fabs(d) >= 0.5 ? 1 : 0;
    else if constexpr (T == TB_DOUBLE)
        return d;
    else if constexpr (T == TB_REAL)
        return to_real(d);
    else
        return tb_conv<TB_PUT, TB_DOUBLE, T>(d);  // INDEF_DOUBLE is the null here
}

template <TbType T>
tb_ctype<T> from_int(int32_t i) {
    if constexpr (T == TB_BOOL)
        return i != 0 ? 1 : 0;  // the null counts as true
    else
        return tb_conv<TB_GET, TB_INT, T>(i);
}

template <TbType T>
tb_ctype<T> from_text(const XCHAR* s) {
    size_t ip = 0;
    if constexpr (T == TB_BOOL) {
        return text_true(s) ? 1 : 0;
    } else if constexpr (T == TB_DOUBLE || T == TB_REAL) {
        double d;
        int b = boolean_number(s);
        if (b >= 0)
            d = b;
        else if (hrt_ctod(s, &ip, &d) == 0)
            d = INDEF_DOUBLE;
        if constexpr (T == TB_REAL)
            return to_real(d);
        else
            return d;
    } else {
        int i = boolean_number(s);
        if (i < 0 && hrt_ctoi(s, &ip, &i) == 0) i = INDEF_INT;
        if constexpr (T == TB_SHORT)
            return (i == INDEF_INT || i <= -32768 || i >= 32768) ? INDEF_SHORT : static_cast<int16_t>(i);
        else
            return i;
    }
}

template <TbType T>
double to_double(tb_ctype<T> v) {
    if constexpr (T == TB_BOOL)
        return v != 0 ? 1.0 : 0.0;
    else if constexpr (T == TB_DOUBLE)
        return v;
    else
        return tb_conv<TB_GET, T, TB_DOUBLE>(v);  // the caller's null becomes INDEF_DOUBLE
}

template <TbType T>
int32_t to_int(tb_ctype<T> v) {
    if constexpr (T == TB_BOOL)
        return v != 0 ? 1 : 0;
    else
        return tb_conv<TB_PUT, T, TB_INT>(v);
}

template <TbType T>
void to_text(tb_ctype<T> v, XCHAR* out) {
    if constexpr (T == TB_BOOL)
        tbstrfrom8(out, v != 0 ? "yes" : "no", NUMTEXT_CHARS);
    else if constexpr (T == TB_DOUBLE)
        hrt_sprintf(out, NUMTEXT_CHARS, "%.16g", {hrt_pargd(v)});
    else if constexpr (T == TB_REAL)
        hrt_sprintf(out, NUMTEXT_CHARS, "%.6g", {hrt_pargr(v)});
    else if constexpr (T == TB_SHORT)
        hrt_sprintf(out, NUMTEXT_CHARS, "%d", {hrt_pargs(v)});
    else
        hrt_sprintf(out, NUMTEXT_CHARS, "%d", {hrt_pargi(v)});
}

template <TbType T>
bool is_null(tb_ctype<T> v) {
    if constexpr (T == TB_BOOL)
        return false;
    else if constexpr (T == TB_DOUBLE)
        return v == INDEF_DOUBLE;
    else if constexpr (T == TB_REAL)
        return v == INDEF_REAL;
    else if constexpr (T == TB_SHORT)
        return v == INDEF_SHORT;
    else
        return v == INDEF_INT;
}

// Makes sure rows up to `need` are allocated.
void reserve_rows(TbTable* tp, int64_t need) {
    if (need <= tp->alloc_rows) return;
    if (need > INT32_MAX) tb_error(TERR_GENERAL, "tbzwer:  too many rows for a text table");
    tbtchs(tp->handle, -1, -1, -1, static_cast<int>(need));
}

}  // namespace

// Whether a format's conversion writes a number of the column's type as a
// word that reads back as that number: a character, a Boolean or a string
// conversion (or octal and hexadecimal digits, which read as decimal)
// would change it, or cut it from its row.
bool fits_type(const XCHAR* fmt, int datatype) {
    int k = 0;
    while (fmt[k] != 0 && fmt[k] != '%') k++;
    hrt_fmtdesc fs{};
    if (fmt[k] == 0 || hrt_fmtparse(fmt + k, &fs) == 0) return false;
    if (datatype < 0) return true;  // a string is written with %s in the format's field
    if (datatype == DTYPE_INT) return fs.code == 'd' || fs.code == 'f' || fs.code == 'e' || fs.code == 'g';
    return fs.code != 's' && fs.code != 'c' && fs.code != 'b' && fs.code != 'x' && fs.code != 'o';
}

const XCHAR* tbz_format(const TbColumn* cp, XCHAR* fallback) {
    if (hrt_fmtcheck(cp->print_format) && fits_type(cp->print_format, cp->datatype)) return cp->print_format;
    tbbadf(nullptr, cp->datatype, cp->cell_length, fallback, TB_COLTEXT_CHARS);
    return fallback;
}

// The string column that holds a Boolean (print format code b): a number
// put there is stored as the words its Boolean get reads back, and a null
// as the empty text an undefined Boolean is.
bool holds_boolean(const TbColumn* cp) {
    if (cp->datatype >= 0) return false;
    const XCHAR* fmt = cp->print_format;
    int k = 0;
    while (fmt[k] != 0 && fmt[k] != '%') k++;
    hrt_fmtdesc fs{};
    return fmt[k] != 0 && hrt_fmtparse(fmt + k, &fs) != 0 && fs.code == 'b';
}

template <TbType T>
void tbzget(TbTable*, TbColumn* cp, int row, tb_ctype<T>& value) {
    TbzValues& v = cell(cp, row, get_name(T));
    if (v.datatype == DTYPE_DOUBLE)
        value = from_double<T>(v.d[row - 1]);
    else if (v.datatype == DTYPE_INT)
        value = from_int<T>(v.i[row - 1]);
    else
        value = from_text<T>(tbz_text(v, row));
}

template <TbType T>
void tbzput(TbTable*, TbColumn* cp, int row, tb_ctype<T> value) {
    TbzValues& v = cell(cp, row, put_name(T));
    if (v.datatype == DTYPE_DOUBLE) {
        v.d[row - 1] = to_double<T>(value);
    } else if (v.datatype == DTYPE_INT) {
        v.i[row - 1] = to_int<T>(value);
    } else if (holds_boolean(cp)) {
        static const XCHAR none[] = {0};
        tbz_set_text(v, row, none);
        if (!is_null<T>(value)) {
            XCHAR text[NUMTEXT_CHARS + 1];
            to_text<TB_BOOL>(from_double<TB_BOOL>(to_double<T>(value)), text);
            tbz_set_text(v, row, text);
        }
    } else if (is_null<T>(value)) {
        static const XCHAR indef[] = {'I', 'N', 'D', 'E', 'F', 0};
        tbz_set_text(v, row, indef);
    } else {
        XCHAR text[NUMTEXT_CHARS + 1];
        to_text<T>(value, text);
        tbz_set_text(v, row, text);
    }
}

template void tbzget<TB_BOOL>(TbTable*, TbColumn*, int, tb_ctype<TB_BOOL>&);
template void tbzget<TB_SHORT>(TbTable*, TbColumn*, int, tb_ctype<TB_SHORT>&);
template void tbzget<TB_INT>(TbTable*, TbColumn*, int, tb_ctype<TB_INT>&);
template void tbzget<TB_REAL>(TbTable*, TbColumn*, int, tb_ctype<TB_REAL>&);
template void tbzget<TB_DOUBLE>(TbTable*, TbColumn*, int, tb_ctype<TB_DOUBLE>&);
template void tbzput<TB_BOOL>(TbTable*, TbColumn*, int, tb_ctype<TB_BOOL>);
template void tbzput<TB_SHORT>(TbTable*, TbColumn*, int, tb_ctype<TB_SHORT>);
template void tbzput<TB_INT>(TbTable*, TbColumn*, int, tb_ctype<TB_INT>);
template void tbzput<TB_REAL>(TbTable*, TbColumn*, int, tb_ctype<TB_REAL>);
template void tbzput<TB_DOUBLE>(TbTable*, TbColumn*, int, tb_ctype<TB_DOUBLE>);

void tbzgtt(TbTable*, TbColumn* cp, int row, XCHAR* buffer, int maxch) {
    TbzValues& v = cell(cp, row, "tbzgtt");
    if (maxch < 0) maxch = 0;
    XCHAR fallback[TB_COLTEXT_CHARS + 1];
    if (v.datatype < 0) {
        tbstrcpy(buffer, tbz_text(v, row), maxch);
    } else if (tbz_is_null(v, row)) {
        tbstrfrom8(buffer, "INDEF", maxch);
    } else if (v.datatype == DTYPE_DOUBLE) {
        hrt_sprintf(buffer, static_cast<size_t>(maxch), tbz_format(cp, fallback), {hrt_pargd(v.d[row - 1])});
    } else {
        hrt_sprintf(buffer, static_cast<size_t>(maxch), tbz_format(cp, fallback), {hrt_pargi(v.i[row - 1])});
    }
}

void tbzptt(TbTable*, TbColumn* cp, int row, const XCHAR* buffer) {
    TbzValues& v = cell(cp, row, "tbzptt");
    size_t ip = 0;
    if (v.datatype == DTYPE_DOUBLE) {
        double d;
        v.d[row - 1] = tbz_ctod(buffer, d) ? d : INDEF_DOUBLE;
    } else if (v.datatype == DTYPE_INT) {
        int i;
        v.i[row - 1] = hrt_ctoi(buffer, &ip, &i) > 0 ? i : INDEF_INT;
    } else {
        tbz_set_text(v, row, buffer);
    }
}

template <TbType T>
void tbzcget(TbTable* tp, TbColumn* cp, tb_ctype<T> values[], int nullflag[], int first, int last) {
    for (int r = first; r <= last; r++) {
        tb_ctype<T>& value = values[r - first];
        tbzget<T>(tp, cp, r, value);
        nullflag[r - first] = is_null<T>(value) ? 1 : 0;
    }
}

template <TbType T>
void tbzcput(TbTable* tp, TbColumn* cp, const tb_ctype<T> values[], int first, int last) {
    for (int r = first; r <= last; r++) tbzput<T>(tp, cp, r, values[r - first]);
}

template void tbzcget<TB_BOOL>(TbTable*, TbColumn*, tb_ctype<TB_BOOL>[], int[], int, int);
template void tbzcget<TB_SHORT>(TbTable*, TbColumn*, tb_ctype<TB_SHORT>[], int[], int, int);
template void tbzcget<TB_INT>(TbTable*, TbColumn*, tb_ctype<TB_INT>[], int[], int, int);
template void tbzcget<TB_REAL>(TbTable*, TbColumn*, tb_ctype<TB_REAL>[], int[], int, int);
template void tbzcget<TB_DOUBLE>(TbTable*, TbColumn*, tb_ctype<TB_DOUBLE>[], int[], int, int);
template void tbzcput<TB_BOOL>(TbTable*, TbColumn*, const tb_ctype<TB_BOOL>[], int, int);
template void tbzcput<TB_SHORT>(TbTable*, TbColumn*, const tb_ctype<TB_SHORT>[], int, int);
template void tbzcput<TB_INT>(TbTable*, TbColumn*, const tb_ctype<TB_INT>[], int, int);
template void tbzcput<TB_REAL>(TbTable*, TbColumn*, const tb_ctype<TB_REAL>[], int, int);
template void tbzcput<TB_DOUBLE>(TbTable*, TbColumn*, const tb_ctype<TB_DOUBLE>[], int, int);

void tbzcgt(TbTable* tp, TbColumn* cp, XCHAR* values, int nullflag[], int maxch, int first, int last) {
    if (maxch < 0) maxch = 0;
    for (int r = first; r <= last; r++) {
        XCHAR* out = values + static_cast<size_t>(r - first) * (static_cast<size_t>(maxch) + 1);
        tbzgtt(tp, cp, r, out, maxch);
        nullflag[r - first] = out[0] == 0 || tbstreq8(out, "INDEF") ? 1 : 0;
    }
}

void tbzcpt(TbTable* tp, TbColumn* cp, const XCHAR* values, int maxch, int first, int last) {
    if (maxch < 0) maxch = 0;
    std::vector<XCHAR> one(static_cast<size_t>(maxch) + 1);
    for (int r = first; r <= last; r++) {
        // Each value is at most maxch characters, terminated or not.
        tbstrcpy(one.data(), values + static_cast<size_t>(r - first) * (static_cast<size_t>(maxch) + 1), maxch);
        tbzptt(tp, cp, r, one.data());
    }
}

void tbzwer(TbTable* tp, int row) {
    // A row is a line of values: without columns it has no line that would
    // read back as a row.
    if (row > tp->nrows && tp->ncols == 0)
        tb_error(TERR_GENERAL, "tbzwer:  a text table without columns holds no rows");
    if (row > tp->alloc_rows) reserve_rows(tp, int64_t{row} + GROW_ROWS);
    if (row > tp->nrows) tp->nrows = row;
}

void tbznll(TbTable* tp, int first, int last) {
    if (first < 1) first = 1;
    if (last > tp->alloc_rows) last = tp->alloc_rows;
    for (int j = 1; j <= tp->ncols; j++) tbz_values(tb_column_of(tp, j), "tbznll");
    for (int j = 1; j <= tp->ncols; j++) {
        TbzValues& v = tbz_values(tb_column_of(tp, j), "tbznll");
        for (int r = first; r <= last && r <= v.rows; r++) tbz_set_null(v, r);
    }
}

void tbzudf(TbTable*, TbColumn* const cols[], int count, int row) {
    for (int k = 0; k < count; k++) cell(cols[k], row, "tbzudf");
    for (int k = 0; k < count; k++) tbz_set_null(tbz_values(cols[k], "tbzudf"), row);
}

void tbzsft(TbTable* tp, int first, int shift) {
    if (first < 1) tb_error(TERR_GENERAL, "row number less than one is invalid");
    for (int j = 1; j <= tp->ncols; j++) tbz_values(tb_column_of(tp, j), "tbzsft", "table or memory corrupted?");
    if (first > tp->nrows) {
        if (shift > 0) reserve_rows(tp, int64_t{first} + shift - 1);
        return;
    }
    if (shift > 0) reserve_rows(tp, int64_t{tp->nrows} + shift);
    if (shift == 0) return;
    int n = tp->nrows;
    if (int64_t{n} + shift < first) {  // every row from first on goes
        tbznll(tp, first, n);
        tp->nrows = first - 1;
        return;
    }
    for (int j = 1; j <= tp->ncols; j++) {
        TbzValues& v = tbz_values(tb_column_of(tp, j), "tbzsft");
        if (shift > 0) {
            for (int r = n; r >= first; r--) tbz_move(v, r, r + shift);
        } else {
            int k = -shift;
            for (int r = first + k; r <= n; r++) tbz_move(v, r, r - k);
            for (int r = n - k + 1; r <= n; r++) tbz_set_null(v, r);
        }
    }
    tp->nrows = n + shift;
}
