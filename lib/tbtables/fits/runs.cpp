// FITS tables: column runs (see fits/runs.h).
#include "lib/tbtables/fits/runs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_indef.h"
#include "lib/tbtables/fits/calls.h"
#include "lib/tbtables/fits/fits.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tberr.h"

namespace {

// Rows per CFITSIO call: large enough that the call's own cost vanishes,
// small enough that the scratch arrays stay in the cache.
constexpr int CHUNK_ROWS = 4096;

// The column's stored TFORM letter when each row holds one element (one
// string for 'A') and the table is open; 0 otherwise.
char run_letter(const TbTable* tp, const TbColumn* cp, bool& scaled) {
    scaled = false;
    if (tp->fd == 0 || cp->nelem != 1) return 0;
    long long repeat = 0;
    char letter = fsclet(tp->fd, cp->colnum, repeat, scaled);
    if (letter == 0) return 0;
    if (letter == 'A') return cp->datatype < 0 && repeat == -cp->datatype ? letter : 0;
    return repeat == 1 ? letter : 0;
}

// The letter of the stored type that the caller's type is written to
// without conversion.
template <TbType T>
constexpr char same_letter() {
    if constexpr (T == TB_DOUBLE)
        return 'D';
    else if constexpr (T == TB_REAL)
        return 'E';
    else if constexpr (T == TB_INT)
        return 'J';
    else if constexpr (T == TB_SHORT)
        return 'I';
    else
        return 'L';
}

template <TbType T>
void read_numbers(int unit, int col, long long row, long long count, tb_ctype<T>* out, int& status,
                  bool floating) {
    if constexpr (T == TB_DOUBLE)
        fsgcvd(unit, col, row, 1, count, floating ? 0.0 : INDEF_DOUBLE, out, status);
    else if constexpr (T == TB_REAL)
        fsgcve(unit, col, row, 1, count, floating ? 0.0f : INDEF_REAL, out, status);
    else if constexpr (T == TB_INT)
        fsgcvj(unit, col, row, 1, count, INDEF_INT, out, status);
    else
        fsgcvi(unit, col, row, 1, count, INDEF_SHORT, out, status);
}

template <TbType T>
void write_numbers(int unit, int col, long long row, long long count, const tb_ctype<T>* in, int& status) {
    if constexpr (T == TB_DOUBLE)
        fspcld(unit, col, row, 1, count, in, status);
    else if constexpr (T == TB_REAL)
        fspcle(unit, col, row, 1, count, in, status);
    else if constexpr (T == TB_INT)
        fspclj(unit, col, row, 1, count, in, status);
    else
        fspcli(unit, col, row, 1, count, in, status);
}

// A failed chunk is left to the cell-by-cell path, which raises the error
// with CFITSIO's messages of its own call.
int failed(int done) {
    ftcmsg();
    return done;
}

}  // namespace

template <TbType T>
int tbf_run_get(TbTable* tp, TbColumn* cp, tb_ctype<T>* values, int first, int last) {
    static_assert(T != TB_BOOL, "Booleans are read through the int get");
    bool scaled;
    char letter = run_letter(tp, cp, scaled);
    if (letter == 0 || letter == 'A') return 0;
    int unit = tp->fd;
    std::vector<tb_ctype<T>> v;
    std::vector<int> b, undefined;
    int done = 0;
    for (int row = first; row <= last; row += CHUNK_ROWS) {
        int n = std::min(CHUNK_ROWS, last - row + 1);
        int status = 0;
        if (letter == 'L') {
            b.assign(static_cast<size_t>(n), 0);
            undefined.assign(static_cast<size_t>(n), 0);
            fsgcfl(unit, cp->colnum, row, 1, n, b.data(), undefined.data(), status);
            if (status != 0) return failed(done);
            for (int i = 0; i < n; i++)
                values[done + i] = undefined[i] ? tb_null<T, false>() : static_cast<tb_ctype<T>>(b[i]);
        } else {
            v.resize(static_cast<size_t>(n));
            // A floating column is read without CFITSIO's null test (it
            // takes infinities for nulls and zeroes negative zeros and
            // denormals): its NaN is the null. An infinity read as a real
            // from another column is a value beyond the real range.
            bool floating = letter == 'E' || letter == 'D';
            read_numbers<T>(unit, cp->colnum, row, n, v.data(), status, floating);
            if (status != 0) return failed(done);
            for (int i = 0; i < n; i++) {
                tb_ctype<T> x = v[i];
                if constexpr (T == TB_REAL) {
                    // On bits: a signalling NaN must not reach an operation.
                    if (hrt_isnanr(x) || (letter != 'E' && hrt_isinfr(x))) x = tb_null<T, false>();
                } else if constexpr (T == TB_DOUBLE) {
                    if (hrt_isnand(x)) x = tb_null<T, false>();
                }
                values[done + i] = x;
            }
        }
        done += n;
    }
    return done;
}

int tbf_run_gett(TbTable* tp, TbColumn* cp, XCHAR* values, int lenstr, int first, int last) {
    bool scaled;
    if (run_letter(tp, cp, scaled) != 'A') return 0;
    if (lenstr < 0) lenstr = 0;
    size_t stride = static_cast<size_t>(lenstr) + 1;
    std::vector<std::string> text;
    int done = 0;
    for (int row = first; row <= last; row += CHUNK_ROWS) {
        int n = std::min(CHUNK_ROWS, last - row + 1);
        int status = 0;
        fsgcvs(tp->fd, cp->colnum, row, 1, n, "", text, lenstr, status);
        if (status != 0) return failed(done);
        for (int i = 0; i < n; i++) tbf16(tbf_blank_is_empty(text[static_cast<size_t>(i)]), values + (done + i) * stride, lenstr);
        done += n;
    }
    return done;
}

template <TbType T>
int tbf_run_put(TbTable* tp, TbColumn* cp, const tb_ctype<T>* values, int first, int last) {
    bool scaled;
    char letter = run_letter(tp, cp, scaled);
    // Only a put that cannot fail part-way: no conversion, or a Boolean.
    bool logical = letter == 'L';
    if (!logical && (letter != same_letter<T>() || scaled)) return 0;
    int unit = tp->fd;
    std::vector<int> b;
    int done = 0;
    for (int row = first; row <= last; row += CHUNK_ROWS) {
        int n = std::min(CHUNK_ROWS, last - row + 1);
        int status = 0;
        const tb_ctype<T>* in = values + done;
        if constexpr (T == TB_BOOL) {
            // A Boolean has no null: every value is written as it is.
            fspcll(unit, cp->colnum, row, 1, n, in, status);
        } else {
            // Runs of defined values in one call, runs of nulls undefined.
            for (int i = 0; i < n && status == 0;) {
                bool null = tb_is_null<T, false>(in[i]);
                int j = i + 1;
                while (j < n && tb_is_null<T, false>(in[j]) == null) j++;
                if (null) {
                    fspclu(unit, cp->colnum, row + i, 1, j - i, status);
                } else if (logical) {
                    b.resize(static_cast<size_t>(j - i));
                    for (int k = i; k < j; k++) b[static_cast<size_t>(k - i)] = in[k] != 0 ? 1 : 0;
                    fspcll(unit, cp->colnum, row + i, 1, j - i, b.data(), status);
                } else {
                    write_numbers<T>(unit, cp->colnum, row + i, j - i, in + i, status);
                }
                i = j;
            }
        }
        if (status != 0) return failed(done);
        done += n;
        tp->nrows = std::max(tp->nrows, row + n - 1);
    }
    return done;
}

int tbf_run_putt(TbTable* tp, TbColumn* cp, const XCHAR* values, int lenstr, int first, int last) {
    bool scaled;
    if (run_letter(tp, cp, scaled) != 'A') return 0;
    if (lenstr < 0) lenstr = 0;
    size_t stride = static_cast<size_t>(lenstr) + 1;
    // A FITS string holds printable ASCII only: another byte is refused
    // before any row is written, never stored as a blank.
    for (int k = 0; k <= last - first; k++) {
        const XCHAR* in = values + static_cast<size_t>(k) * stride;
        for (int i = 0; i < lenstr && in[i] != 0; i++) {
            unsigned char c = static_cast<unsigned char>(in[i] & 0xFF);
            if (c < 32 || c > 126)
                tb_errorf(TERR_GENERAL,
                          "column `%s', row %d, element %d:  the byte 0x%02X can't be stored in a FITS string",
                          tbf8(cp->cname).c_str(), first + k, 1, c);
        }
    }
    std::vector<std::string> text;
    int done = 0;
    for (int row = first; row <= last; row += CHUNK_ROWS) {
        int n = std::min(CHUNK_ROWS, last - row + 1);
        text.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) {
            std::string& s = text[static_cast<size_t>(i)];
            s = tbf8(values + (done + i) * stride).substr(0, static_cast<size_t>(lenstr));
        }
        int status = 0;
        fspcls(tp->fd, cp->colnum, row, 1, text, status);
        if (status != 0) return failed(done);
        done += n;
        tp->nrows = std::max(tp->nrows, row + n - 1);
    }
    return done;
}

template int tbf_run_get<TB_DOUBLE>(TbTable*, TbColumn*, double*, int, int);
template int tbf_run_get<TB_REAL>(TbTable*, TbColumn*, float*, int, int);
template int tbf_run_get<TB_INT>(TbTable*, TbColumn*, int32_t*, int, int);
template int tbf_run_get<TB_SHORT>(TbTable*, TbColumn*, int16_t*, int, int);
template int tbf_run_put<TB_DOUBLE>(TbTable*, TbColumn*, const double*, int, int);
template int tbf_run_put<TB_REAL>(TbTable*, TbColumn*, const float*, int, int);
template int tbf_run_put<TB_INT>(TbTable*, TbColumn*, const int32_t*, int, int);
template int tbf_run_put<TB_SHORT>(TbTable*, TbColumn*, const int16_t*, int, int);
template int tbf_run_put<TB_BOOL>(TbTable*, TbColumn*, const int32_t*, int, int);
