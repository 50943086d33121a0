// Random round-trip test: the model of one table, as the test means it to
// be, and the rules of what each storage format keeps of it.
//
// A table is generated from (seed, index) alone, so any failure names the
// two numbers that rebuild it. The model holds every value the way the
// caller put it; what a format is documented to keep of it (its print
// format, its null conventions, FITS's printable-ASCII strings) is applied
// by rt_keep() when the comparator builds what it expects to read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The four storage formats, in the order the test walks them.
enum RtFmt { RT_ROW, RT_COL, RT_TEXT, RT_FITS, RT_NFMT };

// File extension of each format (the column-ordered one is set by tbpset).
const char* rt_ext(RtFmt f);
const char* rt_fmt_name(RtFmt f);

// One element of a cell: null, or a number (exact for every numeric type
// and Booleans 0/1), or a string.
struct RtVal {
    bool null = false;
    double d = 0;   // bool, short, int, real (as float), double
    std::string s;  // strings
};

struct RtCol {
    std::string name;   // unique; longer than 20 characters only with longnames
    std::string units;  // may be empty
    int dtype = 0;      // DTYPE_* or -N for a string of N characters
    int nelem = 1;      // > 1 only in tables with arrays
    std::vector<std::vector<RtVal>> cells;  // [row][element]
    std::vector<bool> undef;                // row's cell set undefined as a whole
};

// Header parameter kinds: the PTYPE letters, plus 'H' for HISTORY and 'C'
// for COMMENT entries.
struct RtPar {
    std::string key;  // upper case, at most 8 characters, unique
    char kind = 't';
    RtVal v;
};

struct RtTable {
    uint64_t seed = 0;
    int index = 0;
    int nrows = 0;
    bool arrays = false;  // some column has more than one element
    // Two columns whose names are longer than 20 characters and agree in
    // their first 20: each format keeps both names whole or refuses them.
    bool longnames = false;
    std::vector<RtCol> cols;
    std::vector<RtPar> pars;
};

// The table of (seed, index).
RtTable rt_generate(uint64_t seed, int index);

// True when the text holds a byte FITS cannot hold in a string (outside
// printable ASCII).
bool rt_fits_unprintable(const std::string& s);
// True when format f cannot hold everything of the table, so that a write
// or copy into it may fail, and must fail with an error if it changes
// anything: FITS holds no bytes outside printable ASCII, no infinite, NaN
// or null header value and no empty commentary card; text and
// column-ordered tables no arrays; a text keyword line no control
// characters.
bool rt_refuses(RtFmt f, const RtTable& t);

// A column name as format f keeps it: a binary format's column record
// holds its first 20 characters, and a lookup matches names
// whole, so the column is found by the kept name.
std::string rt_keep_name(RtFmt f, const std::string& name);

// Column datatype as a format holds its values (a text table keeps reals as
// doubles, shorts as ints, Booleans as strings of 8); its column
// description may give either this or the declared type.
int rt_held_dtype(RtFmt f, int dtype);

// One element as format f keeps it.
RtVal rt_keep(RtFmt f, const RtCol& c, const RtVal& v);

// An element read with the model column's type from a table of format f
// whose column holds type held (a text table's int for a short, double for
// a real).
RtVal rt_read_conv(RtFmt f, int held, const RtCol& c, const RtVal& v);

// A parameter's value as format f keeps it, and as the library's typed
// get reads the kept value. added: the value reaches f as the text of an
// add (from the caller, or copied out of a FITS header, whose cards hold
// the text whole), which a binary or text table splits into value and
// comment; a copy between those two carries the value as is.
RtVal rt_keep_par(RtFmt f, const RtPar& p, bool added);
RtVal rt_read_par(const RtPar& p, const RtVal& v);

// Text of a value for messages: numbers with all their digits, strings
// quoted with escapes for unprintable bytes.
std::string rt_show(int dtype, const RtVal& v);
std::string rt_type_name(int dtype);
