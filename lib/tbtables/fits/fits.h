// Shared routines of the FITS table format (fits/): a table of kind
// TKIND_FITS is one extension of a FITS file, read and written through the
// calling layer of fits/calls.h. The routines the core calls are declared in
// tbformat.h; these are the ones the FITS files call among themselves.
//
// HDU numbers: the table library counts HDUs from 0 (the primary HDU) and
// CFITSIO from 1, so table-library HDU n is CFITSIO's absolute HDU n + 1.
#pragma once

#include <string>
#include <vector>

#include "lib/tbtables/tbdesc.h"

// Limits of the FITS format's own buffers, in characters.
constexpr int TBF_EXTNAME_CHARS = 1023;  // EXTNAME read while finding an HDU
constexpr int TBF_PRINT_CHARS = TB_COLTEXT_CHARS;  // a print or display format

// A string value of one card: at most 68 characters between its quotes,
// where a quote is written twice. Keyword values, column names and EXTNAME
// are all held to it.
constexpr size_t TBF_STRING_ROOM = 68;
// The characters `value` takes between the quotes of a card.
inline size_t tbf_card_chars(const std::string& value) {
    size_t n = value.size();
    for (char c : value)
        if (c == '\'') n++;
    return n;
}

// Finds the HDU the descriptor names and makes it current. Returns its
// table-library number, or -2 when no HDU has the wanted EXTNAME and EXTVER;
// extname and extver (-1 when not read) are those of the HDU found, hdutype
// its CFITSIO type.
int tbffnd(TbTable* tp, std::string& extname, int& extver, int& hdutype);

// The root and extension of a file name: "dir/x.fits" gives "x.fits".
std::string tbfrot(const std::string& fname);

// The FITS unit of an open table; raises TERR_NOT_OPEN when there is none.
int tbf_unit(const TbTable* tp, const char* who);
// Opens FITS file `file` to be read and returns its unit: every read of it
// fails, saying so, once a change landed in the file since this open.
int tbf_open_reader(const std::string& file);

// A FITS file's bytes outside CFITSIO (fits/bytes.cpp); each raises a
// table-library error when the system refuses.
// Size of the file in bytes.
long long tbf_file_bytes(const std::string& name);
// Refuses (as CFITSIO's move past the end) an extension number past what
// the table's file can hold, before CFITSIO is asked to move there.
void tbf_hdu_within_file(const TbTable* tp, int extension);
// Size of the file held open as `held` (named `name` in messages).
long long tbf_held_bytes(int held, const std::string& name);
// Up to count bytes of the file held open as `held` from byte `first`
// (0-based) on; fewer at its end.
std::vector<char> tbf_read_bytes(int held, const std::string& name, long long first, long long count);
// Appends count bytes of the file held open as `from` (named `fromname`)
// from byte `first` (0-based) on to the open descriptor `to` of file `toname`.
void tbf_copy_bytes(int from, const std::string& fromname, long long first, long long count, int to,
                    const std::string& toname);
// The directory the name of a file leads to through its links, opened, and
// the file's name in it (leaf). held >= 0: a descriptor on the file, which
// that name in that directory must still be; else the change is refused.
int tbf_open_dir(const std::string& name, int held, std::string& leaf);
// A new empty file beside `name`, open as fd, after the stale temporaries
// of killed rewrites in that directory are removed. held >= 0: a descriptor
// on the file the new one replaces, which `name` must still lead to.
std::string tbf_new_temp(const std::string& name, int& fd, int held);
// Syncs and closes fd, then its file `temp` takes the place of `name` with
// name's permissions; new_file: linked in as a new file, refused when `name`
// appeared meanwhile. A failure names `name`; the temporary is then gone.
void tbf_put_in_place(int fd, const std::string& temp, const std::string& name, bool new_file = false);
// Abandons the replacement of a temporary: it is removed when it is still
// the file made for it.
void tbf_forget_temp(const std::string& temp);

// The writer's lock of a FITS file: an exclusive advisory lock (flock) on
// the file, held from the start of a change to the rename that ends it.
// flock belongs to one open of the file, so a second change begun in this
// process is refused as one in another process is. writable: the file must
// also be writable (a change CFITSIO would have opened it read-write for).
// Returns the descriptor that holds the lock.
int tbf_lock(const std::string& name, bool writable);
// Lets go of a lock (-1: none held); lock becomes -1.
void tbf_unlock(int& lock);
// Removes the table's extension from its file, which is opened read-only:
// the file is rewritten beside itself without the extension's bytes and
// renamed over. A file that does not end where its last HDU says is refused.
void tbf_delete_hdu(TbTable* tp);

// True while the table's file is a new one that has not been closed yet
// (made beside its name, linked into place at close).
bool tbf_new_file(const TbTable* tp);

// Header space: nparams and maxpar from CFITSIO's count of the cards.
void tbf_header_space(TbTable* tp);

// Column keywords of new columns (fits/columns.cpp).
// Binary-table TFORM of a column of the given stored type: "1J", "20A",
// "24A8"; an old character column (DTYPE_CHAR) gets 2 x cell_length
// characters.
std::string tbf_tform(int type, int nelem, int cell_length);
// TNULL is written only for stored 32- and 16-bit integers (J and I):
// the null of that integer, or 0 with has_null false.
long long tbf_tnull(const std::string& tform, bool& has_null);
// Display format (TDISPn) of a print format; width is the field width to
// use when the print format gives none.
std::string tbfptf(const XCHAR* print_format, int width);
// TDISPn, TNULLn and, for a scaled column, TSCALn and TZEROn of new
// column cp written right after the table header (create).
void tbf_new_column_keywords(TbTable* tp, const TbColumn* cp, const std::string& tform, bool scaled);

// Text helpers for 16-bit strings.
std::string tbf8(const XCHAR* s);
void tbf16(const std::string& s, XCHAR* out, int maxch);
// Text read from a string element: a cell of blanks is the empty string
// (CFITSIO gives one blank for it).
std::string tbf_blank_is_empty(std::string s);
// The keyword upper-cased, cut to 8 characters, trailing blanks and tabs dropped.
std::string tbf_keyword(const XCHAR* keyword);
