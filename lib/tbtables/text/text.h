// Text tables: the file format, its in-memory form, and the routines of the
// format that the core and the other formats call (open, create, close,
// growth and new columns are declared in tbformat.h).
//
// The file is ordinary text, read whole when the table is opened and written
// whole when a changed table is closed. Lines end with a newline, or with a
// carriage return and a newline. Line by line (a logical line is at most
// TBZ_LINE_MAX characters, continuation included; a longer physical line is
// refused as "Unknown table type, or line too long for text file.", and the
// writer refuses to write one):
//
//   "#k " or "#K "   a header keyword line: keyword, optional "=", value and
//                    any comment; kept whole, in file order
//   "#c " or "#C "   a column definition (at least one more character):
//                    name, type word, format word, units; words may be quoted
//   comment          empty, blank, or first non-blank character '#'
//   data             one row: one word per column, blank-separated
//
// Words: a run of characters up to a blank, tab or the end, or a string in
// double or single quotes in which a backslash before the quote stands for
// the quote ("\\" for a backslash, "\n" and "\t" for newline and tab); a
// quoted string keeps its blanks, and takes the room of its value, not of
// its escapes.
// "INDEF" is the null of numeric columns and "INDEFI" is written for a null
// int. In a data line a '#' outside quotes and not after a backslash ends
// the data; one quote state is open at a time and a backslash escapes the
// next character, so "O'Brien" and 'O\'Brien' are one word each; a line that
// ends inside quotes is refused. A comment or data line ending in a backslash
// continues on the next physical line (in a comment, a '#' that begins the
// continuation becomes a blank); keyword and column lines do not continue.
//
// Type words: b Boolean, d double, i int, r real, s short, "ch*N" or "c*N"
// a string of N characters. Text tables hold only double, int and string
// columns: real is kept as double, short as int, Boolean as a string of 8.
// Format words: "%..." as given, or Fortran-like letters (F8.3 is %8.3f,
// I5.3 is %05d, A10 is %-10s; see tbbftp).
//
// A file without "#c" lines is one table whose columns (c1, c2, ...) are
// guessed from all its data lines before any value is stored: a column that
// holds one word that is no number is a string column holding every word
// as written. A name that chooses an extension of a text file is refused.
//
// Output order on write: column-definition lines (when the table has or
// needs them: units, a name other than c1, c2, ..., or rows that would be
// guessed as other columns), keyword lines, the kept comment lines (none
// continuing over a row), then one line per row. A string is quoted when
// an unquoted word would not read back as it (blanks at either end
// included); a number is written so that it reads back as it is.
//
// In memory every column keeps one array of alloc_rows values whose handle is
// the column's row_offset (text/values.h); row r is entry r - 1.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lib/tbtables/tbconv.h"
#include "lib/tbtables/tbdesc.h"

constexpr int TBZ_LINE_CHARS = 5119;     // a line buffer of the callers of the fixed-size tbzlin
constexpr int TBZ_LINE_MAX = 1 << 20;    // longest logical line the reader takes and the writer writes
constexpr int TBZ_EOF = -2;              // tbzlin at the end of the file

// Line kinds of tbzlin.
enum {
    TBZ_DATA = 1,
    TBZ_COMMENT = 2,
    TBZ_KEYWORD = 3,
    TBZ_COLDEF = 4,
};

// Reading (text/read.cpp, text/lines.cpp, text/words.cpp).
// The next logical line, at most maxch characters, into buf; its length
// (TBZ_EOF at the end), with lineno counting physical lines and kind a
// TBZ_ line kind.
int tbzlin(int fd, XCHAR* buf, int maxch, int& lineno, int& kind);
// The same into a line that grows as needed, 0-terminated.
int tbzlin(int fd, std::vector<XCHAR>& line, size_t maxch, int& lineno, int& kind);
int tbbwrd(const XCHAR* line, int& ip, XCHAR* word, int maxch, int& width, int& precision, int& datatype,
           char& code);
// What the data lines of a plain table have shown of one column so far.
struct TbzGuess {
    int datatype;   // DTYPE_INT, DTYPE_DOUBLE or -N (a string of N characters)
    int width;      // widest word, characters
    int precision;  // most significant digits
    char code;      // format code: d int, g h m double, s string
};
// Folds one data line into the columns guessed so far; `first` tells the
// line that defines them. word is scratch of room + 1 characters (room at
// least the line's length). Raises the reader's errors with lineno.
void tbz_guess_line(std::vector<TbzGuess>& cols, bool first, const XCHAR* line, XCHAR* word, int room, int lineno);
// The print format a plain table gives a guessed column.
std::string tbz_guess_format(const TbzGuess& g);
// A double column's value from a word or text: a number, or an infinity as
// the writer writes it (inf, -inf; "infinity" and any case also read).
bool tbz_ctod(const XCHAR* s, double& d);
// True when the whole text (blanks around it allowed) is an infinity word as
// the host's formatted output writes one (inf, -inf, +inf; "infinity" and
// any case also read); d is then that infinity. Header values use it too.
bool tbz_infinity(const XCHAR* s, double& d);
void tbbtyp(const XCHAR* typeword, int& datatype);
void tbztyp(const XCHAR* typeword, int& datatype);
void tbbftp(const XCHAR* formword, XCHAR* format);  // format holds TB_COLTEXT_CHARS + 1

// Cells of one table row, in the caller's type (text/cells.cpp). The core has
// checked the row and extended the table for a put.
template <TbType T>
void tbzget(TbTable* tp, TbColumn* cp, int row, tb_ctype<T>& value);
template <TbType T>
void tbzput(TbTable* tp, TbColumn* cp, int row, tb_ctype<T> value);
// The print format of a column, or its type's default when the format is
// not one conversion (a value written with it would be lost).
const XCHAR* tbz_format(const TbColumn* cp, XCHAR* fallback);  // fallback holds TB_COLTEXT_CHARS + 1
void tbzgtt(TbTable* tp, TbColumn* cp, int row, XCHAR* buffer, int maxch);
void tbzptt(TbTable* tp, TbColumn* cp, int row, const XCHAR* buffer);

// A column over rows first..last; null flags are 1 for a null value. Text
// values are maxch + 1 characters apart.
template <TbType T>
void tbzcget(TbTable* tp, TbColumn* cp, tb_ctype<T> values[], int nullflag[], int first, int last);
template <TbType T>
void tbzcput(TbTable* tp, TbColumn* cp, const tb_ctype<T> values[], int first, int last);
void tbzcgt(TbTable* tp, TbColumn* cp, XCHAR* values, int nullflag[], int maxch, int first, int last);
void tbzcpt(TbTable* tp, TbColumn* cp, const XCHAR* values, int maxch, int first, int last);

// Rows: nulls, shifts.
void tbznll(TbTable* tp, int first, int last);
void tbzudf(TbTable* tp, TbColumn* const cols[], int count, int row);
void tbzsft(TbTable* tp, int first, int shift);

// Keyword lines and the header records made of them (text/keywords.cpp).
void tbzkey(TbTable* tp, const XCHAR* line, int parnum);
void tbz_keep_key(TbTable* tp, const XCHAR* line);  // appends while reading: the table is not changed
void tbz_read_param(TbTable* tp, int parnum, XCHAR* record);          // tbhrpr
// The record of parameter parnum whole (0-terminated): a keyword line may
// hold more than the 80 characters of tbz_read_param's record.
std::vector<XCHAR> tbz_param_record(TbTable* tp, int parnum);
void tbz_write_param(TbTable* tp, int parnum, const XCHAR* record);   // tbhwpr
void tbz_append_param(TbTable* tp, const XCHAR* keyword, int dtype, const XCHAR* value, int& parnum);  // tbhanp

// Refuses a name that chooses an extension (a number, a name or the
// overwrite word): a text file holds one table and no extensions, so the
// choice would open that table under another table's name.
void tbz_no_extension(const TbTable* tp);

// Writing (text/write.cpp).
void tbzwrt(TbTable* tp);
void tbbcmt(TbTable* tp, const XCHAR* text);
