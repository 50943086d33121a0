// FITS tables: runs of elements of one cell read and written in the
// caller's type, and new rows made of undefined cells.
//
// CFITSIO converts between the caller's type and the stored one, applies
// TSCALn and TZEROn, and knows the undefined values: TNULLn for integer
// columns, NaN for floating-point ones, a zero first byte for strings. A
// number read from an undefined element comes back as the table library's
// null of the caller's type. String columns are converted here: numbers
// are scanned from their text or formatted into it. A defined number that
// would be stored as an integer column's TNULLn would read back undefined:
// its put is refused, as are new rows whose TNULLn would turn a value
// already stored undefined.
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_format.h"
#include "lib/hostrt/hrt_indef.h"
#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/tbconv.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/fits/calls.h"
#include "lib/tbtables/fits/fits.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"

namespace {

constexpr int SCAN_CHARS = 1023;  // text read from a string element for a number

// Elements of the run from element first on: no more than the cell holds.
int run_length(const TbColumn* c, int first, int nelem) {
    if (first < 1 || nelem < 1 || first > c->nelem) return 0;
    return std::min(nelem, c->nelem - first + 1);
}

bool is_numeric(int datatype) {
    return datatype == DTYPE_SHORT || datatype == DTYPE_INT || datatype == DTYPE_REAL || datatype == DTYPE_DOUBLE;
}

[[noreturn]] void bad_type() { tb_error(TERR_GENERAL, "bad data type in table"); }

// The stored integer that reads as undefined in an integer column (its
// TNULLn), with the column's scaling: a defined value that CFITSIO would
// store as it would come back undefined, so such a put is refused.
struct StoredNull {
    bool has = false;
    long long tnull = 0;
    double scale = 1.0, zero = 0.0;
};

StoredNull stored_null(int unit, const TbColumn* c) {
    StoredNull n;
    n.has = fsgnul(unit, c->colnum, n.tnull, n.scale, n.zero);
    return n;
}

// The integer CFITSIO stores for v: (v - TZEROn) / TSCALn rounded to the
// nearest, halves away from zero. False when no integer type holds it.
// The host traps overflow, and a caller's number near the double's limits
// (or a file's TZEROn) overflows the difference or the quotient: the
// difference is taken of halves, which stay finite and exact, and the
// quotient only once it is known to lie in range.
bool stored_integer(double v, double scale, double zero, long long& out) {
    if (scale == 0.0 || !std::isfinite(v) || !std::isfinite(scale) || !std::isfinite(zero)) return false;
    const double half = v / 2 - zero / 2;
    const double mag = std::fabs(scale);
    const bool in_range = mag >= 1.0 ? std::fabs(half) / mag < 4.6e18 : std::fabs(half) < 4.6e18 * mag;
    if (!in_range) return false;
    out = std::llround(half / scale * 2);
    return true;
}

bool hits_null(const StoredNull& n, double v) {
    long long stored;
    return n.has && stored_integer(v, n.scale, n.zero, stored) && stored == n.tnull;
}

[[noreturn]] void null_hit(const TbColumn* c, double v, const char* who) {
    tb_errorf(TERR_GENERAL, "%s:  %.17g would be stored as the undefined value of column %s", who, v,
              tbf8(c->cname).c_str());
}

// A floating column is read without CFITSIO's null test, which takes every
// infinity for a null and turns negative zeros and denormals into +0: its
// stored NaN is the null, mapped here. Other columns keep their TNULLn test.
template <TbType T>
void read_run(int unit, const TbColumn* c, long long row, long long first, long long count, tb_ctype<T>* out,
              int& status) {
    long long repeat;
    bool scaled;
    char stored = fsclet(unit, c->colnum, repeat, scaled);
    bool floating = stored == 'E' || stored == 'D';
    if constexpr (T == TB_DOUBLE)
        fsgcvd(unit, c->colnum, row, first, count, floating ? 0.0 : INDEF_DOUBLE, out, status);
    else if constexpr (T == TB_REAL)
        fsgcve(unit, c->colnum, row, first, count, floating ? 0.0f : INDEF_REAL, out, status);
    else if constexpr (T == TB_INT)
        fsgcvj(unit, c->colnum, row, first, count, INDEF_INT, out, status);
    else
        fsgcvi(unit, c->colnum, row, first, count, INDEF_SHORT, out, status);
    if constexpr (T == TB_REAL || T == TB_DOUBLE) {
        // A NaN is the null; an infinity read as a real from any other
        // column came from a value beyond the real range: the real null.
        // Tested on bits: a file may hold a signalling NaN, which any
        // floating-point operation on it (a widening, a compare) would turn
        // into a trap.
        bool overflow = T == TB_REAL && stored != 'E';
        for (long long i = 0; i < count; i++) {
            bool nan, inf;
            if constexpr (T == TB_REAL) {
                nan = hrt_isnanr(out[i]);
                inf = hrt_isinfr(out[i]);
            } else {
                nan = hrt_isnand(out[i]);
                inf = false;
            }
            if (nan || (overflow && inf)) out[i] = tb_null<T, false>();
        }
    }
}

template <TbType T>
void write_run(int unit, int col, long long row, long long first, long long count, const tb_ctype<T>* in,
               int& status) {
    if constexpr (T == TB_DOUBLE)
        fspcld(unit, col, row, first, count, in, status);
    else if constexpr (T == TB_REAL)
        fspcle(unit, col, row, first, count, in, status);
    else if constexpr (T == TB_INT)
        fspclj(unit, col, row, first, count, in, status);
    else
        fspcli(unit, col, row, first, count, in, status);
}

// A number scanned from text in the caller's type; the type's null when
// nothing is decoded. Integers are scanned directly: 3.7 gives 3.
template <TbType T>
bool scan_as(const std::string& text, tb_ctype<T>& v) {
    hrt_sscan(text.c_str());
    if constexpr (T == TB_DOUBLE) {
        return hrt_gargd(&v) != 0;
    } else if constexpr (T == TB_REAL) {
        return hrt_gargr(&v) != 0;
    } else if constexpr (T == TB_INT) {
        return hrt_gargi(&v) != 0;
    } else if constexpr (T == TB_SHORT) {
        return hrt_gargs(&v) != 0;
    } else {
        return hrt_gargb(&v) != 0;
    }
}

// A number as the text of a string element.
template <TbType T>
std::string number_text(tb_ctype<T> v) {
    if constexpr (T == TB_DOUBLE)
        return hrt_format("%-25.16g", {hrt_pargd(v)});
    else if constexpr (T == TB_REAL)
        return hrt_format("%-15.7g", {hrt_pargr(v)});
    else if constexpr (T == TB_SHORT)
        return hrt_format("%-10d", {hrt_pargs(v)});
    else
        return hrt_format("%-10d", {hrt_pargi(v)});
}

// Text as a FITS string holds it: printable ASCII; other bytes become blanks.
std::string printable(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = ' ';
    return s;
}

void put_string(int unit, const TbColumn* c, long long row, long long elem, const std::string& text, int& status) {
    fspcls(unit, c->colnum, row, elem, std::vector<std::string>{printable(text)}, status);
}

void set_undefined(int unit, const TbColumn* c, long long row, long long elem, int& status) {
    fspclu(unit, c->colnum, row, elem, 1, status);
}

// Whether a put into the column may be clamped by CFITSIO: a stored integer
// or a scaled column.
bool clampable(const TbColumn* c) {
    bool integer = c->file_datatype == DTYPE_SHORT || c->file_datatype == DTYPE_INT;
    return integer || c->tscal != 1.0 || c->tzero != 0.0;
}

// The same for a run of the caller's numbers: false when every value is
// defined and within the range of an unscaled 16- or 32-bit binary-table
// integer, which CFITSIO then stores exactly. Reading the row back for the
// guard would cost more than the put itself.
template <TbType T>
bool may_clamp(int unit, const TbColumn* c, const tb_ctype<T>* buf, int count) {
    if (!clampable(c)) return false;
    long long repeat = 0;
    bool scaled = false;
    char letter = fsclet(unit, c->colnum, repeat, scaled);
    if (scaled || (letter != 'I' && letter != 'J')) return true;
    double lo = letter == 'I' ? -32768.0 : -2147483648.0, hi = letter == 'I' ? 32767.0 : 2147483647.0;
    for (int i = 0; i < count; i++) {
        if (tb_is_null<T, false>(buf[i])) return true;
        double v = static_cast<double>(buf[i]);
        if (!(v >= lo && v <= hi)) return true;
    }
    return false;
}

// CFITSIO stores a number outside a stored integer's range (or a scaled
// column's) clamped, and only then reports the overflow. The row's bytes
// are kept before such a write and put back when it fails, so that a failed
// put changes nothing.
class RowGuard {
public:
    RowGuard(TbTable* tp, bool needed, int unit, long long row) : unit_(unit), row_(row) {
        if (!needed) return;
        int status = 0;
        long long width = 0;
        if (tp->null_row_valid)
            width = static_cast<long long>(tp->null_row.size());
        else
            fsgkyj(unit, "NAXIS1", width, status);
        if (status == 0 && width > 0) {
            bytes_.resize(static_cast<size_t>(width));
            fsgtbb(unit, row, 1, width, bytes_.data(), status);
        }
        if (status != 0) {
            bytes_.clear();
            ftcmsg();
        }
    }
    // After the write: a failed one is undone. CFITSIO's messages stay for
    // the error that reports the failure.
    void undo_if_failed(int status) const {
        if (status == 0 || bytes_.empty()) return;
        int s = 0;
        fsptbb(unit_, row_, 1, static_cast<long long>(bytes_.size()), bytes_.data(), s);
    }

private:
    int unit_;
    long long row_;
    std::vector<uint8_t> bytes_;  // the row before the write; empty when not kept
};

template <TbType T>
int get_numbers(TbTable* tp, TbColumn* c, int row, tb_ctype<T>* buf, int first, int nelem, const char* who) {
    int unit = tbf_unit(tp, who);
    int count = run_length(c, first, nelem);
    int status = 0;
    if (count == 0) return 0;
    if (c->datatype < 0) {
        for (int i = 0; i < count && status == 0; i++) {
            std::vector<std::string> text;
            fsgcvs(unit, c->colnum, row, first + i, 1, "", text, SCAN_CHARS, status);
            if (status == 0) scan_as<T>(text[0], buf[i]);
        }
    } else if (c->datatype == DTYPE_BOOL) {
        for (int i = 0; i < count && status == 0; i++) {
            int v = 0, undefined = 0;
            fsgcfl(unit, c->colnum, row, first + i, 1, &v, &undefined, status);
            buf[i] = undefined ? tb_null<T, false>() : static_cast<tb_ctype<T>>(v);
        }
    } else if (is_numeric(c->datatype)) {
        read_run<T>(unit, c, row, first, count, buf, status);
    } else {
        bad_type();
    }
    tbferr(status);
    return count;
}

template <TbType T>
void put_numbers(TbTable* tp, TbColumn* c, int row, const tb_ctype<T>* buf, int first, int nelem, const char* who) {
    int unit = tbf_unit(tp, who);
    int count = run_length(c, first, nelem);
    int status = 0;
    if (c->datatype < 0) {
        for (int i = 0; i < count && status == 0; i++) {
            if (tb_is_null<T, false>(buf[i]))
                set_undefined(unit, c, row, first + i, status);
            else
                put_string(unit, c, row, first + i, number_text<T>(buf[i]), status);
        }
    } else if (c->datatype == DTYPE_BOOL) {
        for (int i = 0; i < count && status == 0; i++) {
            int b = buf[i] != 0 ? 1 : 0;
            if (tb_is_null<T, false>(buf[i]))
                set_undefined(unit, c, row, first + i, status);
            else
                fspcll(unit, c->colnum, row, first + i, 1, &b, status);
        }
    } else if (is_numeric(c->datatype)) {
        StoredNull nul = stored_null(unit, c);
        for (int i = 0; i < count; i++)
            if (!tb_is_null<T, false>(buf[i]) && hits_null(nul, static_cast<double>(buf[i])))
                null_hit(c, static_cast<double>(buf[i]), who);
        RowGuard guard(tp, may_clamp<T>(unit, c, buf, count), unit, row);
        bool any_null = false;
        for (int i = 0; i < count; i++) any_null = any_null || tb_is_null<T, false>(buf[i]);
        if (!any_null) {
            if (count > 0) write_run<T>(unit, c->colnum, row, first, count, buf, status);
        } else {
            for (int i = 0; i < count && status == 0; i++) {
                if (tb_is_null<T, false>(buf[i]))
                    set_undefined(unit, c, row, first + i, status);
                else
                    write_run<T>(unit, c->colnum, row, first + i, 1, &buf[i], status);
            }
        }
        guard.undo_if_failed(status);
    } else {
        bad_type();
    }
    tbferr(status);
    tp->nrows = std::max(tp->nrows, row);
}

// One element of a non-string column as text, in the column's print format.
std::string element_text(int unit, const TbColumn* c, long long row, long long elem, int maxch, int& status) {
    XCHAR out[SCAN_CHARS + 1];
    int n = std::min(maxch, SCAN_CHARS);
    const XCHAR* fmt = c->print_format;
    switch (c->datatype) {
    case DTYPE_BOOL: {
        int v = 0, undefined = 0;
        fsgcfl(unit, c->colnum, row, elem, 1, &v, &undefined, status);
        if (undefined) return "INDEF";
        hrt_sprintf(out, n, fmt, {hrt_pargb(v)});
        break;
    }
    case DTYPE_SHORT: {
        short v = INDEF_SHORT;
        fsgcvi(unit, c->colnum, row, elem, 1, INDEF_SHORT, &v, status);
        hrt_sprintf(out, n, fmt, {hrt_pargs(v)});
        break;
    }
    case DTYPE_INT: {
        int v = INDEF_INT;
        fsgcvj(unit, c->colnum, row, elem, 1, INDEF_INT, &v, status);
        hrt_sprintf(out, n, fmt, {hrt_pargi(v)});
        break;
    }
    case DTYPE_REAL: {
        float v = INDEF_REAL;
        read_run<TB_REAL>(unit, c, row, elem, 1, &v, status);
        hrt_sprintf(out, n, fmt, {hrt_pargr(v)});
        break;
    }
    case DTYPE_DOUBLE: {
        double v = INDEF_DOUBLE;
        read_run<TB_DOUBLE>(unit, c, row, elem, 1, &v, status);
        hrt_sprintf(out, n, fmt, {hrt_pargd(v)});
        break;
    }
    default:
        bad_type();
    }
    return tbf8(out);
}

// Gives a binary table's stored 32- or 16-bit integer column the TNULLn it
// needs to hold an undefined element; an ASCII table's column gets "*".
// False when the column's type takes no TNULLn.
bool add_tnull(TbTable* tp, int unit, const TbColumn* c) {
    std::string key = "TNULL" + std::to_string(c->colnum);
    int status = 0;
    if (tp->table_subtype == TSUB_FITS_ASCII) {
        fsukys(unit, key, "*", "undefined value for column", status);
    } else {
        std::string tform, comment;
        fsgkys(unit, "TFORM" + std::to_string(c->colnum), tform, comment, status);
        tbferr(status);
        bool has_null;
        long long null = tbf_tnull(tform, has_null);
        if (!has_null) return false;
        fsukyj(unit, key, null, "undefined value for column", status);
    }
    fsrdef(unit, status);
    tbferr(status);
    return true;
}

// Whether a stored element of rows 1..nrows of a binary table's integer
// column that has no TNULLn is the one its new TNULLn would be: that
// element would turn undefined. Only an offset or scaled column holds it
// as a defined value; in a plain one it reads as the library's null
// already.
bool null_taken(TbTable* tp, int unit, const TbColumn* c, long long nrows) {
    if (tp->table_subtype == TSUB_FITS_ASCII || nrows <= 0 || c->datatype < 0 || !is_numeric(c->datatype) ||
        (c->tscal == 1.0 && c->tzero == 0.0))
        return false;
    long long tnull;
    double scale, zero;
    if (fsgnul(unit, c->colnum, tnull, scale, zero)) return false;
    std::string tform, comment;
    int status = 0;
    fsgkys(unit, "TFORM" + std::to_string(c->colnum), tform, comment, status);
    tbferr(status);
    bool has_null;
    long long null = tbf_tnull(tform, has_null);
    if (!has_null) return false;
    long long per_row = std::max(c->nelem, 1);
    long long total = nrows * per_row;
    constexpr long long CHUNK = 4096;
    std::vector<double> v(static_cast<size_t>(std::min(total, CHUNK)));
    for (long long k = 0; k < total; k += CHUNK) {
        long long n = std::min(CHUNK, total - k);
        fsgcvd(unit, c->colnum, k / per_row + 1, k % per_row + 1, n, INDEF_DOUBLE, v.data(), status);
        tbferr(status);
        for (long long i = 0; i < n; i++) {
            long long stored;
            if (stored_integer(v[static_cast<size_t>(i)], c->tscal, c->tzero, stored) && stored == null) return true;
        }
    }
    return false;
}

}  // namespace

// Text read from a string element: a cell of blanks is the empty string
// (CFITSIO gives one blank for it).
std::string tbf_blank_is_empty(std::string s) {
    if (s.find_first_not_of(' ') == std::string::npos) s.clear();
    return s;
}


int tbfagd(TbTable* tp, TbColumn* cp, int row, double* buffer, int first, int nelem) {
    return get_numbers<TB_DOUBLE>(tp, cp, row, buffer, first, nelem, "tbfagd");
}
int tbfagr(TbTable* tp, TbColumn* cp, int row, float* buffer, int first, int nelem) {
    return get_numbers<TB_REAL>(tp, cp, row, buffer, first, nelem, "tbfagr");
}
int tbfagi(TbTable* tp, TbColumn* cp, int row, int* buffer, int first, int nelem) {
    return get_numbers<TB_INT>(tp, cp, row, buffer, first, nelem, "tbfagi");
}
int tbfags(TbTable* tp, TbColumn* cp, int row, short* buffer, int first, int nelem) {
    return get_numbers<TB_SHORT>(tp, cp, row, buffer, first, nelem, "tbfags");
}

int tbfagb(TbTable* tp, TbColumn* cp, int row, int* buffer, int first, int nelem) {
    int unit = tbf_unit(tp, "tbfagb");
    int count = run_length(cp, first, nelem);
    int status = 0;
    if (count == 0) return 0;
    if (cp->datatype < 0) {
        for (int i = 0; i < count && status == 0; i++) {
            std::vector<std::string> text;
            fsgcvs(unit, cp->colnum, row, first + i, 1, "", text, SCAN_CHARS, status);
            if (status != 0) break;
            std::string t;
            for (char ch : text[0]) t += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
            buffer[i] = t == "yes" || t == "y" || t == "true" || t == "t" ? 1 : 0;
        }
    } else if (cp->datatype == DTYPE_BOOL) {
        // One cell, the common case, needs no heap.
        int one = 0;
        std::vector<int> many;
        int* undefined = &one;
        if (count > 1) {
            many.assign(static_cast<size_t>(count), 0);
            undefined = many.data();
        }
        std::fill(buffer, buffer + count, 0);
        fsgcfl(unit, cp->colnum, row, first, count, buffer, undefined, status);
        for (int i = 0; i < count; i++)
            if (undefined[i]) buffer[i] = 0;
    } else if (is_numeric(cp->datatype)) {
        for (int i = 0; i < count && status == 0; i++) {
            double d = INDEF_DOUBLE;
            fsgcvd(unit, cp->colnum, row, first + i, 1, INDEF_DOUBLE, &d, status);
            buffer[i] = d != INDEF_DOUBLE && d != 0.0 ? 1 : 0;
        }
    } else {
        bad_type();
    }
    tbferr(status);
    return count;
}

int tbfagt(TbTable* tp, TbColumn* cp, int row, XCHAR* buffer, int maxch, int first, int nelem) {
    int unit = tbf_unit(tp, "tbfagt");
    int count = run_length(cp, first, nelem);
    if (maxch < 0) maxch = 0;
    size_t stride = static_cast<size_t>(maxch) + 1;
    int status = 0;
    if (count == 0) return 0;
    if (cp->datatype < 0) {
        // Kept between calls: a cell read then reuses the strings' storage.
        static std::vector<std::string> text;
        fsgcvs(unit, cp->colnum, row, first, count, "", text, maxch, status);
        tbferr(status);
        for (int i = 0; i < count; i++) {
            const std::string& t = text[static_cast<size_t>(i)];
            XCHAR* out = buffer + i * stride;
            if (t.find_first_not_of(' ') == std::string::npos)
                out[0] = 0;
            else
                tbf16(t, out, maxch);
        }
        return count;
    }
    if (cp->datatype != DTYPE_BOOL && !is_numeric(cp->datatype)) bad_type();
    for (int i = 0; i < count; i++) {
        std::string t = element_text(unit, cp, row, first + i, maxch, status);
        tbferr(status);
        tbf16(t, buffer + i * stride, maxch);
    }
    return count;
}

void tbfapd(TbTable* tp, TbColumn* cp, int row, const double* buffer, int first, int nelem) {
    put_numbers<TB_DOUBLE>(tp, cp, row, buffer, first, nelem, "tbfapd");
}
void tbfapr(TbTable* tp, TbColumn* cp, int row, const float* buffer, int first, int nelem) {
    put_numbers<TB_REAL>(tp, cp, row, buffer, first, nelem, "tbfapr");
}
void tbfapi(TbTable* tp, TbColumn* cp, int row, const int* buffer, int first, int nelem) {
    put_numbers<TB_INT>(tp, cp, row, buffer, first, nelem, "tbfapi");
}
void tbfaps(TbTable* tp, TbColumn* cp, int row, const short* buffer, int first, int nelem) {
    put_numbers<TB_SHORT>(tp, cp, row, buffer, first, nelem, "tbfaps");
}

void tbfapb(TbTable* tp, TbColumn* cp, int row, const int* buffer, int first, int nelem) {
    int unit = tbf_unit(tp, "tbfapb");
    int count = run_length(cp, first, nelem);
    int status = 0;
    if (cp->datatype < 0) {
        for (int i = 0; i < count && status == 0; i++)
            put_string(unit, cp, row, first + i, buffer[i] != 0 ? "yes" : "no", status);
    } else if (cp->datatype == DTYPE_BOOL) {
        if (count > 0) fspcll(unit, cp->colnum, row, first, count, buffer, status);
    } else if (is_numeric(cp->datatype)) {
        StoredNull nul = stored_null(unit, cp);
        for (int i = 0; i < count; i++)
            if (hits_null(nul, buffer[i] != 0 ? 1.0 : 0.0)) null_hit(cp, buffer[i] != 0 ? 1.0 : 0.0, "tbfapb");
        for (int i = 0; i < count && status == 0; i++) {
            double d = buffer[i] != 0 ? 1.0 : 0.0;
            fspcld(unit, cp->colnum, row, first + i, 1, &d, status);
        }
    } else {
        bad_type();
    }
    tbferr(status);
    tp->nrows = std::max(tp->nrows, row);
}

namespace {

// The number a text put stores in a numeric column, scanned in the column's
// type as the put scans it; false when it stores none (INDEF, no number).
bool text_number(const std::string& text, int datatype, double& v) {
    switch (datatype) {
    case DTYPE_SHORT: {
        short x;
        if (!scan_as<TB_SHORT>(text, x) || tb_is_null<TB_SHORT, false>(x)) return false;
        v = x;
        return true;
    }
    case DTYPE_INT: {
        int x;
        if (!scan_as<TB_INT>(text, x) || tb_is_null<TB_INT, false>(x)) return false;
        v = x;
        return true;
    }
    case DTYPE_REAL: {
        float x;
        if (!scan_as<TB_REAL>(text, x) || tb_is_null<TB_REAL, false>(x)) return false;
        v = x;
        return true;
    }
    case DTYPE_DOUBLE:
        return scan_as<TB_DOUBLE>(text, v) && !tb_is_null<TB_DOUBLE, false>(v);
    default:
        return false;
    }
}

}  // namespace

void tbfapt(TbTable* tp, TbColumn* cp, int row, const XCHAR* buffer, int maxch, int first, int nelem) {
    int unit = tbf_unit(tp, "tbfapt");
    int count = run_length(cp, first, nelem);
    if (maxch < 0) maxch = 0;
    size_t stride = static_cast<size_t>(maxch) + 1;
    int status = 0;
    if (cp->datatype < 0) {
        // Kept between calls: a cell put then reuses the strings' storage.
        static std::vector<std::string> text;
        text.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; i++) {
            // The low bytes up to the terminator, at most maxch. A FITS
            // string holds printable ASCII only: another byte is refused
            // before anything is written, never stored as a blank.
            const XCHAR* in = buffer + i * stride;
            std::string& t = text[static_cast<size_t>(i)];
            t.clear();
            for (int k = 0; k < maxch && in[k] != 0; k++) {
                unsigned char c = static_cast<unsigned char>(in[k] & 0xFF);
                if (c < 32 || c > 126)
                    tb_errorf(TERR_GENERAL,
                              "column `%s', row %d, element %d:  the byte 0x%02X can't be stored in a FITS string",
                              tbf8(cp->cname).c_str(), row, first + i, c);
                t.push_back(static_cast<char>(c));
            }
        }
        if (count > 0) fspcls(unit, cp->colnum, row, first, text, status);
    } else if (cp->datatype == DTYPE_BOOL || is_numeric(cp->datatype)) {
        StoredNull nul = stored_null(unit, cp);
        for (int i = 0; i < count && nul.has; i++) {
            double v;
            if (text_number(tbf8(buffer + i * stride).substr(0, maxch), cp->datatype, v) && hits_null(nul, v))
                null_hit(cp, v, "tbfapt");
        }
        RowGuard guard(tp, clampable(cp), unit, row);
        // Text that scans as the type's null (INDEF) sets the element
        // undefined, as a typed put of the null does.
        for (int i = 0; i < count && status == 0; i++) {
            std::string text = tbf8(buffer + i * stride).substr(0, maxch);
            long long elem = first + i;
            bool done = false;
            switch (cp->datatype) {
            case DTYPE_BOOL: {
                int b;
                if ((done = scan_as<TB_BOOL>(text, b))) fspcll(unit, cp->colnum, row, elem, 1, &b, status);
                break;
            }
            case DTYPE_SHORT: {
                short s;
                done = scan_as<TB_SHORT>(text, s) && !tb_is_null<TB_SHORT, false>(s);
                if (done) fspcli(unit, cp->colnum, row, elem, 1, &s, status);
                break;
            }
            case DTYPE_INT: {
                int v;
                done = scan_as<TB_INT>(text, v) && !tb_is_null<TB_INT, false>(v);
                if (done) fspclj(unit, cp->colnum, row, elem, 1, &v, status);
                break;
            }
            case DTYPE_REAL: {
                float r;
                done = scan_as<TB_REAL>(text, r) && !tb_is_null<TB_REAL, false>(r);
                if (done) fspcle(unit, cp->colnum, row, elem, 1, &r, status);
                break;
            }
            default: {
                double d;
                done = scan_as<TB_DOUBLE>(text, d) && !tb_is_null<TB_DOUBLE, false>(d);
                if (done) fspcld(unit, cp->colnum, row, elem, 1, &d, status);
            }
            }
            if (!done) set_undefined(unit, cp, row, elem, status);
        }
        guard.undo_if_failed(status);
    } else {
        bad_type();
    }
    tbferr(status);
    tp->nrows = std::max(tp->nrows, row);
}

void tbfwer(TbTable* tp, int old_nrows, int row) {
    if (row <= old_nrows) return;
    int unit = tbf_unit(tp, "tbfwer");
    int status = 0;
    int next = old_nrows + 1;
    if (!tp->null_row_valid) {
        // A TNULLn given to a column below must not make a stored value
        // undefined; checked for every column before any is written.
        for (int j = 1; j <= tp->ncols; j++) {
            const TbColumn* c = tb_column_of(tp, j);
            if (null_taken(tp, unit, c, old_nrows))
                tb_errorf(TERR_GENERAL,
                          "tbfwer:  can't add undefined rows: column %s holds the value its undefined value would be",
                          tbf8(c->cname).c_str());
        }
        // The first new row gets every cell undefined through CFITSIO, and its
        // bytes become the null row that every later new row copies.
        for (int j = 1; j <= tp->ncols; j++) {
            const TbColumn* c = tb_column_of(tp, j);
            long long count = c->datatype < 0 ? 1 : c->nelem;
            fspclu(unit, j, old_nrows + 1, 1, count, status);
            if (status == TBF_NO_NULL) {
                status = 0;
                ftcmsg();
                if (add_tnull(tp, unit, c))
                    fspclu(unit, j, old_nrows + 1, 1, count, status);
                else
                    status = TBF_NO_NULL;
            }
            tbferr(status);
        }
        fsrdef(unit, status);
        long long naxis1 = 0;
        fsgkyj(unit, "NAXIS1", naxis1, status);
        tbferr(status);
        if (naxis1 < 0 || naxis1 >= INT32_MAX) tb_error(TERR_GENERAL, "tbfwer:  row width is too large");
        tp->rowlen = static_cast<int>((naxis1 + 1) / 2);
        tp->null_row.assign(static_cast<size_t>(naxis1), 0);
        if (naxis1 > 0) fsgtbb(unit, old_nrows + 1, 1, naxis1, tp->null_row.data(), status);
        tbferr(status);
        tp->null_row_valid = 1;
        next = old_nrows + 2;
        tbf_header_space(tp);
    }
    if (tp->null_row.empty()) return;
    for (int r = next; r <= row && status == 0; r++)
        fsptbb(unit, r, 1, static_cast<long long>(tp->null_row.size()), tp->null_row.data(), status);
    tbferr(status);
}
