/*
 * Writes model tables to disk through the tables library's C interface and reads them back into
 * plain structures for comparison. rt_write defines the columns before the table is created and
 * puts parameters and cells after; rt_read looks up columns and ordinary parameters by name, and
 * lists history and comments by position. Numeric nulls cross the interface as the INDEF value of
 * their type. RtErr keeps the first failure message, which ends up as the returned text or the err
 * field. Rows count from 1 in library calls and from 0 in the vectors.
 */
#include "tests/roundtrip/rt_io.h"

#include <cmath>
#include <vector>

#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"

namespace {

constexpr int kText = 2100;  // wider than any string or parameter the test makes

bool is_comment_kind(char k)
{
    return k == 'H' || k == 'C';
}

// Puts one row's cell with the entry point of the column's declared type: the single-element call
// when nelem is 1, otherwise the array call starting at element 1. The cell must hold nelem
// values, because the array calls are told to take n of them.
void put_cell(IRAFPointer tp, IRAFPointer cp, int row, const RtCol& c, const std::vector<RtVal>& cell, RtErr& e)
{
    const int n = c.nelem;
    if (c.dtype < 0) {
        std::vector<std::string> s;
        // A string null has no marker value of its own here and is put as an empty string.
        for (const RtVal& v : cell)
            s.push_back(v.null ? std::string() : v.s);
        if (n == 1) {
            c_tbeptt(tp, cp, row, s[0].c_str());
            e.check("tbeptt");
            return;
        }
        // The entry point takes maxch: strings longer than the column are
        // cut by the table, not here.
        size_t w = 1;
        // All buffers get the length of the longest string, and at least 1, so that maxch is
        // positive even when every string is empty. For "ab" and "abcd", w is 4 and each buffer
        // has 5 bytes.
        for (const auto& x : s)
            w = std::max(w, x.size());
        std::vector<std::vector<char>> store;
        std::vector<char*> ptr;
        for (const auto& x : s) {
            store.emplace_back(x.begin(), x.end());
            // The extra byte and the zero fill end each string, including the longest.
            store.back().resize(w + 1, '\0');
        }
        for (auto& x : store)
            ptr.push_back(x.data());
        c_tbaptt(tp, cp, row, ptr.data(), static_cast<int>(w), 1, n);
        e.check("tbaptt");
        return;
    }
    switch (c.dtype) {
    case DTYPE_BOOL: {
        std::vector<Bool> b;
        // No null can be passed for a boolean, so it goes in as false; a truly undefined cell
        // comes from the tbrudf step in rt_write.
        for (const RtVal& v : cell)
            b.push_back(v.null ? 0 : static_cast<Bool>(v.d));
        if (n == 1)
            c_tbeptb(tp, cp, row, b[0]);
        else
            c_tbaptb(tp, cp, row, b.data(), 1, n);
        break;
    }
    case DTYPE_SHORT: {
        std::vector<short> b;
        // The null marker is an ordinary short, so a model value equal to INDEF_SHORT would be
        // indistinguishable from a null.
        for (const RtVal& v : cell)
            b.push_back(v.null ? INDEF_SHORT : static_cast<short>(v.d));
        if (n == 1)
            c_tbepts(tp, cp, row, b[0]);
        else
            c_tbapts(tp, cp, row, b.data(), 1, n);
        break;
    }
    case DTYPE_INT: {
        std::vector<int> b;
        for (const RtVal& v : cell)
            b.push_back(v.null ? INDEF_INT : static_cast<int>(v.d));
        if (n == 1)
            c_tbepti(tp, cp, row, b[0]);
        else
            c_tbapti(tp, cp, row, b.data(), 1, n);
        break;
    }
    case DTYPE_REAL: {
        std::vector<float> b;
        // The value is narrowed to float before the put, so a model value of 0.1 enters the table
        // as the nearest float, not as the double.
        for (const RtVal& v : cell)
            b.push_back(v.null ? INDEF_REAL : static_cast<float>(v.d));
        if (n == 1)
            c_tbeptr(tp, cp, row, b[0]);
        else
            c_tbaptr(tp, cp, row, b.data(), 1, n);
        break;
    }
    default: {
        std::vector<double> b;
        for (const RtVal& v : cell)
            b.push_back(v.null ? INDEF_DOUBLE : v.d);
        if (n == 1)
            c_tbeptd(tp, cp, row, b[0]);
        else
            c_tbaptd(tp, cp, row, b.data(), 1, n);
        break;
    }
    }
    e.check(n == 1 ? "tbept*" : "tbapt*");
}

// Numeric kinds turn a null into INDEF. The boolean kind and the text kinds, which take the
// default branch along with history and comments, ignore the null flag.
void put_par(IRAFPointer tp, const RtPar& p, RtErr& e)
{
    const char* key = p.key.c_str();
    switch (p.kind) {
    case 'b': c_tbhadb(tp, key, static_cast<Bool>(p.v.d)); break;
    case 'i': c_tbhadi(tp, key, p.v.null ? INDEF_INT : static_cast<int>(p.v.d)); break;
    case 'r': c_tbhadr(tp, key, p.v.null ? INDEF_REAL : static_cast<float>(p.v.d)); break;
    case 'd': c_tbhadd(tp, key, p.v.null ? INDEF_DOUBLE : p.v.d); break;
    default: c_tbhadt(tp, key, p.v.s.c_str()); break;
    }
    e.check("tbhad*");
}

// Reads with the entry point of the model's type, not the type the file reports, so the library
// converts where the two differ. That is the conversion the comparator allows for in its expected
// values.
std::vector<RtVal> get_cell(IRAFPointer tp, IRAFPointer cp, int row, const RtCol& c, RtErr& e)
{
    const int n = c.nelem;
    std::vector<RtVal> out(static_cast<size_t>(n));
    if (c.dtype < 0) {
        // Room beyond the declared width, so that a cell holding more than
        // its width shows it.
        const int w = -c.dtype + 8;
        // A column of type -5 is read with w = 13 into buffers of 14 bytes, the last one left for
        // the terminator.
        std::vector<std::vector<char>> store(static_cast<size_t>(n), std::vector<char>(static_cast<size_t>(w) + 1, '\0'));
        if (n == 1) {
            c_tbegtt(tp, cp, row, store[0].data(), w);
            e.check("tbegtt");
        } else {
            std::vector<char*> ptr;
            for (auto& x : store)
                ptr.push_back(x.data());
            c_tbagtt(tp, cp, row, ptr.data(), w, 1, n);
            e.check("tbagtt");
        }
        // Only the text is filled in; the null flag of a string is left alone, since strings are
        // compared by their text.
        for (int i = 0; i < n; ++i)
            out[static_cast<size_t>(i)].s = store[static_cast<size_t>(i)].data();
        return out;
    }
    std::vector<double> d(static_cast<size_t>(n));
    switch (c.dtype) {
    case DTYPE_BOOL: {
        std::vector<Bool> b(static_cast<size_t>(n));
        if (n == 1)
            c_tbegtb(tp, cp, row, b.data());
        else
            c_tbagtb(tp, cp, row, b.data(), 1, n);
        // Any nonzero boolean becomes 1, so the comparison does not depend on how the library
        // represents true.
        for (int i = 0; i < n; ++i)
            out[static_cast<size_t>(i)].d = b[static_cast<size_t>(i)] != 0 ? 1 : 0;
        break;
    }
    case DTYPE_SHORT: {
        std::vector<short> b(static_cast<size_t>(n));
        if (n == 1)
            c_tbegts(tp, cp, row, b.data());
        else
            c_tbagts(tp, cp, row, b.data(), 1, n);
        for (int i = 0; i < n; ++i) {
            out[static_cast<size_t>(i)].d = b[static_cast<size_t>(i)];
            // Nulls are recognised in the column's own type, before the widened value is used; d
            // still holds the INDEF number, which the comparator ignores when both sides are null.
            out[static_cast<size_t>(i)].null = b[static_cast<size_t>(i)] == INDEF_SHORT;
        }
        break;
    }
    case DTYPE_INT: {
        std::vector<int> b(static_cast<size_t>(n));
        if (n == 1)
            c_tbegti(tp, cp, row, b.data());
        else
            c_tbagti(tp, cp, row, b.data(), 1, n);
        for (int i = 0; i < n; ++i) {
            out[static_cast<size_t>(i)].d = b[static_cast<size_t>(i)];
            out[static_cast<size_t>(i)].null = b[static_cast<size_t>(i)] == INDEF_INT;
        }
        break;
    }
    case DTYPE_REAL: {
        std::vector<float> b(static_cast<size_t>(n));
        if (n == 1)
            c_tbegtr(tp, cp, row, b.data());
        else
            c_tbagtr(tp, cp, row, b.data(), 1, n);
        for (int i = 0; i < n; ++i) {
            // Float to double is exact, so no further rounding enters here and the comparator sees
            // the value the library gave.
            out[static_cast<size_t>(i)].d = b[static_cast<size_t>(i)];
            out[static_cast<size_t>(i)].null = b[static_cast<size_t>(i)] == INDEF_REAL;
        }
        break;
    }
    default: {
        if (n == 1)
            c_tbegtd(tp, cp, row, d.data());
        else
            c_tbagtd(tp, cp, row, d.data(), 1, n);
        for (int i = 0; i < n; ++i) {
            out[static_cast<size_t>(i)].d = d[static_cast<size_t>(i)];
            out[static_cast<size_t>(i)].null = d[static_cast<size_t>(i)] == INDEF_DOUBLE;
        }
        break;
    }
    }
    e.check(n == 1 ? "tbegt*" : "tbagt*");
    return out;
}

RtParRead get_par(IRAFPointer tp, const RtPar& p)
{
    RtParRead r;
    const char* key = p.key.c_str();
    // A separate error record keeps a missing keyword out of the table-wide error, which would
    // make the comparator stop before it looks at any column.
    RtErr local;
    switch (p.kind) {
    case 'b': r.v.d = c_tbhgtb(tp, key) != 0 ? 1 : 0; break;
    case 'i': {
        const int i = c_tbhgti(tp, key);
        r.v.d = i;
        r.v.null = i == INDEF_INT;
        break;
    }
    case 'r': {
        const float f = c_tbhgtr(tp, key);
        r.v.d = f;
        r.v.null = f == INDEF_REAL;
        break;
    }
    case 'd': {
        const double d = c_tbhgtd(tp, key);
        r.v.d = d;
        r.v.null = d == INDEF_DOUBLE;
        break;
    }
    default: {
        // The buffer is one byte longer than the length passed and filled with zeros, so the text
        // is terminated even at full length.
        std::vector<char> buf(kText + 1, '\0');
        c_tbhgtt(tp, key, buf.data(), kText);
        r.v.s = buf.data();
        break;
    }
    }
    // A keyword that is missing is reported by the comparator, not as an error.
    r.found = !local.check("tbhgt*");
    return r;
}

}  // namespace

// Returns whether the library reports an error now, but records the text only when none is held.
// Callers can thus stop a loop on a later failure while the message still names the first one.
bool RtErr::check(const char* call)
{
    if (c_iraferr() == 0)
        return false;
    if (what.empty())
        what = std::string(call) + ": error " + std::to_string(c_iraferr()) + " \"" + c_iraferrmsg() + "\"";
    return true;
}

// Returns an empty string on success, otherwise the first error. A failed put does not stop the
// loops: the rest is still attempted and the table is closed.
std::string rt_write(const RtTable& t, RtFmt f, const std::string& path)
{
    RtErr e;
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_NEW, 0);
    // A zero pointer is treated as a failure even when no error is set, with a message of its own
    // so that the result is not mistaken for success.
    if (e.check("tbtopn") || tp == 0)
        return e.what.empty() ? "tbtopn gave no table" : e.what;
    // A new file's kind comes from its name only for FITS; the others are
    // asked for.
    if (f == RT_COL || f == RT_TEXT) {
        // The kind has to be chosen before tbtcre, which creates the file.
        c_tbpset(tp, TPAR_TABLE_TYPE, f == RT_COL ? TKIND_COLUMN_ORDERED : TKIND_TEXT);
        e.check("tbpset");
    }
    std::vector<IRAFPointer> cps;
    for (const RtCol& c : t.cols) {
        IRAFPointer cp = 0;
        c_tbcdef1(tp, &cp, c.name.c_str(), c.units.c_str(), "", c.dtype, c.nelem);
        e.check("tbcdef1");
        // Pushed even after a failed definition, so that cps[c] keeps matching t.cols[c].
        cps.push_back(cp);
    }
    c_tbtcre(tp);
    // Nothing can be put into a table that was not created, so this failure ends the write, after
    // closing. The text returned may be that of an earlier tbpset or tbcdef1 error.
    if (e.check("tbtcre")) {
        c_tbtclo(tp);
        return e.what;
    }
    for (const RtPar& p : t.pars)
        put_par(tp, p, e);
    for (int row = 1; row <= t.nrows; ++row) {
        for (size_t c = 0; c < t.cols.size(); ++c)
            put_cell(tp, cps[c], row, t.cols[c], t.cols[c].cells[static_cast<size_t>(row - 1)], e);
        // Undefining comes after the row's puts, because a later put would give the cell a value
        // again. It clears the whole cell, with all its elements.
        for (size_t c = 0; c < t.cols.size(); ++c)
            if (t.cols[c].undef[static_cast<size_t>(row - 1)]) {
                c_tbrudf(tp, &cps[c], 1, row);
                e.check("tbrudf");
            }
    }
    c_tbtclo(tp);
    e.check("tbtclo");
    return e.what;
}

// The model t only says what to look for and with which types; its column names must be the ones
// the file has, as rt_kept_names gives them.
RtRead rt_read(const RtTable& t, const std::string& name)
{
    RtRead r;
    RtErr e;
    const IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_READ, 0);
    if (e.check("tbtopn") || tp == 0) {
        r.err = e.what.empty() ? "tbtopn gave no table" : e.what;
        return r;
    }
    r.nrows = c_tbpsta(tp, TPAR_NROWS);
    r.ncols = c_tbpsta(tp, TPAR_NCOLS);
    r.kind = c_tbpsta(tp, TPAR_TABLE_TYPE);
    e.check("tbpsta");
    for (const RtCol& c : t.cols) {
        RtColRead cr;
        IRAFPointer cp = 0;
        c_tbcfnd1(tp, c.name.c_str(), &cp);
        e.check("tbcfnd1");
        if (cp != 0) {
            cr.found = true;
            std::vector<char> name_(kText + 1), units(kText + 1), fmt(kText + 1);
            int colnum = 0, lenfmt = 0;
            c_tbcinf(cp, &colnum, name_.data(), units.data(), fmt.data(), &cr.dtype, &cr.nelem, &lenfmt);
            e.check("tbcinf");
            cr.name = name_.data();
            cr.units = units.data();
            cr.fmt = fmt.data();
            // The smaller count keeps the reads inside the file, and no more rows are fetched than
            // the model has. A differing count is still reported, from nrows.
            for (int row = 1; row <= std::min(r.nrows, t.nrows); ++row)
                cr.cells.push_back(get_cell(tp, cp, row, c, e));
        }
        // A column that is not found is pushed as well, so r.cols has one entry per model column,
        // in the same order.
        r.cols.push_back(cr);
    }
    for (const RtPar& p : t.pars)
        if (!is_comment_kind(p.kind))
            r.pars.push_back(get_par(tp, p));
    const int npar = c_tbpsta(tp, TPAR_NPARAMS);
    // Repeated HISTORY and COMMENT entries cannot be told apart by keyword, so the header is
    // walked by number. This keeps their file order, which the comparator relies on; other
    // keywords are passed over.
    for (int n = 1; n <= npar; ++n) {
        char keyword[kText + 1] = "";
        std::vector<char> value(kText + 1, '\0');
        int dtype = 0;
        c_tbhgnp(tp, n, keyword, &dtype, value.data());
        if (e.check("tbhgnp"))
            break;
        const std::string k = keyword;
        if (k == "HISTORY")
            r.history.push_back(value.data());
        else if (k == "COMMENT")
            r.comments.push_back(value.data());
    }
    c_tbtclo(tp);
    e.check("tbtclo");
    r.err = e.what;
    return r;
}

// Reports which rows and columns an opened name gives access to. If the name selects rows 2 and 5,
// nrows is 2 and rows becomes 2, 5.
RtSel rt_select(const std::string& name)
{
    RtSel s;
    RtErr e;
    const IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_READ, 0);
    if (e.check("tbtopn") || tp == 0) {
        s.err = e.what.empty() ? "tbtopn gave no table" : e.what;
        return s;
    }
    const int nrows = c_tbpsta(tp, TPAR_NROWS);
    for (int i = 1; i <= nrows; ++i) {
        int rownum = 0;
        c_tbsirow(tp, i, &rownum);
        // A failure ends the loop before the zero in rownum can be stored as a row.
        if (e.check("tbsirow"))
            break;
        s.rows.push_back(rownum);
    }
    const int ncols = c_tbpsta(tp, TPAR_NCOLS);
    // The names are listed by position in the opened table, so a selection that reorders columns
    // shows in their order.
    for (int c = 1; c <= ncols; ++c) {
        const IRAFPointer cp = c_tbcnum(tp, c);
        char buf[kText + 1] = "";
        c_tbcigt(cp, CPAR_NAME, buf, kText);
        e.check("tbcigt");
        s.cols.push_back(buf);
    }
    c_tbtclo(tp);
    e.check("tbtclo");
    s.err = e.what;
    return s;
}
