#include "tests/roundtrip/rt_model.h"

#include <cfloat>
#include <climits>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

#include "lib/tbtables/tbcodes.h"

namespace {

struct Rng {
    std::mt19937_64 g;
    int pick(int n) { return static_cast<int>(g() % static_cast<uint64_t>(n)); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(g) < p; }
};

// Fragments of odd strings: blanks, quotes, backslashes, the text format's
// comment and null markers, words that read as numbers, and (when a table
// may hold them) a tab and bytes outside ASCII.
const char* const kPlainBits[] = {" ", "  ", "'", "\"", "\\", "#", "INDEF", "007", "+5", "1e5", "12:30",
                                  ",", "a b", "x", "Q", "z9", "-", "=", "/", "ab'cd", "yes", "T"};
const char* const kOddBits[] = {"\t", "\xc3\xa9t\xc3\xa9", "\xff\x80", "\x7f"};

std::string random_text(Rng& r, int maxlen, bool odd8)
{
    std::string s;
    const int target = r.pick(maxlen + 1);
    while (static_cast<int>(s.size()) < target) {
        if (odd8 && r.chance(0.15))
            s += kOddBits[r.pick(static_cast<int>(std::size(kOddBits)))];
        else if (r.chance(0.4))
            s += kPlainBits[r.pick(static_cast<int>(std::size(kPlainBits)))];
        else
            s += static_cast<char>('a' + r.pick(26));
    }
    // A multi-byte fragment may run past the target; a cut one would leave
    // half a character, which is no odder than the rest.
    return s;
}

float random_float(Rng& r)
{
    for (;;) {
        // Tested on the bits: a signalling NaN would trap in any comparison.
        const uint32_t bits = static_cast<uint32_t>(r.g());
        if ((bits & 0x7f800000u) == 0x7f800000u)
            continue;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (f != INDEF_REAL && f != -INDEF_REAL)
            return f;
    }
}

double random_double(Rng& r)
{
    for (;;) {
        const uint64_t bits = r.g();
        if ((bits & 0x7ff0000000000000u) == 0x7ff0000000000000u)
            continue;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::fabs(d) != INDEF_DOUBLE && std::fabs(d) != FILE_NULL_DOUBLE)
            return d;
    }
}

RtVal number(double d)
{
    RtVal v;
    v.d = d;
    return v;
}

RtVal random_value(Rng& r, int dtype, bool nonfinite, bool odd8)
{
    if (dtype < 0) {
        RtVal v;
        const int w = -dtype;
        // Now and then longer than the column, to see it cut alike everywhere.
        v.s = random_text(r, r.chance(0.1) ? w + 3 : w, odd8);
        return v;
    }
    switch (dtype) {
    case DTYPE_BOOL:
        return number(r.pick(2));
    case DTYPE_SHORT: {
        const double pool[] = {0, 1, -1, 32767, -32768, -32766, 255};
        if (r.chance(0.4))
            return number(pool[r.pick(7)]);
        const int16_t s = static_cast<int16_t>(r.g());
        return number(s == INDEF_SHORT ? 3 : s);
    }
    case DTYPE_INT: {
        const double pool[] = {0, 1, -1, INT_MAX, INT_MIN, INT_MIN + 2, 100000};
        if (r.chance(0.4))
            return number(pool[r.pick(7)]);
        const int32_t i = static_cast<int32_t>(r.g());
        return number(i == INDEF_INT ? 7 : i);
    }
    case DTYPE_REAL: {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const float pool[] = {0.0f, -0.0f, FLT_MAX, -FLT_MAX, FLT_MIN, FLT_TRUE_MIN, -FLT_TRUE_MIN, 1.0f / 3,
                              0.1f, 1e30f, inf, -inf, nan};
        const int n = nonfinite ? 13 : 10;
        return number(r.chance(0.5) ? pool[r.pick(n)] : random_float(r));
    }
    default: {  // DTYPE_DOUBLE
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const double pool[] = {0.0, -0.0, DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN, 1.0 / 3,
                               0.1, 1e300, 123456789.123456789, inf, -inf, nan};
        const int n = nonfinite ? 14 : 11;
        return number(r.chance(0.5) ? pool[r.pick(n)] : random_double(r));
    }
    }
}

std::string random_name(Rng& r, bool cnames, int colnum, std::set<std::string>& used)
{
    if (cnames)
        return "c" + std::to_string(colnum);
    for (;;) {
        std::string s(1, static_cast<char>('a' + r.pick(26)));
        const int len = 1 + r.pick(20);
        const char tail[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
        while (static_cast<int>(s.size()) < len)
            s += tail[r.pick(static_cast<int>(sizeof tail) - 1)];
        // Names of the form c<digits> are left to the tables that ask for them.
        if (s[0] == 'c' && s.size() > 1 && std::isdigit(static_cast<unsigned char>(s[1])))
            continue;
        // "row" names the row number in selectors.
        if (s == "row" || !used.insert(s).second)
            continue;
        return s;
    }
}

std::string random_key(Rng& r, std::set<std::string>& used)
{
    for (;;) {
        std::string k = "K";
        const int len = 1 + r.pick(7);
        const char tail[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        while (static_cast<int>(k.size()) < len + 1)
            k += tail[r.pick(static_cast<int>(sizeof tail) - 1)];
        if (used.insert(k).second)
            return k;
    }
}

std::string trim(const std::string& s, bool leading)
{
    size_t b = 0, e = s.size();
    while (leading && b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

}  // namespace

const char* rt_ext(RtFmt f)
{
    static const char* const ext[] = {".tab", ".tab", ".txt", ".fits"};
    return ext[f];
}

const char* rt_fmt_name(RtFmt f)
{
    static const char* const name[] = {"row-ordered", "column-ordered", "text", "FITS"};
    return name[f];
}

RtTable rt_generate(uint64_t seed, int index)
{
    Rng r;
    r.g.seed(seed * 0x9E3779B97F4A7C15ULL + static_cast<uint64_t>(index) * 0xBF58476D1CE4E5B9ULL + 1);
    RtTable t;
    t.seed = seed;
    t.index = index;
    t.nrows = r.chance(0.05) ? 0 : 1 + r.pick(12);
    t.arrays = r.chance(0.25);
    const bool nonfinite = r.chance(0.3);
    const bool odd8 = r.chance(0.25);
    const bool cnames = r.chance(0.3);
    const int ncols = 1 + r.pick(8);
    std::set<std::string> used;
    const int widths[] = {1, 2, 3, 5, 8, 12, 17, 40, 68, 200};
    const int scalars[] = {DTYPE_BOOL, DTYPE_SHORT, DTYPE_INT, DTYPE_REAL, DTYPE_DOUBLE};
    for (int c = 1; c <= ncols; ++c) {
        RtCol col;
        col.name = random_name(r, cnames, c, used);
        if (!cnames && r.chance(0.5)) {
            const char* const units[] = {"Jy", "km/s", "deg", "counts", "erg s-1"};
            col.units = units[r.pick(5)];
        }
        col.dtype = r.chance(0.35) ? -widths[r.pick(10)] : scalars[r.pick(5)];
        col.nelem = t.arrays && r.chance(0.5) ? 2 + r.pick(3) : 1;
        for (int row = 0; row < t.nrows; ++row) {
            const bool undef = r.chance(0.1);
            col.undef.push_back(undef);
            std::vector<RtVal> cell;
            for (int e = 0; e < col.nelem; ++e) {
                RtVal v = random_value(r, col.dtype, nonfinite, odd8);
                if (undef) {
                    v = RtVal{};
                    v.null = true;
                } else if (col.dtype != DTYPE_BOOL && r.chance(0.1)) {
                    v = RtVal{};
                    v.null = true;
                }
                cell.push_back(v);
            }
            col.cells.push_back(cell);
        }
        t.cols.push_back(col);
    }
    if (!cnames && r.chance(0.08)) {
        t.longnames = true;
        const std::string stem = "wavelength_calibrated_flux";
        t.cols[0].name = stem;
        if (t.cols.size() > 1)
            t.cols[1].name = stem + "_err";
    }
    std::set<std::string> keys;
    const int npar = r.pick(9);
    const char kinds[] = {'b', 'i', 'r', 'd', 't'};
    for (int n = 0; n < npar; ++n) {
        RtPar p;
        p.key = random_key(r, keys);
        p.kind = kinds[r.pick(5)];
        switch (p.kind) {
        case 'b': p.v = number(r.pick(2)); break;
        case 'i': p.v = random_value(r, DTYPE_INT, false, false); break;
        case 'r': p.v = random_value(r, DTYPE_REAL, nonfinite, false); break;
        case 'd': p.v = random_value(r, DTYPE_DOUBLE, nonfinite, false); break;
        default: p.v.s = random_text(r, 60, odd8); break;
        }
        if (p.kind != 't' && p.kind != 'b' && r.chance(0.05)) {
            p.v = RtVal{};
            p.v.null = true;
        }
        t.pars.push_back(p);
    }
    const int ncomm = r.pick(4);
    for (int n = 0; n < ncomm; ++n) {
        RtPar p;
        p.kind = r.chance(0.5) ? 'H' : 'C';
        p.key = p.kind == 'H' ? "HISTORY" : "COMMENT";
        p.v.s = r.chance(0.1) ? "" : random_text(r, 60, odd8);
        t.pars.push_back(p);
    }
    return t;
}

bool rt_fits_unprintable(const std::string& s)
{
    for (unsigned char ch : s)
        if (ch < 0x20 || ch > 0x7e)
            return true;
    return false;
}

namespace {

bool fits_cannot_hold(const RtTable& t)
{
    for (const RtCol& c : t.cols)
        if (c.dtype < 0)
            for (const auto& cell : c.cells)
                for (const RtVal& v : cell) {
                    const std::string kept = v.s.substr(0, std::min(v.s.size(), static_cast<size_t>(-c.dtype)));
                    if (!v.null && rt_fits_unprintable(kept))
                        return true;
                }
    for (const RtPar& p : t.pars) {
        if ((p.kind == 't' || p.kind == 'H' || p.kind == 'C') && rt_fits_unprintable(p.v.s))
            return true;
        // A header card has no way to write an infinity, a NaN or a null,
        // and a copy of a binary or text table gives nulls for the values
        // its records cannot read back (beyond the int bound of a double, or
        // a double whose 16 digits overflow).
        if ((p.kind == 'r' || p.kind == 'd' || p.kind == 'i') && (p.v.null || !std::isfinite(p.v.d)))
            return true;
        if ((p.kind == 'i' && std::fabs(p.v.d) > 2147483647.0) ||
            (p.kind == 'd' && std::fabs(p.v.d) > 1.797693134862315e308))
            return true;
        // An empty commentary card says nothing; FITS has no empty entry.
        if ((p.kind == 'H' || p.kind == 'C') && p.v.s.empty())
            return true;
    }
    return false;
}

// A keyword line is one line of text: no control characters.
bool text_cannot_hold(const RtTable& t)
{
    for (const RtPar& p : t.pars)
        for (unsigned char ch : p.v.s)
            if (ch < 0x20 || ch == 0x7f || (ch >= 0x80 && ch < 0xa0))
                return true;
    return false;
}

}  // namespace

bool rt_refuses(RtFmt f, const RtTable& t)
{
    // Names longer than 20 characters: a format keeps them whole, a binary
    // one cuts them to 20 (rt_keep_name), or it says no; two that become
    // one when cut must be refused.
    if (t.longnames)
        return true;
    switch (f) {
    case RT_ROW: return false;
    case RT_COL: return t.arrays;
    case RT_TEXT: return t.arrays || text_cannot_hold(t);
    default: return fits_cannot_hold(t);
    }
}

std::string rt_keep_name(RtFmt f, const std::string& name)
{
    // A binary column record holds 20 characters of a name.
    constexpr size_t kRecordName = 20;
    if ((f == RT_ROW || f == RT_COL) && name.size() > kRecordName)
        return name.substr(0, kRecordName);
    return name;
}

int rt_held_dtype(RtFmt f, int dtype)
{
    if (f != RT_TEXT)
        return dtype;
    switch (dtype) {
    case DTYPE_REAL: return DTYPE_DOUBLE;
    case DTYPE_SHORT: return DTYPE_INT;
    case DTYPE_BOOL: return -8;
    default: return dtype;
    }
}

RtVal rt_keep(RtFmt f, const RtCol& c, const RtVal& v)
{
    RtVal k = v;
    if (c.dtype < 0) {
        k.null = false;
        if (v.null)
            k.s.clear();
        if (k.s.size() > static_cast<size_t>(-c.dtype))
            k.s.resize(static_cast<size_t>(-c.dtype));
        // Trailing blanks of a FITS string are not significant.
        if (f == RT_FITS)
            k.s = trim(k.s, false);
        return k;
    }
    if (c.dtype == DTYPE_BOOL) {
        if (k.null)
            k = number(0);
        return k;
    }
    if (k.null)
        return k;
    if ((c.dtype == DTYPE_REAL || c.dtype == DTYPE_DOUBLE) && std::isnan(k.d)) {
        k.null = true;  // every format reads a NaN as null
        return k;
    }
    // A text table writes every number so that it reads back exactly.
    return k;
}

RtVal rt_read_conv(RtFmt f, int held, const RtCol& c, const RtVal& v)
{
    RtVal k = v;
    // CFITSIO converts a held int or double without a bound, but a FITS
    // table reads an infinity from a column not stored as reals as the real
    // null (beyond the real range, the bound the library sets for a double read as a real);
    // a text table reads a held double as a real as it is, infinities too.
    if (!k.null && f == RT_FITS && held == DTYPE_DOUBLE && c.dtype == DTYPE_REAL && std::isinf(k.d))
        k.null = true;
    if (k.null || held == c.dtype || f == RT_FITS)
        return k;
    // The library's rules: a short read from an int beyond 32767 is null
    // (in every format that converts), a real read from a double in a
    // binary table beyond 9.9e36 (or not finite) too.
    if (c.dtype == DTYPE_SHORT && std::fabs(k.d) > 32767)
        k.null = true;
    if (f != RT_TEXT && c.dtype == DTYPE_REAL && (!std::isfinite(k.d) || std::fabs(k.d) > 9.9e36))
        k.null = true;
    return k;
}

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The value an add of a text keeps in a binary or text table (tbhanp): a
// text that begins, after blanks, with a quoted string holding more than
// blanks and quotes, closed and followed by a blank or nothing,
// is that string (a doubled quote inside standing for one) and the rest its
// comment; any other text is the value whole.
std::string added_text(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && is_blank(s[i]))
        ++i;
    if (i >= s.size() || (s[i] != '\'' && s[i] != '"'))
        return s;
    const char q = s[i];
    std::string v;
    bool closed = false, content = false;
    for (++i; i < s.size(); ++i) {
        if (s[i] != q) {
            v += s[i];
            content = content || !(is_blank(s[i]) || s[i] == '\'' || s[i] == '"');
        } else if (i + 1 < s.size() && s[i + 1] == q) {
            v += q;
            ++i;
        } else {
            closed = true;
            ++i;
            break;
        }
    }
    if (!closed || !content || (i < s.size() && !is_blank(s[i])))
        return s;
    return v;
}

}  // namespace

RtVal rt_keep_par(RtFmt f, const RtPar& p, bool added)
{
    RtVal k = p.v;
    const bool card = f == RT_FITS;
    // A NaN is the null of every number the library holds (tbconv.h), a
    // header number too; FITS refuses it.
    if ((p.kind == 'r' || p.kind == 'd') && !k.null && std::isnan(k.d)) {
        k.null = true;
        return k;
    }
    if (p.kind == 't' && added && !card)
        k.s = added_text(k.s);
    switch (p.kind) {
    case 'i':
        // A binary record or text line is read back through a double, whose
        // int bound makes INT_MIN null (the implementer's choice); a copy
        // carries that null on. A FITS card holds it.
        if (!card && !k.null && std::fabs(k.d) > 2147483647.0)
            k.null = true;
        break;
    case 'r':
        // Every format writes the digits that read back as the same real.
        if (!k.null && std::isfinite(k.d))
            k.d = static_cast<float>(k.d);
        break;
    case 'd':
        // And the digits that read back as the same double, up to DBL_MAX.
        break;
    case 't':
    case 'H':
    case 'C':
        k.s = trim(k.s, !card || p.kind != 't');
        break;
    default:
        break;
    }
    return k;
}

RtVal rt_read_par(const RtPar& p, const RtVal& v)
{
    RtVal k = v;
    if (k.null)
        return k;
    if (p.kind == 'i' && std::fabs(k.d) > 2147483647.0)
        k.null = true;
    // An infinite real or double reads back as itself (FITS refuses it).
    return k;
}

std::string rt_type_name(int dtype)
{
    switch (dtype) {
    case DTYPE_BOOL: return "bool";
    case DTYPE_SHORT: return "short";
    case DTYPE_INT: return "int";
    case DTYPE_REAL: return "real";
    case DTYPE_DOUBLE: return "double";
    default: return dtype < 0 ? "ch*" + std::to_string(-dtype) : "type " + std::to_string(dtype);
    }
}

std::string rt_show(int dtype, const RtVal& v)
{
    if (v.null)
        return "null";
    if (dtype < 0) {
        std::string out = "\"";
        for (unsigned char ch : v.s) {
            if (ch < 0x20 || ch > 0x7e || ch == '"' || ch == '\\') {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\x%02x", ch);
                out += esc;
            } else {
                out += static_cast<char>(ch);
            }
        }
        return out + "\"";
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v.d);
    return buf;
}
