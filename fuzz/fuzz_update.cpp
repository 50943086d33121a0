#include "fuzz/fuzz_update.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/plix/plix_error.h"
#include "lib/tbtables/tbcodes.h"

namespace {

// Bounds of the pass: a larger table is only read (fz_read_table).
constexpr int kRows = 24;
constexpr int kCols = 24;
constexpr int kElems = 8;
constexpr int kPars = 200;
constexpr int kText = 1100;
// Rows the script may append after the last one.
constexpr int kMoreRows = 6;
// Columns of one type in a row put.
constexpr int kRowCols = 8;

bool failed()
{
    return c_iraferr() != 0;
}

template <typename T>
std::string bytes_of(T v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

bool is_text(int type)
{
    return type < 0 || (type != DTYPE_DOUBLE && type != DTYPE_REAL && type != DTYPE_INT && type != DTYPE_SHORT &&
                        type != DTYPE_BOOL);
}

int text_width(int type)
{
    return type < 0 ? std::min(-type, kText - 1) : kText - 1;
}

// A cell's elements as the getters of the column's own type return them.
std::vector<std::string> read_elements(IRAFPointer tp, IRAFPointer cp, int type, int nelem, int row)
{
    std::vector<std::string> out;
    if (nelem == 1) {
        switch (type) {
        case DTYPE_DOUBLE: { double v = 0; c_tbegtd(tp, cp, row, &v); out.push_back(bytes_of(v)); break; }
        case DTYPE_REAL: { float v = 0; c_tbegtr(tp, cp, row, &v); out.push_back(bytes_of(v)); break; }
        case DTYPE_INT: { int v = 0; c_tbegti(tp, cp, row, &v); out.push_back(bytes_of(v)); break; }
        case DTYPE_SHORT: { short v = 0; c_tbegts(tp, cp, row, &v); out.push_back(bytes_of(v)); break; }
        case DTYPE_BOOL: { Bool v = 0; c_tbegtb(tp, cp, row, &v); out.push_back(v ? "T" : "F"); break; }
        default: {
            char buf[kText] = "";
            c_tbegtt(tp, cp, row, buf, text_width(type));
            out.emplace_back(buf);
        }
        }
        return out;
    }
    const size_t n = static_cast<size_t>(nelem);
    switch (type) {
    case DTYPE_DOUBLE: { std::vector<double> v(n); c_tbagtd(tp, cp, row, v.data(), 1, nelem); for (double x : v) out.push_back(bytes_of(x)); break; }
    case DTYPE_REAL: { std::vector<float> v(n); c_tbagtr(tp, cp, row, v.data(), 1, nelem); for (float x : v) out.push_back(bytes_of(x)); break; }
    case DTYPE_INT: { std::vector<int> v(n); c_tbagti(tp, cp, row, v.data(), 1, nelem); for (int x : v) out.push_back(bytes_of(x)); break; }
    case DTYPE_SHORT: { std::vector<short> v(n); c_tbagts(tp, cp, row, v.data(), 1, nelem); for (short x : v) out.push_back(bytes_of(x)); break; }
    case DTYPE_BOOL: { std::vector<Bool> v(n); c_tbagtb(tp, cp, row, v.data(), 1, nelem); for (Bool x : v) out.push_back(x ? "T" : "F"); break; }
    default: {
        std::vector<std::vector<char>> store(n, std::vector<char>(kText, 0));
        std::vector<char*> ptrs;
        for (auto& s : store)
            ptrs.push_back(s.data());
        c_tbagtt(tp, cp, row, ptrs.data(), text_width(type), 1, nelem);
        for (auto& s : store)
            out.emplace_back(s.data());
    }
    }
    return out;
}

// A plain text table keeps no types or formats: they follow the values it
// holds. Its numbers are compared as doubles, its other cells as the text
// they read as, without the blanks a format pads them with.
bool plain_text(const FzTable& t)
{
    return t.subtype == TSUB_TEXT_PLAIN;
}

std::vector<std::string> read_cell(IRAFPointer tp, IRAFPointer cp, const FzTable& t, const FzColumn& col, int row)
{
    if (!plain_text(t))
        return read_elements(tp, cp, col.type, col.nelem, row);
    const bool number = col.type >= DTYPE_SHORT && col.type <= DTYPE_DOUBLE;
    auto out = read_elements(tp, cp, number ? DTYPE_DOUBLE : -(kText - 1), col.nelem, row);
    if (number)
        return out;
    for (auto& v : out) {
        const size_t a = v.find_first_not_of(' ');
        v = a == std::string::npos ? std::string() : v.substr(a, v.find_last_not_of(' ') - a + 1);
    }
    return out;
}

// The same scalar cell through the row getter of its type.
std::string read_by_row(IRAFPointer tp, IRAFPointer cp, int type, int row, Bool& null)
{
    null = 0;
    switch (type) {
    case DTYPE_DOUBLE: { double v = 0; c_tbrgtd(tp, &cp, &v, &null, 1, row); return bytes_of(v); }
    case DTYPE_REAL: { float v = 0; c_tbrgtr(tp, &cp, &v, &null, 1, row); return bytes_of(v); }
    case DTYPE_INT: { int v = 0; c_tbrgti(tp, &cp, &v, &null, 1, row); return bytes_of(v); }
    case DTYPE_SHORT: { short v = 0; c_tbrgts(tp, &cp, &v, &null, 1, row); return bytes_of(v); }
    case DTYPE_BOOL: { Bool v = 0; c_tbrgtb(tp, &cp, &v, &null, 1, row); return v ? "T" : "F"; }
    default: {
        std::vector<char> buf(kText, 0);
        char* p = buf.data();
        c_tbrgtt(tp, &cp, &p, &null, text_width(type), 1, row);
        return buf.data();
    }
    }
}

std::string show(const std::optional<std::string>& v)
{
    if (!v)
        return "(unknown)";
    std::string out;
    char hex[4];
    for (unsigned char c : *v) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\%02x", c);
            out += hex;
        }
    }
    return out;
}

bool read_column(IRAFPointer tp, int c, FzColumn& col)
{
    const IRAFPointer cp = c_tbcnum(tp, c);
    if (cp == 0 || failed())
        return false;
    int colnum = 0, lenfmt = 0;
    char name[kText] = "", units[kText] = "", fmt[kText] = "";
    c_tbcinf(cp, &colnum, name, units, fmt, &col.type, &col.nelem, &lenfmt);
    col.name = name;
    col.units = units;
    col.fmt = fmt;
    return !failed() && col.nelem >= 1 && col.nelem <= kElems;
}

void grow_rows(FzTable& t, int nrows)
{
    if (nrows <= t.nrows)
        return;
    t.nrows = nrows;
    for (auto& col : t.cols)
        col.cells.resize(static_cast<size_t>(nrows),
                         FzCell{std::vector<std::optional<std::string>>(static_cast<size_t>(col.nelem)), false});
}

// Values drawn from the script. In a FITS table a column may be scaled, so
// only small integers are written there exactly; a real written there is
// held to what the table reads back at once.
struct Value {
    double d = 0;
    int i = 0;
    std::string s;
};

Value draw(FzScript& s, int type, bool fits)
{
    Value v;
    const int wide = static_cast<short>((s.byte() << 8) | s.byte());
    v.i = fits ? static_cast<int>(s.byte() % 101) : wide;
    if (type == DTYPE_SHORT && !fits)
        v.i = static_cast<short>(wide);
    if (type == DTYPE_BOOL)
        v.i = v.i & 1;
    v.d = fits ? v.i : wide / 8.0;
    // Values a real cannot hold, at times: a double must keep them whole.
    if (!fits && (wide & 3) == 1)
        v.d = wide / 3.0;
    if (type == DTYPE_DOUBLE && !fits && (wide & 0xff) == 7)
        v.d = 1.25e300;
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-._";
    const int len = s.pick(std::min(text_width(type), 40) + 1);
    // A letter first: a text table must not take the string for a number.
    for (int k = 0; k < len; ++k)
        v.s += kChars[s.pick(k == 0 ? 52 : static_cast<int>(sizeof kChars) - 1)];
    return v;
}

std::string expected(const Value& v, int type)
{
    switch (type) {
    case DTYPE_DOUBLE: return bytes_of(v.d);
    case DTYPE_REAL: return bytes_of(static_cast<float>(v.d));
    case DTYPE_INT: return bytes_of(v.i);
    case DTYPE_SHORT: return bytes_of(static_cast<short>(v.i));
    case DTYPE_BOOL: return v.i ? "T" : "F";
    default: return v.s;
    }
}

void put_element(IRAFPointer tp, IRAFPointer cp, int type, int row, const Value& v)
{
    switch (type) {
    case DTYPE_DOUBLE: c_tbeptd(tp, cp, row, v.d); break;
    case DTYPE_REAL: c_tbeptr(tp, cp, row, static_cast<float>(v.d)); break;
    case DTYPE_INT: c_tbepti(tp, cp, row, v.i); break;
    case DTYPE_SHORT: c_tbepts(tp, cp, row, static_cast<short>(v.i)); break;
    case DTYPE_BOOL: c_tbeptb(tp, cp, row, v.i); break;
    default: c_tbeptt(tp, cp, row, v.s.c_str());
    }
}

// The values of one put in each type the entry points take.
struct Buffers {
    std::vector<double> d;
    std::vector<float> r;
    std::vector<int> i;
    std::vector<short> sh;
    std::vector<std::string> s;
    std::vector<char*> ptrs;  // into s, for the text puts
    int lenstr = 0;           // the longest text
    explicit Buffers(const std::vector<Value>& vs)
    {
        for (const auto& v : vs) {
            d.push_back(v.d);
            r.push_back(static_cast<float>(v.d));
            i.push_back(v.i);
            sh.push_back(static_cast<short>(v.i));
            s.push_back(v.s);
            lenstr = std::max(lenstr, static_cast<int>(v.s.size()));
        }
        for (auto& x : s)
            ptrs.push_back(x.data());
    }
};

void put_array(IRAFPointer tp, IRAFPointer cp, int type, int row, const std::vector<Value>& vs, int first)
{
    const int n = static_cast<int>(vs.size());
    Buffers b(vs);
    auto& [d, r, i, sh, s, ptrs, lenstr] = b;
    switch (type) {
    case DTYPE_DOUBLE: c_tbaptd(tp, cp, row, d.data(), first, n); break;
    case DTYPE_REAL: c_tbaptr(tp, cp, row, r.data(), first, n); break;
    case DTYPE_INT: c_tbapti(tp, cp, row, i.data(), first, n); break;
    case DTYPE_SHORT: c_tbapts(tp, cp, row, sh.data(), first, n); break;
    case DTYPE_BOOL: c_tbaptb(tp, cp, row, i.data(), first, n); break;
    default: {
        c_tbaptt(tp, cp, row, ptrs.data(), text_width(type), first, n);
    }
    }
}

void put_row(IRAFPointer tp, const std::vector<IRAFPointer>& cps, int type, int row, const std::vector<Value>& vs)
{
    const int n = static_cast<int>(cps.size());
    Buffers b(vs);
    auto& [d, r, i, sh, s, ptrs, lenstr] = b;
    switch (type) {
    case DTYPE_DOUBLE: c_tbrptd(tp, cps.data(), d.data(), n, row); break;
    case DTYPE_REAL: c_tbrptr(tp, cps.data(), r.data(), n, row); break;
    case DTYPE_INT: c_tbrpti(tp, cps.data(), i.data(), n, row); break;
    case DTYPE_SHORT: c_tbrpts(tp, cps.data(), sh.data(), n, row); break;
    case DTYPE_BOOL: c_tbrptb(tp, cps.data(), i.data(), n, row); break;
    default: {
        c_tbrptt(tp, cps.data(), ptrs.data(), lenstr, n, row);
    }
    }
}

void put_column(IRAFPointer tp, IRAFPointer cp, int type, int first, const std::vector<Value>& vs)
{
    const int last = first + static_cast<int>(vs.size()) - 1;
    Buffers b(vs);
    auto& [d, r, i, sh, s, ptrs, lenstr] = b;
    switch (type) {
    case DTYPE_DOUBLE: c_tbcptd(tp, cp, d.data(), first, last); break;
    case DTYPE_REAL: c_tbcptr(tp, cp, r.data(), first, last); break;
    case DTYPE_INT: c_tbcpti(tp, cp, i.data(), first, last); break;
    case DTYPE_SHORT: c_tbcpts(tp, cp, sh.data(), first, last); break;
    case DTYPE_BOOL: c_tbcptb(tp, cp, i.data(), first, last); break;
    default: {
        c_tbcptt(tp, cp, ptrs.data(), lenstr, first, last);
    }
    }
}

// The cells a change wrote: (column, row, element), and what each holds.
struct Written {
    int col, row, el;
    Value v;
};

// Sets the model's cells to what the change wrote, or to unknown when the
// library refused it (part of it may have landed). In a FITS table a real
// or double is taken as the table reads it back at once (the column may be
// scaled); every other value must read back as written.
void record(IRAFPointer tp, FzTable& t, const std::vector<Written>& w, bool refused)
{
    const bool fits = t.subtype == TSUB_FITS_ASCII || t.subtype == TSUB_FITS_BINTABLE;
    // A refused change past the last row may or may not have added rows:
    // the table's own count says which (new rows' cells are unknown).
    if (refused) {
        const int now = c_tbpsta(tp, TPAR_NROWS);
        if (!failed())
            grow_rows(t, std::min(now, kRows + kMoreRows));
    }
    for (const auto& x : w) {
        if (refused && x.row > t.nrows)
            continue;
        grow_rows(t, x.row);
        FzColumn& col = t.cols[static_cast<size_t>(x.col)];
        FzCell& cell = col.cells[static_cast<size_t>(x.row - 1)];
        cell.null = false;
        auto& slot = cell.el[static_cast<size_t>(x.el - 1)];
        if (refused) {
            slot.reset();
            continue;
        }
        if ((fits && (col.type == DTYPE_DOUBLE || col.type == DTYPE_REAL || t.subtype == TSUB_FITS_ASCII)) ||
            plain_text(t)) {
            const IRAFPointer cp = c_tbcnum(tp, x.col + 1);
            const auto now = read_cell(tp, cp, t, col, x.row);
            if (failed() || now.size() != cell.el.size())
                slot.reset();
            else
                slot = now[static_cast<size_t>(x.el - 1)];
            continue;
        }
        slot = expected(x.v, col.type);
    }
}

int row_for_put(FzScript& s, const FzTable& t)
{
    return 1 + s.pick(std::min(t.nrows, kRows) + kMoreRows);
}

// FITS keywords that describe the table's shape and columns: a row or a
// column added changes them, and the column checks cover them.
bool structural(const FzTable& t, const std::string& key)
{
    // A primary header's NEXTEND follows the extensions appended after it.
    if (t.subtype == TSUB_FITS_IMAGE_HDU)
        return key == "NEXTEND";
    if (t.subtype != TSUB_FITS_ASCII && t.subtype != TSUB_FITS_BINTABLE)
        return false;
    // EXTNAME too: a copy names its extension when the original had no name.
    static const char* const kRoots[] = {"NAXIS", "TFIELDS", "PCOUNT", "GCOUNT", "THEAP", "TTYPE", "TFORM",
                                         "TUNIT", "TDISP", "TSCAL", "TZERO", "TNULL", "TBCOL", "TDIM", "EXTNAME"};
    for (const char* root : kRoots) {
        const size_t n = std::strlen(root);
        if (key.compare(0, n, root) == 0 &&
            key.find_first_not_of("0123456789", n) == std::string::npos)
            return true;
    }
    return false;
}

bool has_key(const FzTable& t, const std::string& key)
{
    for (const auto& p : t.pars)
        if (p.key == key)
            return true;
    for (const auto& p : t.added)
        if (p.key == key)
            return true;
    return false;
}

const int kTypes[] = {DTYPE_DOUBLE, DTYPE_REAL, DTYPE_INT, DTYPE_SHORT, DTYPE_BOOL, -12, -1};

void add_column(IRAFPointer tp, FzTable& t, FzScript& s)
{
    if (static_cast<int>(t.cols.size()) >= kCols)
        return;
    int type = kTypes[s.pick(static_cast<int>(std::size(kTypes)))];
    if (type == -1)
        type = -(1 + s.pick(80));
    const int nelem = s.pick(4) == 0 ? 1 + s.pick(3) : 1;
    const std::string name = "fzcol" + std::to_string(t.cols.size() + 1);
    for (const auto& c : t.cols)
        if (c.name == name)
            return;
    IRAFPointer cp = 0;
    c_tbcdef1(tp, &cp, name.c_str(), "u", "", type, nelem);
    FzColumn col;
    if (failed() || cp == 0 || !read_column(tp, static_cast<int>(t.cols.size()) + 1, col)) {
        t.loose = true;
        return;
    }
    col.fmt_known = t.subtype != TSUB_FITS_ASCII && t.subtype != TSUB_FITS_BINTABLE;
    col.cells.assign(static_cast<size_t>(t.nrows),
                     FzCell{std::vector<std::optional<std::string>>(static_cast<size_t>(col.nelem)), false});
    t.cols.push_back(col);
}

void add_param(IRAFPointer tp, FzTable& t, FzScript& s)
{
    FzNewPar p;
    p.key = "FZK" + std::to_string(t.added.size() + 1);
    if (has_key(t, p.key) || static_cast<int>(t.pars.size() + t.added.size()) >= kPars)
        return;
    const int kind = s.pick(4);
    const Value v = draw(s, kind == 0 ? DTYPE_INT : kind == 1 ? DTYPE_DOUBLE : kind == 2 ? DTYPE_BOOL : -40, false);
    switch (kind) {
    case 0: p.dtype = DTYPE_INT; p.number = v.i; c_tbhadi(tp, p.key.c_str(), v.i); break;
    case 1: p.dtype = DTYPE_DOUBLE; p.number = v.d; c_tbhadd(tp, p.key.c_str(), v.d); break;
    case 2: p.dtype = DTYPE_BOOL; p.number = v.i; c_tbhadb(tp, p.key.c_str(), v.i); break;
    default: p.dtype = -1; p.text = v.s.empty() ? "x" : v.s; c_tbhadt(tp, p.key.c_str(), p.text.c_str());
    }
    if (failed()) {
        t.loose = true;
        return;
    }
    t.added.push_back(p);
}

void check_param(IRAFPointer tp, const FzNewPar& p, const char* what, const std::string& name)
{
    if (p.dtype < 0) {
        char text[kText] = "";
        c_tbhgtt(tp, p.key.c_str(), text, kText - 1);
        if (failed() || p.text != text)
            fz_finding("%s: %s: header parameter %s reads back \"%s\", written \"%s\" (%s)", what, name.c_str(),
                       p.key.c_str(), text, p.text.c_str(), c_iraferrmsg());
        return;
    }
    const double got = p.dtype == DTYPE_BOOL ? (c_tbhgtb(tp, p.key.c_str()) ? 1 : 0)
                       : p.dtype == DTYPE_INT ? c_tbhgti(tp, p.key.c_str())
                                              : c_tbhgtd(tp, p.key.c_str());
    // A double parameter is written with 16 significant digits (FITS: 15).
    const double slack = p.dtype == DTYPE_DOUBLE ? std::fabs(p.number) * 1e-14 : 0.0;
    if (failed() || !(std::fabs(got - p.number) <= slack))
        fz_finding("%s: %s: header parameter %s reads back %.17g, written %.17g (%s)", what, name.c_str(),
                   p.key.c_str(), got, p.number, c_iraferrmsg());
}

}  // namespace

void fz_finding(const char* fmt, ...)
{
    std::fputs("fuzz finding: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    __builtin_trap();
}

bool fz_snapshot(const std::string& name, FzTable& t)
{
    t = FzTable{};
    const IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_READ, 0);
    if (failed() || tp == 0)
        return false;
    bool ok = true;
    t.nrows = c_tbpsta(tp, TPAR_NROWS);
    t.subtype = c_tbpsta(tp, TPAR_SUBTYPE);
    const int ncols = c_tbpsta(tp, TPAR_NCOLS);
    const int npar = c_tbpsta(tp, TPAR_NPARAMS);
    if (failed() || t.nrows < 0 || t.nrows > kRows || ncols < 0 || ncols > kCols || npar < 0 || npar > kPars)
        ok = false;
    for (int c = 1; ok && c <= ncols; ++c) {
        FzColumn col;
        if (!read_column(tp, c, col)) {
            ok = false;
            break;
        }
        const IRAFPointer cp = c_tbcnum(tp, c);
        // Each read's error is looked at before the next call clears it.
        for (int r = 1; ok && r <= t.nrows; ++r) {
            FzCell cell;
            for (auto& e : read_cell(tp, cp, t, col, r))
                cell.el.emplace_back(std::move(e));
            ok = !failed();
            col.cells.push_back(std::move(cell));
        }
        if (!ok)
            break;
        t.cols.push_back(std::move(col));
        ok = !failed();
    }
    for (int n = 1; ok && n <= npar; ++n) {
        char keyword[kText] = "", value[kText] = "";
        FzPar p;
        c_tbhgnp(tp, n, keyword, &p.dtype, value);
        p.key = keyword;
        p.value = value;
        if (!structural(t, p.key))
            t.pars.push_back(p);
        ok = !failed();
    }
    c_tbtclo(tp);
    return ok && !failed();
}

void fz_change(IRAFPointer tp, FzTable& t, FzScript& s, int max_ops)
{
    const bool fits = t.subtype == TSUB_FITS_ASCII || t.subtype == TSUB_FITS_BINTABLE;
    for (int op = 0; op < max_ops && !s.done(); ++op) {
        const int kind = s.pick(8);
        const int ncols = static_cast<int>(t.cols.size());
        if (std::getenv("FZ_TRACE") != nullptr && (kind == 5 || kind == 6))
            std::fprintf(stderr, "change %d: %s added\n", kind, kind == 5 ? "a column" : "a header parameter");
        if (kind == 5) {
            add_column(tp, t, s);
            continue;
        }
        if (kind == 6) {
            add_param(tp, t, s);
            continue;
        }
        if (ncols == 0)
            continue;
        const int c = s.pick(ncols);
        const FzColumn& col = t.cols[static_cast<size_t>(c)];
        if (std::getenv("FZ_TRACE") != nullptr)
            std::fprintf(stderr, "change %d on column %s (type %d[%d]) of %d rows\n", kind, col.name.c_str(),
                         col.type, col.nelem, t.nrows);
        const IRAFPointer cp = c_tbcnum(tp, c + 1);
        if (cp == 0 || failed())
            return;
        std::vector<Written> w;
        if (kind == 0 || kind == 7) {
            // One cell, or a run of elements of an array cell.
            const int row = row_for_put(s, t);
            if (col.nelem == 1) {
                const Value v = draw(s, col.type, fits);
                put_element(tp, cp, col.type, row, v);
                w.push_back({c, row, 1, v});
            } else {
                const int first = 1 + s.pick(col.nelem);
                const int n = 1 + s.pick(col.nelem - first + 1);
                std::vector<Value> vs;
                for (int k = 0; k < n; ++k) {
                    vs.push_back(draw(s, col.type, fits));
                    w.push_back({c, row, first + k, vs.back()});
                }
                put_array(tp, cp, col.type, row, vs, first);
            }
        } else if (kind == 1) {
            // A row put over every scalar column of this one's type.
            if (col.nelem != 1)
                continue;
            const int row = row_for_put(s, t);
            std::vector<IRAFPointer> cps;
            std::vector<Value> vs;
            for (int k = 0; k < ncols && static_cast<int>(cps.size()) < kRowCols; ++k) {
                const FzColumn& other = t.cols[static_cast<size_t>(k)];
                if (other.nelem != 1 || (other.type != col.type && !(is_text(col.type) && is_text(other.type))))
                    continue;
                cps.push_back(c_tbcnum(tp, k + 1));
                vs.push_back(draw(s, other.type, fits));
                w.push_back({k, row, 1, vs.back()});
            }
            // A string row put writes every column at the shortest width.
            if (is_text(col.type)) {
                int width = kText - 1;
                for (const auto& x : w)
                    width = std::min(width, text_width(t.cols[static_cast<size_t>(x.col)].type));
                for (auto& x : w)
                    x.v.s.resize(std::min(x.v.s.size(), static_cast<size_t>(width)));
                for (size_t k = 0; k < vs.size(); ++k)
                    vs[k] = w[k].v;
            }
            put_row(tp, cps, col.type, row, vs);
        } else if (kind == 2) {
            // A run of rows of one column, past the last row at times.
            if (col.nelem != 1)
                continue;
            const int first = 1 + s.pick(std::min(t.nrows, kRows) + 1);
            const int n = 1 + s.pick(kMoreRows);
            std::vector<Value> vs;
            for (int k = 0; k < n; ++k) {
                vs.push_back(draw(s, col.type, fits));
                w.push_back({c, first + k, 1, vs.back()});
            }
            put_column(tp, cp, col.type, first, vs);
        } else if (kind == 3 || kind == 4) {
            if (t.nrows == 0)
                continue;
            const int row = 1 + s.pick(t.nrows);
            c_tbrudf(tp, &cp, 1, row);
            FzCell& cell = t.cols[static_cast<size_t>(c)].cells[static_cast<size_t>(row - 1)];
            for (auto& e : cell.el)
                e.reset();
            // Only a real or a double has a null every format keeps.
            cell.null = !failed() && col.nelem == 1 && (col.type == DTYPE_DOUBLE || col.type == DTYPE_REAL);
            continue;
        }
        record(tp, t, w, failed());
    }
}

void fz_check(const std::string& name, const FzTable& t, const char* what)
{
    const IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_READ, 0);
    if (failed() || tp == 0)
        fz_finding("%s: %s does not open again: %s", what, name.c_str(), c_iraferrmsg());
    const int nrows = c_tbpsta(tp, TPAR_NROWS);
    const int ncols = c_tbpsta(tp, TPAR_NCOLS);
    if (nrows < t.nrows)
        fz_finding("%s: %s has %d rows, %d expected", what, name.c_str(), nrows, t.nrows);
    if (ncols < static_cast<int>(t.cols.size()) || (!t.loose && ncols != static_cast<int>(t.cols.size())))
        fz_finding("%s: %s has %d columns, %zu expected", what, name.c_str(), ncols, t.cols.size());
    for (size_t c = 0; c < t.cols.size(); ++c) {
        const FzColumn& want = t.cols[c];
        FzColumn got;
        // A plain text table keeps no formats: they follow the widest value.
        const bool fmt_kept = !plain_text(t) && want.fmt_known;
        if (!read_column(tp, static_cast<int>(c) + 1, got) || got.name != want.name || got.units != want.units ||
            (fmt_kept && got.fmt != want.fmt) || (!plain_text(t) && got.type != want.type) ||
            got.nelem != want.nelem)
            fz_finding("%s: %s column %zu is %s %s %s type %d[%d], was %s %s %s type %d[%d]", what, name.c_str(),
                       c + 1, got.name.c_str(), got.units.c_str(), got.fmt.c_str(), got.type, got.nelem,
                       want.name.c_str(), want.units.c_str(), want.fmt.c_str(), want.type, want.nelem);
        const IRAFPointer cp = c_tbcnum(tp, static_cast<int>(c) + 1);
        for (int r = 1; r <= t.nrows; ++r) {
            const FzCell& cell = want.cells[static_cast<size_t>(r - 1)];
            const auto els = read_cell(tp, cp, t, want, r);
            if (failed())
                fz_finding("%s: %s column %s row %d does not read: %s", what, name.c_str(), want.name.c_str(), r,
                           c_iraferrmsg());
            for (size_t e = 0; e < cell.el.size() && e < els.size(); ++e)
                if (cell.el[e] && *cell.el[e] != els[e])
                    fz_finding("%s: %s column %s row %d element %zu reads [%s], expected [%s]", what, name.c_str(),
                               want.name.c_str(), r, e + 1, show(els[e]).c_str(), show(cell.el[e]).c_str());
            if (want.nelem != 1 || plain_text(t))
                continue;
            Bool null = 0;
            const std::string by_row = read_by_row(tp, cp, want.type, r, null);
            if (by_row != els[0])
                fz_finding("%s: %s column %s row %d: the row getter reads [%s], the element getter [%s]", what,
                           name.c_str(), want.name.c_str(), r, show(by_row).c_str(), show(els[0]).c_str());
            if (cell.null && !null)
                fz_finding("%s: %s column %s row %d was set undefined and reads [%s]", what, name.c_str(),
                           want.name.c_str(), r, show(by_row).c_str());
        }
    }
    const int npar = c_tbpsta(tp, TPAR_NPARAMS);
    size_t k = 0;
    for (int n = 1; n <= npar && n <= 2 * kPars; ++n) {
        char keyword[kText] = "", value[kText] = "";
        int dtype = 0;
        c_tbhgnp(tp, n, keyword, &dtype, value);
        bool added = structural(t, keyword);
        for (const auto& p : t.added)
            added = added || p.key == keyword;
        if (added)
            continue;
        if (k >= t.pars.size()) {
            if (t.loose)
                continue;
            fz_finding("%s: %s has an unexpected header parameter %s = %s", what, name.c_str(), keyword, value);
        }
        const FzPar& p = t.pars[k++];
        if (p.key != keyword || p.dtype != dtype || p.value != value)
            fz_finding("%s: %s header parameter %d is %s = [%s] (type %d), was %s = [%s] (type %d)", what,
                       name.c_str(), n, keyword, value, dtype, p.key.c_str(), p.value.c_str(), p.dtype);
    }
    if (k != t.pars.size())
        fz_finding("%s: %s lost header parameters: %zu of %zu left", what, name.c_str(), k, t.pars.size());
    for (const auto& p : t.added)
        check_param(tp, p, what, name);
    c_tbtclo(tp);
    if (failed())
        fz_finding("%s: %s does not close: %s", what, name.c_str(), c_iraferrmsg());
}

void fz_update_file(const std::string& path, const std::string& copy_name, const std::string& moved_name,
                    FzScript& s)
{
    FzTable t;
    if (!fz_snapshot(path, t))
        return;
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_UPDATE, 0);
    if (failed() || tp == 0)
        return;
    fz_change(tp, t, s, 12);
    c_tbtclo(tp);
    if (failed())
        t.loose = true;  // what a failed close kept is checked below all the same
    fz_check(path, t, "after update");
    c_tbtcpy(path.c_str(), copy_name.c_str());
    if (failed())
        return;
    fz_check(copy_name, t, "copy");
    c_tbtren(copy_name.c_str(), moved_name.c_str());
    if (failed()) {
        fz_check(copy_name, t, "copy after a failed rename");
        return;
    }
    if (c_tbtacc(copy_name.c_str()) != 0)
        fz_finding("rename: %s still there after it was renamed to %s", copy_name.c_str(), moved_name.c_str());
    fz_check(moved_name, t, "renamed copy");
}

bool fz_new_table(const std::string& name, FzTable& t, FzScript& s)
{
    const IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_NEW, 0);
    if (failed() || tp == 0)
        return false;
    const int ncols = 1 + s.pick(3);
    for (int c = 1; c <= ncols; ++c) {
        int type = kTypes[s.pick(static_cast<int>(std::size(kTypes)))];
        if (type == -1)
            type = -(1 + s.pick(80));
        IRAFPointer cp = 0;
        c_tbcdef1(tp, &cp, ("new" + std::to_string(c)).c_str(), "", "", type, s.pick(4) == 0 ? 2 : 1);
    }
    c_tbtcre(tp);
    const bool made = !failed();
    c_tbtclo(tp);
    if (!made || failed() || !fz_snapshot(name, t))
        return false;
    const IRAFPointer up = c_tbtopn(name.c_str(), TMODE_UPDATE, 0);
    if (failed() || up == 0)
        fz_finding("new table %s does not open for update: %s", name.c_str(), c_iraferrmsg());
    fz_change(up, t, s, 6);
    c_tbtclo(up);
    if (failed())
        t.loose = true;
    return true;
}

std::vector<XCHAR> fz_wide(const std::string& text)
{
    std::vector<XCHAR> out;
    for (char c : text)
        out.push_back(static_cast<XCHAR>(static_cast<signed char>(c)));
    out.push_back(0);
    return out;
}
