// Text lists: strings stored back to back, each with its terminator, in one
// growable character buffer; line i of the list is the offset of its string.
// Strings are never freed one by one: replacing a line appends a new string
// and repoints the line, and several lines may share one string.
#ifndef LOADFILE_TEXTLIST_H
#define LOADFILE_TEXTLIST_H

#include "src/loadfile/growbuf.h"

struct textbuf {
  charbuf string;  // every string of the list, each followed by its 0 byte
  intbuf line;     // element i: offset in string of line i's string
  int nline;       // number of lines
};

// Text of the last failure of the text-list, in-memory table and load-file
// functions; set on failure, never cleared.
extern const char* lod_error;

// Error text of a line index outside the allowed range.
extern const char* const text_message;

void init_text(textbuf* text, int line_size, int str_size);

// Index of the new last line, whose string is a copy of str.
int add_text(textbuf* text, const char* str);

// Points line to (0..nline; nline appends) at a copy of str; to or -1.
int put_text(textbuf* text, int to, const char* str);

// String of line from, or null.  Valid until the next append to this list.
const char* get_text(const textbuf* text, int from);

// Lowest line whose string equals str, or -1.
int find_text(const textbuf* text, const char* str);

// Line to (0..nline) shares line from's string; to or -1.
int copy_text(textbuf* text, int from, int to);

// Appends str to line to's string; to or -1.  Lines that shared the old
// string keep it.
int cat_text(textbuf* text, int to, const char* str);

// Frees both arrays (not the record).
void free_text(textbuf* text);

#endif
