// Load files: the text form of an in-memory table.
//
// Format (text; every line ends in a newline and holds at most 78 characters
// before it):
//   header   keyword lines "NAME = value", then a line ENDHEADER
//   rows     for each row its "NAME = value" lines, then a line ENDROW
//   end      a line ENDFILE; after it only blank lines
// A name is the text before the first '=', blanks squeezed and upper-cased;
// a value is the text after it, blanks squeezed.  The name COMMENT keeps its
// value exactly as read (leading blank and newline included), and every
// following line, whatever it holds, is appended to it until a line ENDROW,
// ENDHEADER or ENDFILE ("COMMENT =" alone is the empty text; followed by
// more lines of the text, its line end belongs to the text).  Elsewhere blank lines and lines whose first
// non-blank character is '#' are ignored.  The end words count when they
// start in the first column, in any letter case, with only blanks after
// them.  Every column is named in the first row; a row may leave cells out
// (they stay empty) and a repeated name replaces the earlier value.
#ifndef LOADFILE_LOADFILE_H
#define LOADFILE_LOADFILE_H

#include "src/loadfile/table.h"

// Classes of a line of a load file.
enum {
  LOAD_BAD_LINE = 0,   // no newline within the characters read
  LOAD_EOF = 1,        // end of file
  LOAD_BLANK = 2,      // only blanks (outside a COMMENT block)
  LOAD_COMMENT = 3,    // first non-blank character '#' (outside a COMMENT block)
  LOAD_DATA = 4,       // any other line
  LOAD_ENDROW = 5,     // ENDROW
  LOAD_ENDHEADER = 6,  // ENDHEADER
  LOAD_ENDFILE = 7,    // ENDFILE
};

// Characters of a line before its newline.
constexpr int LOAD_LINEMAX = 78;

// A new table read from a load file, or null with lod_error set.
table* read_loadfile(const char* fname);

// Writes a table as a load file: 0, or -1 with lod_error set.  A table that
// would not read back the same is refused before the file is touched
// ("Cannot write loadfile: " and the reason): a name that is not in the
// read-back form (upper case, single blanks, no '=', not empty, no leading
// '#'), a value that is not squeezed (newlines, control bytes, extra
// blanks), a line over LOAD_LINEMAX characters, a COMMENT line that is an
// end word, or a COMMENT text of one line end alone (written as "COMMENT ="
// it would come back empty).  A COMMENT text comes back ending in a newline,
// the empty text empty.
int write_loadfile(const char* fname, table* tab);

#endif
