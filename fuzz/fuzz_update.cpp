#include "fuzz/fuzz_update.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <utility>

#include <strings.h>

#include "lib/plix/plix_error.h"
#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_indef.h"
#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tbtables.h"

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

// Values drawn from the script, over every value a cell of each type can
// hold: small and exact ones, the extremes, any bit pattern of a number
// that is not a NaN or an infinity, and strings of blanks, quotes,
// backslashes, '#' and bytes past ASCII. Where a table holds numbers as
// text in a print format (a text table) or may scale them (FITS), what the
// table reads back at once is the model (record), so a text table gets
// numbers its formats print exactly.
enum class Where { binary, text, fits };

// Values every format holds exactly, for a table copied between formats:
// numbers a text table's default formats print in full, printable strings.
bool g_portable = false;

struct Value {
    double d = 0;
    int i = 0;
    std::string s;
};

template <typename T>
T from_bytes(FzScript& s)
{
    unsigned char raw[sizeof(T)];
    for (auto& c : raw)
        c = static_cast<unsigned char>(s.byte());
    T v;
    std::memcpy(&v, raw, sizeof v);
    return v;
}

double draw_double(FzScript& s, int wide, Where where)
{
    static const double kEdges[] = {DBL_MAX, -DBL_MAX, DBL_MIN, 4.9e-324, -0.0, 1.25e300, -1e-300, 1e15 + 0.5};
    switch (where == Where::text ? 0 : s.pick(4)) {
    case 1: {
        // Tested on bits: the bytes may spell a signalling NaN, which any
        // operation on it would turn into a trap.
        const double v = from_bytes<double>(s);
        return !hrt_isnonfinite(v) ? v : wide / 3.0;
    }
    case 2: return kEdges[s.pick(static_cast<int>(std::size(kEdges)))];
    default: return (wide & 3) == 1 ? wide / 3.0 : wide / 8.0;
    }
}

double draw_real(FzScript& s, int wide, Where where)
{
    static const float kEdges[] = {FLT_MAX, -FLT_MAX, FLT_MIN, 1.4e-45f, -0.0f, 3.0e38f, 1e-30f};
    switch (where == Where::text ? 0 : s.pick(4)) {
    case 1: {
        const float v = from_bytes<float>(s);
        const bool finite = !hrt_isnanr(v) && !hrt_isinfr(v);
        return finite ? v : static_cast<float>(wide / 8.0);
    }
    case 2: return kEdges[s.pick(static_cast<int>(std::size(kEdges)))];
    default: return static_cast<float>(wide / 8.0);
    }
}

int draw_int(FzScript& s, int wide)
{
    static const int kEdges[] = {INT_MAX, INT_MIN + 2, -1, 0, 100000, -99999999};
    switch (s.pick(4)) {
    case 1: return from_bytes<int>(s);
    case 2: return kEdges[s.pick(static_cast<int>(std::size(kEdges)))];
    default: return wide;
    }
}

std::string draw_text(FzScript& s, int type, Where where)
{
    // Blanks, quotes, backslashes and '#' are what a text table's reader
    // must tell from its own syntax; bytes past ASCII are text too.
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-._ '\"\\#,;:=()[]{}!/*";
    static const int kLetters = 52;
    static const int kPlain = static_cast<int>(sizeof kChars) - 1;
    const int len = s.pick(std::min(text_width(type), 40) + 1);
    std::string out;
    for (int k = 0; k < len; ++k) {
        const unsigned b = s.byte();
        // A text table takes a word with a letter first for a string, not a
        // number; its words have no blank at their ends.
        if (where == Where::text && (k == 0 || k == len - 1))
            out += kChars[b % kLetters];
        else if (b >= 0xe8 && !g_portable)
            out += static_cast<char>(0x80 | ((b * 7) & 0x7f));  // a byte past ASCII
        else
            out += kChars[b % kPlain];
    }
    return out;
}

Value draw(FzScript& s, int type, Where where)
{
    if (g_portable)
        where = Where::text;
    Value v;
    const int wide = static_cast<short>((s.byte() << 8) | s.byte());
    switch (type) {
    case DTYPE_DOUBLE: v.d = draw_double(s, wide, where); break;
    case DTYPE_REAL: v.d = draw_real(s, wide, where); break;
    case DTYPE_INT: v.i = draw_int(s, wide); break;
    case DTYPE_SHORT: v.i = s.pick(4) == 2 ? (s.pick(2) ? SHRT_MAX : SHRT_MIN) : wide; break;
    case DTYPE_BOOL: v.i = wide & 1; break;
    default: v.s = draw_text(s, type, where);
    }
    return v;
}

Where where_of(const FzTable& t)
{
    if (t.subtype == TSUB_FITS_ASCII || t.subtype == TSUB_FITS_BINTABLE)
        return Where::fits;
    if (t.subtype == TSUB_TEXT_PLAIN || t.subtype == TSUB_TEXT_COLDEFS)
        return Where::text;
    return Where::binary;
}

// A FITS string reads back without its trailing blanks.
std::string expected(const Value& v, int type, Where where)
{
    switch (type) {
    case DTYPE_DOUBLE: return bytes_of(v.d);
    case DTYPE_REAL: return bytes_of(static_cast<float>(v.d));
    case DTYPE_INT: return bytes_of(v.i);
    case DTYPE_SHORT: return bytes_of(static_cast<short>(v.i));
    case DTYPE_BOOL: return v.i ? "T" : "F";
    default: {
        if (where != Where::fits)
            return v.s;
        const size_t end = v.s.find_last_not_of(' ');
        return end == std::string::npos ? std::string() : v.s.substr(0, end + 1);
    }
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

// The values of one put in the type of the entry point used (a value of
// another type is not converted: a double past a real's range would trap).
struct Buffers {
    std::vector<double> d;
    std::vector<float> r;
    std::vector<int> i;
    std::vector<short> sh;
    std::vector<std::string> s;
    std::vector<char*> ptrs;  // into s, for the text puts
    int lenstr = 0;           // the longest text
    Buffers(const std::vector<Value>& vs, int type)
    {
        for (const auto& v : vs) {
            switch (type) {
            case DTYPE_DOUBLE: d.push_back(v.d); break;
            case DTYPE_REAL: r.push_back(static_cast<float>(v.d)); break;
            case DTYPE_INT: case DTYPE_BOOL: i.push_back(v.i); break;
            case DTYPE_SHORT: sh.push_back(static_cast<short>(v.i)); break;
            default: s.push_back(v.s); lenstr = std::max(lenstr, static_cast<int>(v.s.size()));
            }
        }
        for (auto& x : s)
            ptrs.push_back(x.data());
    }
};

void put_array(IRAFPointer tp, IRAFPointer cp, int type, int row, const std::vector<Value>& vs, int first)
{
    const int n = static_cast<int>(vs.size());
    Buffers b(vs, type);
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
    Buffers b(vs, type);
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
    Buffers b(vs, type);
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

// Whether a value put in a column of this type may read back changed, as
// documented: a FITS column may be scaled (an ASCII table prints every
// value), a text table prints its reals and doubles in the column's print
// format, and a plain text table's types follow its values.
bool rewritten(const FzTable& t, int type)
{
    switch (where_of(t)) {
    case Where::fits: return t.subtype == TSUB_FITS_ASCII || (!is_text(type) && type != DTYPE_BOOL);
    case Where::text: return plain_text(t) || type == DTYPE_DOUBLE || type == DTYPE_REAL;
    default: return false;
    }
}

// The cells a change wrote: (column, row, element), and what each holds.
struct Written {
    int col, row, el;
    Value v;
};

// Sets the model's cells to what the change wrote, or to unknown when the
// library refused it (part of it may have landed). In a FITS table a
// number is taken as the table reads it back at once (the column may be
// scaled), and so is every cell of a plain text table (its types follow
// its values); every other value must read back as written.
void record(IRAFPointer tp, FzTable& t, const std::vector<Written>& w, bool refused)
{
    const Where where = where_of(t);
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
        if (rewritten(t, col.type)) {
            const IRAFPointer cp = c_tbcnum(tp, x.col + 1);
            const auto now = read_cell(tp, cp, t, col, x.row);
            if (failed() || now.size() != cell.el.size())
                slot.reset();
            else
                slot = now[static_cast<size_t>(x.el - 1)];
            continue;
        }
        slot = expected(x.v, col.type, where);
    }
}

int row_for_put(FzScript& s, const FzTable& t)
{
    return 1 + s.pick(std::min(t.nrows, kRows) + kMoreRows);
}

// FITS keywords that describe the table's shape and columns: a row or a
// column added changes them, and the column checks cover them.
bool structural(const FzTable& t, const std::string& name)
{
    // A user's file may hold a keyword in small letters; CFITSIO finds it
    // by its capitals, and rewrites it so.
    std::string key = name;
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A primary header's NEXTEND follows the extensions appended after it,
    // and CFITSIO marks a primary header that gains one with EXTEND = T. In
    // an image extension they are keywords like any other.
    if (t.subtype == TSUB_FITS_IMAGE_HDU)
        return t.primary && (key == "NEXTEND" || key == "EXTEND");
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
    if (std::getenv("FZ_TRACE") != nullptr)
        std::fprintf(stderr, "  column %s type %d[%d] added: %s\n", name.c_str(), type, nelem,
                     c_iraferr() != 0 ? c_iraferrmsg() : "done");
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

// A binary record or a text line holds a header int as a number read back
// through a double, whose int bound makes INT_MIN the null (the library's
// documented choice, which a copy carries on); a FITS card holds it.
int kept_int(int kind, int v)
{
    return kind != TKIND_FITS && v == INT_MIN ? INDEF_INT : v;
}

void add_param(IRAFPointer tp, FzTable& t, FzScript& s)
{
    FzNewPar p;
    p.key = "FZK" + std::to_string(t.added.size() + 1);
    if (has_key(t, p.key) || static_cast<int>(t.pars.size() + t.added.size()) >= kPars)
        return;
    const int kind = s.pick(4);
    // A text value starts and ends with a letter: a header's value that
    // starts with a quote, or ends in blanks, is documented to lose them.
    // Every other floating-point parameter is a real (the count, not a byte
    // of the input, says which: earlier inputs draw as they did).
    const bool real = kind == 1 && (t.added.size() & 1) != 0;
    const int dtype = kind == 0   ? DTYPE_INT
                      : real      ? DTYPE_REAL
                      : kind == 1 ? DTYPE_DOUBLE
                      : kind == 2 ? DTYPE_BOOL
                                  : -40;
    const Value v = draw(s, dtype, kind == 3 ? Where::text : Where::binary);
    switch (real ? 4 : kind) {
    case 0: p.dtype = DTYPE_INT; p.number = kept_int(t.kind, v.i); c_tbhadi(tp, p.key.c_str(), v.i); break;
    case 1: p.dtype = DTYPE_DOUBLE; p.number = v.d; c_tbhadd(tp, p.key.c_str(), v.d); break;
    case 4:
        p.dtype = DTYPE_REAL;
        p.number = static_cast<float>(v.d);
        c_tbhadr(tp, p.key.c_str(), static_cast<float>(v.d));
        break;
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
    if (p.dtype == DTYPE_REAL) {
        // A real reads back as the same real.
        const float got = c_tbhgtr(tp, p.key.c_str());
        if (failed() || got != static_cast<float>(p.number))
            fz_finding("%s: %s: header parameter %s reads back %.9g, written %.9g (%s)", what, name.c_str(),
                       p.key.c_str(), static_cast<double>(got), p.number, c_iraferrmsg());
        return;
    }
    const double got = p.dtype == DTYPE_BOOL ? (c_tbhgtb(tp, p.key.c_str()) ? 1 : 0)
                       : p.dtype == DTYPE_INT ? c_tbhgti(tp, p.key.c_str())
                                              : c_tbhgtd(tp, p.key.c_str());
    const double want = p.dtype == DTYPE_INT
                            ? kept_int(c_tbpsta(tp, TPAR_TABLE_TYPE), static_cast<int>(p.number))
                            : p.number;
    // A double parameter is written with 16 significant digits (FITS: 15).
    // Halves: the difference of two values near the largest double must
    // not overflow (the floating-point traps are on).
    const double slack = p.dtype == DTYPE_DOUBLE ? std::fabs(p.number) * 1e-14 : 0.0;
    if (failed() || !(std::fabs(got / 2 - want / 2) <= slack / 2))
        fz_finding("%s: %s: header parameter %s reads back %.17g, written %.17g (%s)", what, name.c_str(),
                   p.key.c_str(), got, want, c_iraferrmsg());
}


// After a change the model cannot follow cell by cell: every cell unknown,
// the row count the table's own.
void forget_cells(IRAFPointer tp, FzTable& t)
{
    const int now = c_tbpsta(tp, TPAR_NROWS);
    if (!failed())
        grow_rows(t, std::min(now, kRows + kMoreRows));
    for (auto& col : t.cols)
        for (auto& cell : col.cells) {
            for (auto& e : cell.el)
                e.reset();
            cell.null = false;
        }
}

// Rows moved by a row operation are put again through the single-cell
// puts: where those may change a value as documented (rewritten), the
// model takes what the table reads at once; a cell the model did not know
// stays unknown.
void reread_rows(IRAFPointer tp, FzTable& t, int first, int last)
{
    const Where where = where_of(t);
    if (where == Where::binary)
        return;
    for (size_t c = 0; c < t.cols.size(); ++c) {
        FzColumn& col = t.cols[c];
        if (!rewritten(t, col.type))
            continue;
        const IRAFPointer cp = c_tbcnum(tp, static_cast<int>(c) + 1);
        for (int r = first; r <= last && r <= t.nrows; ++r) {
            FzCell& cell = col.cells[static_cast<size_t>(r - 1)];
            const auto now = read_cell(tp, cp, t, col, r);
            const bool bad = failed() || now.size() != cell.el.size();
            for (size_t e = 0; e < cell.el.size(); ++e)
                if (cell.el[e])
                    cell.el[e] = bad ? std::nullopt : std::optional<std::string>(now[e]);
        }
    }
}

void erase_rows(FzTable& t, int first, int last)
{
    for (auto& col : t.cols)
        col.cells.erase(col.cells.begin() + (first - 1), col.cells.begin() + last);
    t.nrows -= last - first + 1;
}

void delete_rows(IRAFPointer tp, FzTable& t, FzScript& s)
{
    if (t.nrows == 0)
        return;
    const int first = 1 + s.pick(t.nrows);
    const int last = first + s.pick(3);  // past the last row at times
    if (std::getenv("FZ_TRACE") != nullptr)
        std::fprintf(stderr, "  delete rows %d..%d\n", first, last);
    c_tbrdel(tp, first, last);
    if (failed())
        return forget_cells(tp, t);
    erase_rows(t, first, std::min(last, t.nrows));
}

// Rows first.. move down by shift; the rows opened keep what they held,
// which the model does not follow (they are unknown).
void shift_rows(IRAFPointer tp, FzTable& t, FzScript& s)
{
    if (t.nrows == 0)
        return;
    const int first = 1 + s.pick(t.nrows);
    const int shift = 1 + s.pick(3);
    if (t.nrows + shift > kRows + kMoreRows)
        return;
    // No entry point of the binding shifts rows: the library's own call.
    if (std::getenv("FZ_TRACE") != nullptr)
        std::fprintf(stderr, "  shift rows %d.. down by %d\n", first, shift);
    if (hrt_iferr([&] { tbrsft(tp, first, shift); }))
        return forget_cells(tp, t);
    for (auto& col : t.cols) {
        const FzCell blank{std::vector<std::optional<std::string>>(static_cast<size_t>(col.nelem)), false};
        col.cells.insert(col.cells.begin() + (first - 1), static_cast<size_t>(shift), blank);
    }
    t.nrows += shift;
    reread_rows(tp, t, first + shift, t.nrows);
}

// A row-ordered table and a FITS table exchange whole rows (every element
// of an array); the other kinds exchange the first element of each cell.
void swap_rows(IRAFPointer tp, FzTable& t, FzScript& s)
{
    if (t.nrows == 0)
        return;
    const int r1 = 1 + s.pick(t.nrows), r2 = 1 + s.pick(t.nrows);
    if (std::getenv("FZ_TRACE") != nullptr)
        std::fprintf(stderr, "  swap rows %d and %d\n", r1, r2);
    c_tbrswp(tp, r1, r2);
    if (failed())
        return forget_cells(tp, t);
    for (auto& col : t.cols) {
        FzCell& a = col.cells[static_cast<size_t>(r1 - 1)];
        FzCell& b = col.cells[static_cast<size_t>(r2 - 1)];
        if (t.kind == TKIND_ROW_ORDERED || t.kind == TKIND_FITS || col.nelem == 1) {
            std::swap(a, b);
        } else {
            std::swap(a.el[0], b.el[0]);
        }
    }
    reread_rows(tp, t, r1, r1);
    reread_rows(tp, t, r2, r2);
}

void copy_row(IRAFPointer tp, FzTable& t, FzScript& s)
{
    if (t.nrows == 0)
        return;
    const int from = 1 + s.pick(t.nrows);
    const int to = 1 + s.pick(t.nrows + 1);
    if (std::getenv("FZ_TRACE") != nullptr)
        std::fprintf(stderr, "  copy row %d to row %d\n", from, to);
    c_tbrcpy(tp, tp, from, to);
    if (failed())
        return forget_cells(tp, t);
    // Only a row-ordered table copies the row whole; the others copy it
    // cell by cell, so a table without columns gains no row.
    if (t.cols.empty() && t.kind != TKIND_ROW_ORDERED)
        return;
    grow_rows(t, to);
    for (auto& col : t.cols)
        col.cells[static_cast<size_t>(to - 1)] = col.cells[static_cast<size_t>(from - 1)];
    reread_rows(tp, t, to, to);
}

void null_rows(IRAFPointer tp, FzTable& t, FzScript& s)
{
    if (t.nrows == 0)
        return;
    const int first = 1 + s.pick(t.nrows);
    const int last = std::min(t.nrows, first + s.pick(3));
    c_tbrnll(tp, first, last);
    if (failed())
        return forget_cells(tp, t);
    for (auto& col : t.cols)
        for (int r = first; r <= last; ++r) {
            FzCell& cell = col.cells[static_cast<size_t>(r - 1)];
            for (auto& e : cell.el)
                e.reset();
            cell.null = col.nelem == 1 && (col.type == DTYPE_DOUBLE || col.type == DTYPE_REAL);
        }
}

// The order of two cells of a sort key, as the sort documents it: numbers
// in numeric order with the null after every value; texts by character
// code with the empty text last. 0 when equal or not comparable here.
int key_order(const std::string& a, const std::string& b, int type)
{
    auto num = [&](const std::string& x, double& v, bool& null) {
        switch (type) {
        case DTYPE_DOUBLE: { double d; std::memcpy(&d, x.data(), sizeof d); v = d; null = d == INDEF_DOUBLE; break; }
        case DTYPE_REAL: { float f; std::memcpy(&f, x.data(), sizeof f); v = f; null = f == INDEF_REAL; break; }
        case DTYPE_INT: { int i; std::memcpy(&i, x.data(), sizeof i); v = i; null = i == INDEF_INT; break; }
        case DTYPE_SHORT: { short h; std::memcpy(&h, x.data(), sizeof h); v = h; null = h == INDEF_SHORT; break; }
        default: v = x == "T" ? 1 : 0; null = false;
        }
    };
    if (is_text(type)) {
        if (a == b)
            return 0;
        if (a.empty() || b.empty())
            return a.empty() ? 1 : -1;
        const auto wa = fz_wide(a), wb = fz_wide(b);
        for (size_t k = 0;; ++k) {
            if (wa[k] != wb[k])
                return wa[k] < wb[k] ? -1 : 1;
            if (wa[k] == 0)
                return 0;
        }
    }
    double va = 0, vb = 0;
    bool na = false, nb = false;
    num(a, va, na);
    num(b, vb, nb);
    if (na || nb)
        return na == nb ? 0 : na ? 1 : -1;
    return va < vb ? -1 : vb < va ? 1 : 0;
}

// Sorts the rows' numbers on one scalar column: the result must be the
// rows, each once, in the key's order. Nothing in the table changes.
void sort_rows(IRAFPointer tp, const FzTable& t, FzScript& s)
{
    if (t.nrows < 2 || t.cols.empty())
        return;
    const int c = s.pick(static_cast<int>(t.cols.size()));
    const FzColumn& col = t.cols[static_cast<size_t>(c)];
    if (col.nelem != 1 || plain_text(t))
        return;
    IRAFPointer cp = c_tbcnum(tp, c + 1);
    std::vector<int> index;
    for (int r = t.nrows; r >= 1; --r)
        index.push_back(r);
    c_tbtsrt(tp, 1, &cp, 0, static_cast<int>(index.size()), index.data());
    if (failed())
        fz_finding("sort on column %s of %d rows refused: %s", col.name.c_str(), t.nrows, c_iraferrmsg());
    std::vector<int> seen(index);
    std::sort(seen.begin(), seen.end());
    for (int r = 1; r <= t.nrows; ++r)
        if (seen[static_cast<size_t>(r - 1)] != r)
            fz_finding("sort on column %s: the rows come back as a list without row %d", col.name.c_str(), r);
    // A Boolean key is compared as a short (an undefined FITS logical
    // reads as the short null).
    const int as = col.type == DTYPE_BOOL ? DTYPE_SHORT : col.type;
    std::vector<std::string> keys;
    for (int r : index)
        keys.push_back(read_elements(tp, cp, as, 1, r)[0]);
    for (size_t k = 1; k < keys.size(); ++k)
        if (key_order(keys[k - 1], keys[k], as) > 0)
            fz_finding("sort on column %s: row %d [%s] sorted before row %d [%s]", col.name.c_str(), index[k - 1],
                       show(keys[k - 1]).c_str(), index[k], show(keys[k]).c_str());
}

// A column renamed, given new units or a new print format: the model
// takes the description the table gives back at once, which must carry
// the name and units asked for.
void edit_column(IRAFPointer tp, FzTable& t, FzScript& s)
{
    if (t.cols.empty())
        return;
    const int c = s.pick(static_cast<int>(t.cols.size()));
    FzColumn& col = t.cols[static_cast<size_t>(c)];
    const IRAFPointer cp = c_tbcnum(tp, c + 1);
    const int what = s.pick(3);
    std::string asked;
    if (what == 0) {
        asked = "fzren" + std::to_string(c + 1) + (s.pick(2) ? "X" : "");
        for (const auto& other : t.cols)
            if (other.name == asked)
                return;
        c_tbcnam(tp, cp, asked.c_str());
    } else if (what == 1) {
        static const char* const kUnits[] = {"", "m", "erg/s/cm2", "counts"};
        asked = kUnits[s.pick(4)];
        c_tbcnit(tp, cp, asked.c_str());
    } else {
        // Formats that print every value the script writes in full (a text
        // table writes its numbers through them).
        // A FITS display format keeps no '-' of a number and always has
        // one for a string (I8, A20 read back as %8d, %-20s).
        static const char* const kInt[] = {"%8d", "%12d", "%-11d"};
        static const char* const kStrFmt[] = {"%-20s", "%-8s", "%12s"};
        const int n = where_of(t) == Where::fits ? 2 : 3;
        if (col.type == DTYPE_INT || col.type == DTYPE_SHORT)
            asked = kInt[s.pick(n)];
        else if (is_text(col.type))
            asked = kStrFmt[s.pick(n)];
        else
            return;
        c_tbcfmt(tp, cp, asked.c_str());
    }
    if (failed())
        return;
    FzColumn now;
    if (!read_column(tp, c + 1, now))
        fz_finding("column %d does not read after an edit: %s", c + 1, c_iraferrmsg());
    const std::string& got = what == 0 ? now.name : what == 1 ? now.units : now.fmt;
    auto folded = [](std::string x) {
        for (auto& ch : x)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return x;
    };
    if (what < 2 && folded(got) != folded(asked))
        fz_finding("column %d %s set to \"%s\" reads \"%s\"", c + 1, what == 0 ? "name" : "units", asked.c_str(),
                   got.c_str());
    col.name = now.name;
    col.units = now.units;
    col.fmt = now.fmt;
}

// A header parameter the script added is given a new value of its type.
// The model takes the new value only once the library has: a refused
// value (a byte a FITS header can't hold) leaves the old one in place.
void edit_param(IRAFPointer tp, FzTable& t, FzScript& s)
{
    if (t.added.empty())
        return;
    FzNewPar& p = t.added[static_cast<size_t>(s.pick(static_cast<int>(t.added.size())))];
    const Value v = draw(s, p.dtype < 0 ? -40 : p.dtype, p.dtype < 0 ? Where::text : Where::binary);
    FzNewPar now = p;
    switch (p.dtype) {
    case DTYPE_INT: c_tbhpti(tp, p.key.c_str(), v.i); now.number = kept_int(t.kind, v.i); break;
    case DTYPE_DOUBLE: c_tbhptd(tp, p.key.c_str(), v.d); now.number = v.d; break;
    case DTYPE_REAL:
        c_tbhptr(tp, p.key.c_str(), static_cast<float>(v.d));
        now.number = static_cast<float>(v.d);
        break;
    case DTYPE_BOOL: c_tbhptb(tp, p.key.c_str(), v.i); now.number = v.i; break;
    default: now.text = v.s.empty() ? "y" : v.s; c_tbhptt(tp, p.key.c_str(), now.text.c_str());
    }
    if (failed()) {
        t.loose = true;
        return;
    }
    p = now;
    if (s.pick(2) == 0) {
        c_tbhpcm(tp, p.key.c_str(), "set by the fuzz target");
        (void)failed();
    }
}

// Room for rows, columns and header parameters changed, exactly full at
// times: what the table holds must not change.
void resize(IRAFPointer tp, const FzTable& t, FzScript& s)
{
    const int npar = static_cast<int>(t.pars.size() + t.added.size());
    const int ncols = static_cast<int>(t.cols.size());
    switch (s.pick(4)) {
    case 0: c_tbpset(tp, TPAR_ALLOC_ROWS, t.nrows + s.pick(3)); break;
    case 1: c_tbpset(tp, TPAR_MAXPAR, npar + s.pick(3)); break;
    case 2: c_tbpset(tp, TPAR_ALLOC_COLS, ncols + s.pick(3)); break;
    default: c_tbtchs(tp, npar + s.pick(3), ncols + s.pick(3), -1, t.nrows + s.pick(3));
    }
    (void)failed();
    // What is pending goes to the file; the table stays open.
    c_tbtflu(tp);
    (void)failed();
}


bool commentary_key(const std::string& key)
{
    return key == "HISTORY" || key == "COMMENT" || key.find_first_not_of(' ') == std::string::npos;
}

std::string no_blanks(const std::string& text)
{
    std::string out;
    for (const char ch : text)
        if (ch != ' ' && ch != '\t')
            out += ch;
    return out;
}

// Consecutive texts of one HISTORY, COMMENT or blank keyword copied into a
// binary record file: a text longer than a record (71 characters) goes on in
// further records of the keyword, and blanks where records join may go (a
// put drops them). Whether the copy's records of that keyword, from record
// i, split into groups, one for each of the model's texts from text j, each
// holding its text. The model holds what c_tbhgnp gives, 80 characters at
// most: a text that long may be longer in the copy. Trying every split,
// not the first that fits, keeps a record that ends one text and happens
// to begin like the next from being taken for the next.
bool splits_into(const std::vector<std::string>& records, size_t i, const std::vector<std::string>& texts, size_t j,
                 std::vector<char>& tried)
{
    if (j == texts.size())
        return i == records.size();
    char& seen = tried[i * (texts.size() + 1) + j];
    if (seen != 0)
        return false;
    seen = 1;
    const std::string& text = texts[j];
    const std::string was = no_blanks(text);
    const bool whole = text.size() < 80;
    std::string joined;
    for (size_t e = i; e < records.size(); ++e) {
        joined += records[e];
        const std::string got = no_blanks(joined);
        bool holds = whole ? got == was : got.compare(0, was.size(), was) == 0;
        if (text.size() <= 71) {
            // One record: the text, or the text without its surrounding
            // blanks.
            const size_t first = text.find_first_not_of(" \t");
            const std::string stripped =
                first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t") + 1 - first);
            holds = records[e] == text || records[e] == stripped;
        }
        if (holds && splits_into(records, e + 1, texts, j + 1, tried))
            return true;
        if (text.size() <= 71 || (whole && got.size() > was.size()))
            break;
    }
    return false;
}

// Whether two texts of a number parameter are one number: a copy writes a
// number anew (`06.5' as 6.5, `1E5' as 100000.), with the digits that read
// back as the same value.
bool same_number(int dtype, const std::string& a, const std::string& b)
{
    if (dtype != DTYPE_INT && dtype != DTYPE_REAL && dtype != DTYPE_DOUBLE)
        return false;
    // Read as the library reads a number parameter (sexagesimal included).
    const auto number = [](const std::string& s, double& v) {
        size_t ip = 0;
        if (hrt_ctod(s.c_str(), &ip, &v) == 0)
            return false;
        while (s[ip] == ' ')
            ++ip;
        return ip == s.size() && std::isfinite(v);
    };
    // A text that is not wholly a number (`1:2:3x') is written as whatever
    // number the library reads from it, which the model does not predict.
    double x = 0, y = 0;
    if (!number(a, x))
        return number(b, y);
    return number(b, y) && x == y;
}

// The whole-column getters and the lookups by name against the element
// getters: a column found by its name is the column of that number, no
// column selector is in effect, and a run of a column reads as its cells.
void check_by_column(IRAFPointer tp, const FzTable& t, const std::string& name, const char* what)
{
    const int nrows = std::min(t.nrows, kRows + kMoreRows);
    // The kind of this table: a copy of a text table may be of another.
    const int kind = c_tbpsta(tp, TPAR_TABLE_TYPE);
    for (size_t c = 0; c < t.cols.size(); ++c) {
        const IRAFPointer cp = c_tbcnum(tp, static_cast<int>(c) + 1);
        FzColumn col;
        if (!read_column(tp, static_cast<int>(c) + 1, col))
            continue;
        std::string cname = col.name;
        char* names[1] = {cname.data()};
        IRAFPointer found = 0;
        c_tbcfnd(tp, names, &found, 1);
        // Two columns may share a name in a damaged file: the first is found.
        auto folded = [](std::string x) {
            for (auto& ch : x)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return x;
        };
        bool first = true;
        for (size_t e = 0; e < c; ++e)
            first = first && folded(t.cols[e].name) != folded(col.name);
        // In a text table a name that reads as a whole number is a column
        // number: `0000' names no column, `2' the second. Digits past an
        // int's range read as no number: such a name is a name.
        char* end = nullptr;
        errno = 0;
        const long number = std::strtol(col.name.c_str(), &end, 10);
        // Only blanks and tabs may stand before it (strtol takes any space).
        const bool an_int = errno == 0 && number >= INT_MIN && number <= INT_MAX &&
                            col.name.find_first_of("\n\v\f\r") == std::string::npos;
        if (kind == TKIND_TEXT && !col.name.empty() && end != nullptr && *end == '\0' && an_int) {
            const IRAFPointer want =
                number >= 1 && number <= static_cast<long>(t.cols.size()) ? c_tbcnum(tp, static_cast<int>(number)) : 0;
            if (!failed() && found != want)
                fz_finding("%s: %s column name %s does not find column %ld", what, name.c_str(), col.name.c_str(),
                           number);
            first = false;
        }
        if (first && !failed() && found != cp)
            fz_finding("%s: %s column %s is not found by its name", what, name.c_str(), col.name.c_str());
        if (c_tbcdes(tp, cp) != 0)
            fz_finding("%s: %s column %s has a selector descriptor without a selector", what, name.c_str(),
                       col.name.c_str());
        if (col.nelem != 1 || nrows == 0 || plain_text(t))
            continue;
        std::vector<Bool> nulls(static_cast<size_t>(nrows));
        if (col.type == DTYPE_BOOL) {
            std::vector<Bool> v(static_cast<size_t>(nrows));
            c_tbcgtb(tp, cp, v.data(), nulls.data(), 1, nrows);
            for (int r = 1; r <= nrows && !failed(); ++r) {
                Bool one = 0;
                c_tbegtb(tp, cp, r, &one);
                if ((v[static_cast<size_t>(r - 1)] != 0) != (one != 0))
                    fz_finding("%s: %s column %s row %d reads %d by column, %d alone", what, name.c_str(),
                               col.name.c_str(), r, v[static_cast<size_t>(r - 1)], one);
            }
        } else if (is_text(col.type)) {
            const int width = text_width(col.type);
            std::vector<std::vector<char>> store(static_cast<size_t>(nrows), std::vector<char>(kText, 0));
            std::vector<char*> ptrs;
            for (auto& x : store)
                ptrs.push_back(x.data());
            c_tbcgtt(tp, cp, ptrs.data(), nulls.data(), width, 1, nrows);
            for (int r = 1; r <= nrows && !failed(); ++r) {
                char one[kText] = "";
                c_tbegtt(tp, cp, r, one, width);
                if (std::strcmp(one, ptrs[static_cast<size_t>(r - 1)]) != 0)
                    fz_finding("%s: %s column %s row %d reads [%s] by column, [%s] alone", what, name.c_str(),
                               col.name.c_str(), r, show(std::string(ptrs[static_cast<size_t>(r - 1)])).c_str(),
                               show(std::string(one)).c_str());
            }
        }
        (void)failed();
    }
    char tname[kText] = "";
    c_tbtnam(tp, tname, kText - 1);
    if (failed() || tname[0] == 0)
        fz_finding("%s: %s has no name: %s", what, name.c_str(), c_iraferrmsg());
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
    t.kind = c_tbpsta(tp, TPAR_TABLE_TYPE);
    const int ncols = c_tbpsta(tp, TPAR_NCOLS);
    const int npar = c_tbpsta(tp, TPAR_NPARAMS);
    if (failed() || t.nrows < 0 || t.nrows > kRows || ncols < 0 || ncols > kCols || npar < 0 || npar > kPars)
        ok = false;
    for (int c = 1; ok && c <= ncols; ++c) {
        FzColumn col;
        // A column-ordered file has no arrays: one whose column claims some
        // is damaged, and its cells are refused with an error.
        if (!read_column(tp, c, col) || (col.nelem > 1 && t.kind == TKIND_COLUMN_ORDERED)) {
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
    if (ok && t.kind == TKIND_FITS && npar >= 1) {
        char keyword[kText] = "", value[kText] = "";
        int dtype = 0;
        c_tbhgnp(tp, 1, keyword, &dtype, value);
        t.primary = std::strcmp(keyword, "SIMPLE") == 0;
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
    const Where fits = where_of(t);
    for (int op = 0; op < max_ops && !s.done(); ++op) {
        const int kind = s.pick(17);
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
        if (kind >= 8) {
            if (std::getenv("FZ_TRACE") != nullptr)
                std::fprintf(stderr, "change %d (rows, edits, sizes) on a table of %d rows\n", kind, t.nrows);
            switch (kind) {
            case 8: delete_rows(tp, t, s); break;
            case 9: shift_rows(tp, t, s); break;
            case 10: swap_rows(tp, t, s); break;
            case 11: copy_row(tp, t, s); break;
            case 12: null_rows(tp, t, s); break;
            case 13: sort_rows(tp, t, s); break;
            case 14: edit_column(tp, t, s); break;
            case 15: edit_param(tp, t, s); break;
            default: resize(tp, t, s);
            }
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
                if (std::getenv("FZ_TRACE") != nullptr)
                    std::fprintf(stderr, "  elements %d..%d of row %d\n", first, first + n - 1, row);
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

// A text table holds doubles, ints and strings only: a real column is kept
// as double, a short one as int and a Boolean one as a string of 8. The
// cells still read back through the getters of the type written.
static int text_kept_type(int type)
{
    switch (type) {
    case DTYPE_REAL: return DTYPE_DOUBLE;
    case DTYPE_SHORT: return DTYPE_INT;
    case DTYPE_BOOL: return -8;
    default: return type;
    }
}

// A card that carries or marks a FITS long string: CONTINUE, LONGSTRN and
// the COMMENT cards CFITSIO writes after LONGSTRN. A name in small letters
// is the same card: a copy writes it in capitals.
static bool convention_card(const std::string& key, const char* text)
{
    if (strcasecmp(key.c_str(), "CONTINUE") == 0 || strcasecmp(key.c_str(), "LONGSTRN") == 0)
        return true;
    static const char* const kLines[] = {"long string keyword values", "The HEASARC convention uses",
                                         "at the end of each substring", "which has the name CONTINUE"};
    for (const char* line : kLines)
        if (strcasecmp(key.c_str(), "COMMENT") == 0 && std::strstr(text, line) != nullptr)
            return true;
    return false;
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
    // A row- or column-ordered file keeps 20 characters of a column's name
    // and units, and 8 of its print format after the '%': a copy of a
    // table of another kind into one is cut so.
    const int kind = c_tbpsta(tp, TPAR_TABLE_TYPE);
    const bool cut = (kind == TKIND_ROW_ORDERED || kind == TKIND_COLUMN_ORDERED) && t.kind != kind &&
                     t.kind != TKIND_ROW_ORDERED && t.kind != TKIND_COLUMN_ORDERED;
    for (size_t c = 0; c < t.cols.size(); ++c) {
        FzColumn want = t.cols[c];
        if (cut) {
            want.name = want.name.substr(0, 20);
            want.units = want.units.substr(0, 20);
            want.fmt_known = want.fmt_known && want.fmt.size() <= 9;
        }
        FzColumn got;
        // A plain text table keeps no formats: they follow the widest value.
        const bool fmt_kept = !plain_text(t) && want.fmt_known;
        if (!read_column(tp, static_cast<int>(c) + 1, got) || got.name != want.name || got.units != want.units ||
            (fmt_kept && got.fmt != want.fmt) ||
            (!plain_text(t) && got.type != (kind == TKIND_TEXT ? text_kept_type(want.type) : want.type)) ||
            got.nelem != want.nelem)
            fz_finding("%s: %s column %zu is [%s] [%s] [%s] type %d[%d], was [%s] [%s] [%s] type %d[%d]", what,
                       name.c_str(), c + 1, show(got.name).c_str(), show(got.units).c_str(), show(got.fmt).c_str(),
                       got.type, got.nelem, show(want.name).c_str(), show(want.units).c_str(),
                       show(want.fmt).c_str(), want.type, want.nelem);
        const IRAFPointer cp = c_tbcnum(tp, static_cast<int>(c) + 1);
        for (int r = 1; r <= t.nrows; ++r) {
            const FzCell& cell = want.cells[static_cast<size_t>(r - 1)];
            const auto els = read_cell(tp, cp, t, want, r);
            if (failed())
                fz_finding("%s: %s column %s row %d does not read: %s", what, name.c_str(), want.name.c_str(), r,
                           c_iraferrmsg());
            for (size_t e = 0; e < cell.el.size() && e < els.size(); ++e) {
                std::optional<std::string> v = cell.el[e];
                // A text table holds a short column as int, and an int past
                // 32767 in magnitude reads as a null short: -32768 copied
                // in from another kind comes back null.
                if (v && kind == TKIND_TEXT && want.type == DTYPE_SHORT && *v == bytes_of(short{SHRT_MIN}))
                    v = bytes_of(INDEF_SHORT);
                // A FITS string reads back without its trailing blanks, also
                // one copied in from another kind.
                if (v && kind == TKIND_FITS && want.type < 0) {
                    const size_t end = v->find_last_not_of(' ');
                    v = end == std::string::npos ? std::string() : v->substr(0, end + 1);
                    // A string that fills the column's width may be cut from
                    // a wider element (TDIMn against TFORMn): the cut keeps
                    // the blanks inside it.
                    const std::string& read = els[e];
                    if (read.size() == static_cast<size_t>(-want.type) && read.compare(0, v->size(), *v) == 0 &&
                        read.find_first_not_of(' ', v->size()) == std::string::npos)
                        v = read;
                }
                if (v && *v != els[e])
                    fz_finding("%s: %s column %s row %d element %zu reads [%s], expected [%s]", what, name.c_str(),
                               want.name.c_str(), r, e + 1, show(els[e]).c_str(), show(v).c_str());
            }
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
    check_by_column(tp, t, name, what);
    const int npar = c_tbpsta(tp, TPAR_NPARAMS);
    size_t k = 0;
    // In a FITS header a long string's CONTINUE cards, and the LONGSTRN
    // card and COMMENT cards that mark the convention, are how the value is
    // written, not parameters of their own: a copy writes the value anew
    // (its cards cut where CFITSIO cuts them) and marks it, also where the
    // source held no mark, so that the copy is a valid file.
    const auto skip_model = [&] {
        while (kind == TKIND_FITS && k < t.pars.size() && convention_card(t.pars[k].key, t.pars[k].value.c_str()))
            ++k;
    };
    for (int n = 1; n <= npar && n <= 2 * kPars; ++n) {
        char keyword[kText] = "", value[kText] = "";
        int dtype = 0;
        c_tbhgnp(tp, n, keyword, &dtype, value);
        if (kind == TKIND_FITS && convention_card(keyword, value))
            continue;
        skip_model();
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
        // The texts of a HISTORY, COMMENT or blank keyword in a row are
        // checked together against the copy's records of that keyword.
        if (kind != TKIND_FITS && kind != TKIND_TEXT && t.kind != kind && p.dtype == DTYPE_CHAR &&
            dtype == DTYPE_CHAR && commentary_key(p.key) && p.key == keyword) {
            std::vector<std::string> texts{p.value};
            for (; k < t.pars.size() && t.pars[k].key == p.key && t.pars[k].dtype == DTYPE_CHAR; ++k)
                texts.push_back(t.pars[k].value);
            std::vector<std::string> records{value};
            for (; n < npar; ++n) {
                char nkey[kText] = "", nvalue[kText] = "";
                int ntype = 0;
                c_tbhgnp(tp, n + 1, nkey, &ntype, nvalue);
                if (p.key != nkey || ntype != DTYPE_CHAR)
                    break;
                records.emplace_back(nvalue);
            }
            std::vector<char> tried((records.size() + 1) * (texts.size() + 1), 0);
            if (!splits_into(records, 0, texts, 0, tried)) {
                std::string got, was;
                for (const auto& r : records)
                    got += "[" + r + "]";
                for (const auto& x : texts)
                    was += "[" + x + "]";
                fz_finding("%s: %s commentary parameters %s read %s over their records, were %s", what,
                           name.c_str(), keyword, got.c_str(), was.c_str());
            }
            continue;
        }
        // CFITSIO writes a keyword in capitals: a user's file may hold one
        // in small letters, which a copy writes as FITS has it.
        const bool same_key = kind == TKIND_FITS ? strcasecmp(p.key.c_str(), keyword) == 0 : p.key == keyword;
        // A copy into a binary file or a text table puts each parameter: a
        // put drops a text's leading and trailing blanks and tabs, which a
        // text table's reader keeps in a quoted value; a binary record
        // keeps them where it quotes the value (up to 69 characters), so
        // either is what the library documents.
        std::string stripped = p.value;
        if (dtype == DTYPE_CHAR && kind != TKIND_FITS && t.kind != kind) {
            const size_t first = stripped.find_first_not_of(" \t");
            stripped.erase(0, first == std::string::npos ? stripped.size() : first);
            stripped.erase(stripped.find_last_not_of(" \t") + 1);
        }
        // The model holds at most 80 characters (c_tbhgnp): a longer text
        // with blanks before it may show more of itself once they go.
        const std::string got = value;
        const bool longer = p.value.size() >= 80 && stripped != p.value &&
                            got.compare(0, stripped.size(), stripped) == 0;
        // A number written with more characters reads as another number
        // from the model's 80 alone.
        const bool cut_number =
            p.value.size() >= 80 && (dtype == DTYPE_INT || dtype == DTYPE_REAL || dtype == DTYPE_DOUBLE);
        if (!same_key || p.dtype != dtype ||
            (p.value != value && stripped != value && !longer && !cut_number && !same_number(dtype, p.value, value)))
            fz_finding("%s: %s header parameter %d is %s = [%s] (type %d), was %s = [%s] (type %d)", what,
                       name.c_str(), n, keyword, value, dtype, p.key.c_str(), p.value.c_str(), p.dtype);
    }
    skip_model();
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

bool fz_create_changed(IRAFPointer tp, const std::string& name, FzTable& t, FzScript& s, int max_ops, bool& closed)
{
    c_tbtcre(tp);
    const bool made = !failed();
    c_tbtclo(tp);
    closed = false;
    if (!made || failed() || !fz_snapshot(name, t))
        return false;
    const IRAFPointer up = c_tbtopn(name.c_str(), TMODE_UPDATE, 0);
    if (failed() || up == 0)
        fz_finding("new table %s does not open for update: %s", name.c_str(), c_iraferrmsg());
    const FzTable as_made = t;
    fz_change(up, t, s, max_ops);
    c_tbtclo(up);
    if (std::getenv("FZ_TRACE") != nullptr)
        std::fprintf(stderr, "close of the new table: %s\n", c_iraferr() != 0 ? c_iraferrmsg() : "done");
    closed = !failed();
    // A FITS change is whole or not at all: a failed close leaves the table
    // as it was made.
    if (!closed)
        t = as_made;
    return true;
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
    bool closed = false;
    return fz_create_changed(tp, name, t, s, 6, closed);
}

void fz_portable_values(bool on)
{
    g_portable = on;
}

FzTable fz_as_binary_table(const FzTable& t)
{
    FzTable out = t;
    const bool converted = t.subtype == TSUB_FITS_ASCII || t.subtype == TSUB_FITS_IMAGE_HDU;
    if (converted)
        out.subtype = TSUB_FITS_BINTABLE;
    out.pars.clear();
    bool xtension = false, bitpix = false;
    for (FzPar p : t.pars) {
        // Keywords that describe the HDU they stand in are not copied, and
        // the copy writes its own XTENSION and BITPIX once, where the
        // source's first ones stand: a repeated one is not copied.
        if (p.key == "SIMPLE" || p.key == "EXTEND" || p.key == "BLOCKED" || p.key == "CHECKSUM" ||
            p.key == "DATASUM")
            continue;
        if ((p.key == "XTENSION" && std::exchange(xtension, true)) ||
            (p.key == "BITPIX" && std::exchange(bitpix, true)))
            continue;
        if (converted && structural(out, p.key))
            continue;
        if (p.key == "XTENSION") {
            p.value = "BINTABLE";
            p.dtype = DTYPE_CHAR;
        } else if (p.key == "BITPIX") {
            p.value = "8";
            p.dtype = DTYPE_INT;
        }
        out.pars.push_back(p);
    }
    // Display formats are written anew for a binary table made from another
    // kind of HDU; a format with a flag ('-', '0', '+', ' ', '#') has no
    // TDISPn that holds the flag, and one whose conversion is not of the
    // column's type (%d for a real, %g for a logical) becomes its type's:
    // none of them comes back as it was.
    for (auto& col : out.cols) {
        const size_t pct = col.fmt.find('%');
        const bool flagged = pct != std::string::npos && pct + 1 < col.fmt.size() &&
                             std::strchr("-0+ #", col.fmt[pct + 1]) != nullptr;
        const char conv =
            col.fmt.empty() ? 0 : static_cast<char>(std::tolower(static_cast<unsigned char>(col.fmt.back())));
        const bool floating = col.type == DTYPE_REAL || col.type == DTYPE_DOUBLE;
        const bool integral = col.type == DTYPE_INT || col.type == DTYPE_SHORT;
        const bool text = col.type < 0;
        const bool logical = col.type == DTYPE_BOOL;
        const bool foreign = (floating && std::strchr("efg", conv) == nullptr) ||
                             (integral && std::strchr("dioxz", conv) == nullptr) || (text && conv != 's') ||
                             (logical && conv != 'b');
        // Only a plain %<width>[.<digits>]<conversion> has a TDISPn that
        // reads back as it: `%12.eg' is written as the nearest one.
        bool plain = pct == 0 && col.fmt.size() >= 2;
        for (size_t i = 1, dots = 0; plain && i + 1 < col.fmt.size(); ++i) {
            const char ch = col.fmt[i];
            if (ch == '.')
                plain = ++dots == 1 && i + 2 < col.fmt.size();
            else
                plain = std::isdigit(static_cast<unsigned char>(ch)) != 0;
        }
        // A real's format without a precision gains the default one.
        if (floating && col.fmt.find('.') == std::string::npos)
            plain = false;
        if (converted || flagged || foreign || !plain)
            col.fmt_known = false;
    }
    return out;
}

std::vector<XCHAR> fz_wide(const std::string& text)
{
    std::vector<XCHAR> out;
    for (char c : text)
        out.push_back(static_cast<XCHAR>(static_cast<signed char>(c)));
    out.push_back(0);
    return out;
}
