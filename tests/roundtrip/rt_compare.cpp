/*
 * Works out what a model table should hold after a chain of formats, then either reports the first
 * place where a read table differs or writes the expectation as JSON. A cell goes through stored,
 * which applies rt_keep for the formats in order; for the comparison, kept adds the conversion
 * done by the library's get. Parameters take a similar path through kept_par. rt_compare checks
 * the shape before the contents, because its indexing into the read data relies on matching
 * counts.
 */
#include "tests/roundtrip/rt_compare.h"

#include <cmath>
#include <cstdio>

#include "lib/tbtables/tbcodes.h"

namespace {

int kept_dtype(int dtype, const RtChain& chain);

// What the chain stores of a value, and what the library's get of the
// model column's type reads of that.
RtVal stored(const RtCol& c, const RtVal& v, const RtChain& chain)
{
    // Each format works on what the one before it left, so the order of the chain matters and
    // losses add up. An empty chain gives the value back unchanged.
    RtVal k = v;
    for (RtFmt f : chain.fmts)
        k = rt_keep(f, c, k);
    return k;
}

RtVal kept(const RtCol& c, const RtVal& v, const RtChain& chain)
{
    // Only the last format is read through the library's get, and the type it holds is the
    // declared type carried through the whole chain. The chain must name at least one format,
    // since back() on an empty vector is undefined.
    return rt_read_conv(chain.fmts.back(), kept_dtype(c.dtype, chain), c, stored(c, v, chain));
}

RtVal kept_par(const RtPar& p, const RtChain& chain)
{
    RtPar k = p;
    bool added = true;  // the first format has the caller's add
    for (RtFmt f : chain.fmts) {
        // For a chain of FITS, then text, added is true both times; for text, then FITS, it is
        // true and then false.
        k.v = rt_keep_par(f, k, added);
        added = f == RT_FITS;  // a copy out of FITS adds the card's text
    }
    return k.v;
}

// Equal as the caller sees them: nulls alike, numbers bit for bit apart
// from the sign of a NaN (no NaN reaches here: every format reads it as
// null), strings byte for byte.
bool same(int dtype, const RtVal& a, const RtVal& b)
{
    // A negative dtype marks a string column. Its null flag is ignored, so a null string equals an
    // empty one if both hold no text.
    if (dtype < 0)
        return a.s == b.s;
    if (a.null || b.null)
        return a.null == b.null;
    // The == operator takes 0 and -0 as equal, so the sign bits are compared as well to catch a
    // lost minus sign.
    return a.d == b.d && std::signbit(a.d) == std::signbit(b.d);
}

int kept_dtype(int dtype, const RtChain& chain)
{
    for (RtFmt f : chain.fmts)
        dtype = rt_held_dtype(f, dtype);
    return dtype;
}

// After a text table, the description gives either the declared type or
// the type the values are held in.
bool dtype_ok(int want, int got, const RtChain& chain)
{
    // The held type is accepted after any chain; where the formats keep the declared type, both
    // tests ask for the same thing.
    return got == want || got == kept_dtype(want, chain);
}

std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

// Only the read entries are trimmed of blanks and tabs at both ends; the expected ones are taken
// as they are. The result is empty when the lists agree.
std::string compare_list(const char* what, const std::vector<std::string>& want, const std::vector<std::string>& got)
{
    // Running to the longer length reports missing and surplus entries too: with two wanted and
    // one read, entry 2 is "got nothing".
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        const std::string w = i < want.size() ? rt_show(-1, RtVal{false, 0, want[i]}) : "nothing";
        const std::string g = i < got.size() ? rt_show(-1, RtVal{false, 0, trimmed(got[i])}) : "nothing";
        if (w != g)
            return std::string(what) + " entry " + std::to_string(i + 1) + ": expected " + w + ", got " + g;
    }
    return "";
}

std::string json_string(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char ch : s) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch > 0x7e) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", ch);
            out += esc;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

std::string json_value(int dtype, const RtVal& v)
{
    if (v.null)
        return "null";
    if (dtype < 0)
        return json_string(v.s);
    char buf[64];
    // Seventeen significant digits bring a double back exactly: 0.1 is written as
    // 0.10000000000000001. The quotes keep the JSON valid for infinities, which have no JSON
    // number form.
    std::snprintf(buf, sizeof buf, "\"%.17g\"", v.d);
    return buf;
}

}  // namespace

RtTable rt_kept_names(const RtTable& t, const RtChain& chain)
{
    RtTable k = t;
    for (RtCol& c : k.cols)
        for (RtFmt f : chain.fmts)
            c.name = rt_keep_name(f, c.name);
    return k;
}

std::string rt_compare(const RtTable& t, const RtChain& chain, const RtRead& got)
{
    if (!got.err.empty())
        return "error " + got.err;
    // These two counts must match before the loops below, which index the read columns and rows by
    // the model's sizes.
    if (got.nrows != t.nrows)
        return "rows: expected " + std::to_string(t.nrows) + ", got " + std::to_string(got.nrows);
    if (got.ncols != static_cast<int>(t.cols.size()))
        return "columns: expected " + std::to_string(t.cols.size()) + ", got " + std::to_string(got.ncols);
    for (size_t c = 0; c < t.cols.size(); ++c) {
        const RtCol& col = t.cols[c];
        const RtColRead& g = got.cols[c];
        const std::string at = "column " + col.name;
        // A column that was not found has no cells to index, so this test comes before the others.
        if (!g.found)
            return at + ": not found";
        if (g.name != col.name)
            return at + ": name reads back as \"" + g.name + "\"";
        if (g.units != col.units)
            return at + ": units expected \"" + col.units + "\", got \"" + g.units + "\"";
        if (!dtype_ok(col.dtype, g.dtype, chain))
            return at + ": type expected " + rt_type_name(col.dtype) + ", got " + rt_type_name(g.dtype);
        if (g.nelem != col.nelem)
            return at + ": elements expected " + std::to_string(col.nelem) + ", got " + std::to_string(g.nelem);
        for (int row = 0; row < t.nrows; ++row)
            for (int e = 0; e < col.nelem; ++e) {
                // The expected value is worked out from the original cell each time, and the
                // message shows the put, expected and read values so that a loss can be traced.
                const RtVal want = kept(col, col.cells[static_cast<size_t>(row)][static_cast<size_t>(e)], chain);
                const RtVal& have = g.cells[static_cast<size_t>(row)][static_cast<size_t>(e)];
                if (!same(col.dtype, want, have))
                    return at + " (" + rt_type_name(col.dtype) + ") row " + std::to_string(row + 1) + " element " +
                           std::to_string(e + 1) + ": put " +
                           rt_show(col.dtype, col.cells[static_cast<size_t>(row)][static_cast<size_t>(e)]) +
                           ", expected " + rt_show(col.dtype, want) + ", got " + rt_show(col.dtype, have);
            }
    }
    std::vector<std::string> history, comments;
    size_t n = 0;
    for (const RtPar& p : t.pars) {
        const RtVal want = kept_par(p, chain);
        // History and comment entries share their keywords, so they are gathered in model order
        // and compared as lists after the loop.
        if (p.kind == 'H' || p.kind == 'C') {
            (p.kind == 'H' ? history : comments).push_back(want.s);
            continue;
        }
        // The reader leaves history and comments out of pars, so n moves on only for the other
        // kinds and stays in step with them.
        const RtParRead& g = got.pars[n++];
        const RtVal read = rt_read_par(p, want);
        const std::string at = std::string("parameter ") + p.key + " (" + p.kind + ")";
        if (!g.found)
            return at + ": not found";
        // For same, only the sign of this type matters: all the non-text kinds are compared as
        // doubles.
        const int dtype = p.kind == 't' ? -1 : DTYPE_DOUBLE;
        if (!same(dtype, read, g.v))
            return at + ": put " + rt_show(dtype, p.v) + ", expected " + rt_show(dtype, read) + ", got " +
                   rt_show(dtype, g.v);
    }
    std::string d = compare_list("HISTORY", history, got.history);
    if (d.empty())
        d = compare_list("COMMENT", comments, got.comments);
    return d;
}

std::string rt_expect_json(const RtTable& t, const RtChain& chain)
{
    std::string j = "{\"nrows\": " + std::to_string(t.nrows) + ", \"columns\": [";
    for (size_t c = 0; c < t.cols.size(); ++c) {
        const RtCol& col = t.cols[c];
        j += c ? ", " : "";
        // Both types are given: the declared one, and the one the values are held in after the
        // chain.
        j += "{\"name\": " + json_string(col.name) + ", \"units\": " + json_string(col.units) +
             ", \"type\": \"" + rt_type_name(col.dtype) + "\", \"stored\": \"" +
             rt_type_name(kept_dtype(col.dtype, chain)) + "\", \"nelem\": " + std::to_string(col.nelem) +
             ", \"cells\": [";
        for (int row = 0; row < t.nrows; ++row) {
            j += row ? ", [" : "[";
            for (int e = 0; e < col.nelem; ++e) {
                j += e ? ", " : "";
                // astropy reads what the file stores, not the library's get.
                j += json_value(col.dtype, stored(col, col.cells[static_cast<size_t>(row)][static_cast<size_t>(e)], chain));
            }
            j += "]";
        }
        j += "]}";
    }
    j += "], \"params\": [";
    bool first = true;
    for (const RtPar& p : t.pars) {
        j += first ? "" : ", ";
        first = false;
        const RtVal v = kept_par(p, chain);
        // Unlike in rt_compare, history and comments stay in the one params list in model order,
        // and no rt_read_par step is applied.
        j += "{\"key\": " + json_string(p.key) + ", \"kind\": \"" + std::string(1, p.kind) + "\", \"value\": " +
             json_value(p.kind == 't' || p.kind == 'H' || p.kind == 'C' ? -1 : DTYPE_DOUBLE, v) + "}";
    }
    return j + "]}\n";
}
