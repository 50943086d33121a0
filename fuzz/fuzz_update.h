// The update pass of the table-file targets: a table read whole into a
// model, changed through the entry points by a script of bytes drawn from
// the input (cells, rows, whole columns and arrays put in every type, rows
// appended past the allocation, cells set undefined, columns and header
// parameters added), the model changed alike, and the file read again and
// held against the model. A difference is a finding: a line on stderr that
// starts "fuzz finding:" and a trap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbdesc.h"

// The bytes that drive the changes; past the end every byte is zero.
struct FzScript {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    unsigned byte() { return at < size ? data[at++] : 0u; }
    int pick(int n) { return n <= 0 ? 0 : static_cast<int>(byte() % static_cast<unsigned>(n)); }
    bool done() const { return at >= size; }
};

// One cell: each element's value as its native getter returns it (the
// bytes of a double, the characters of a string), or nothing where the
// value is not known (cells of appended rows never written, a new
// column's old rows). null: the cell was set undefined and must read so.
struct FzCell {
    std::vector<std::optional<std::string>> el;
    bool null = false;
};

struct FzColumn {
    std::string name, units, fmt;
    int type = 0;
    int nelem = 1;
    // False for a column added to a FITS table: a boolean's print format
    // comes back from its display keyword left-justified.
    bool fmt_known = true;
    std::vector<FzCell> cells;  // one per row of the model
};

struct FzPar {
    std::string key;
    int dtype = 0;
    std::string value;
};

// A header parameter added by the script, checked through its typed getter.
struct FzNewPar {
    std::string key;
    int dtype = 0;
    double number = 0;
    std::string text;
};

struct FzTable {
    int nrows = 0;
    int kind = 0;  // TKIND_*
    int subtype = 0;
    std::vector<FzColumn> cols;
    std::vector<FzPar> pars;
    std::vector<FzNewPar> added;
    // A column or parameter add was refused: the table may hold more.
    bool loose = false;
    // A FITS file's primary header, not an image extension.
    bool primary = false;
};

// Reads the table name opens, whole, into t. False when it does not open,
// reports any error, or is larger than the bounds of the pass.
bool fz_snapshot(const std::string& name, FzTable& t);

// Changes the open table tp as the script says (at most max_ops changes),
// and t with it. A change the library refuses leaves its cells as they were.
void fz_change(IRAFPointer tp, FzTable& t, FzScript& s, int max_ops);

// Opens name read-only and holds it against t; what names the case in the
// finding's message.
void fz_check(const std::string& name, const FzTable& t, const char* what);

// Reports a finding and traps.
[[noreturn]] void fz_finding(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The whole pass on one table file: the model read, the file opened for
// update and changed, closed, read back and checked; then copied and the
// copy checked, and the copy renamed and checked under its new name.
// copy_name and moved_name are paths in the scratch directory.
void fz_update_file(const std::string& path, const std::string& copy_name, const std::string& moved_name,
                    FzScript& s);

// A new table under name (a file, or a FITS extension to add or replace)
// with one to three columns drawn from the script, made, read into t and
// changed as fz_change does. False when the library refused to make it.
bool fz_new_table(const std::string& name, FzTable& t, FzScript& s);

// Creates the table tp holds (its columns defined), reads it into t and
// changes it as the update pass does, up to max_ops changes. False when the
// library refused to make it; closed says whether the changes' close did
// (when it did not, t is the table as made: a FITS change is whole or not
// at all).
bool fz_create_changed(IRAFPointer tp, const std::string& name, FzTable& t, FzScript& s, int max_ops, bool& closed);

// While on, the changes write only values that every storage format holds
// exactly (for a table copied between formats).
void fz_portable_values(bool on);

// The model of a FITS extension as a copy of it reads: an ASCII table or
// an image extension is copied as a binary table.
FzTable fz_as_binary_table(const FzTable& t);

// A text as the library's 16-bit string, bytes taken as signed chars as the
// binding converts them.
std::vector<XCHAR> fz_wide(const std::string& text);
