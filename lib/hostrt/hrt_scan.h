// Scanning of numbers, words and tokens; string dictionaries.
//
// Numbers are read without the locale: an optional sign, digits with an
// optional '.', an optional exponent (E, e, D or d, an optional sign and
// digits); or a sexagesimal value h:m or h:m:s (the sign applies to the
// whole; the last field may have a fraction). "INDEF" (and INDEF followed by
// capital letters, as INDEFI) reads as the null value. The longest leading
// number is taken: "12abc" reads 12 and "1.5e+" reads 1.5. Infinities, NaNs
// and hexadecimal forms are not numbers ("0x1F" reads 0), nor is a value too
// large for a double; one too small reads as 0.
//
// Positions (ip) are 0-based indexes into the text, advanced past what was
// read. Every routine has a form for 8-bit and one for 16-bit text.
#pragma once

#include <cstddef>

#include "lib/hostrt/hrt_char.h"

// Decimal integer: skips blanks and tabs, reads an optional sign and digits.
// Returns the characters taken (blanks included), 0 when no digit came or
// the value does not fit an int (ival and ip then unchanged).
int hrt_ctoi(const char* s, size_t* ip, int* ival);
int hrt_ctoi(const hchar* s, size_t* ip, int* ival);

// Floating number as above, after blanks and tabs. Returns the characters
// taken, 0 when there is no number (dval and ip then unchanged).
int hrt_ctod(const char* s, size_t* ip, double* dval);
int hrt_ctod(const hchar* s, size_t* ip, double* dval);

// Formatted input from a string: hrt_sscan starts a scan of a copy of s;
// each garg takes the next item, counted by hrt_nscan. Once an item fails,
// the rest fail too. There is one scan state per process.
//   gargd   a number; INDEF gives HRT_INDEFD
//   gargr   a number as float; INDEF or a magnitude beyond the float range
//           gives HRT_INDEFR
//   gargi   a number truncated toward zero; INDEF or a magnitude above
//           2147483647 gives HRT_INDEFI
//   gargs   as gargi with 32767 and HRT_INDEFS
//   gargb   the next non-blank character: y or Y true, n or N false (the
//           rest of the word is skipped); anything else decodes nothing
//   gargwrd the next word: a run of characters up to a blank, tab or
//           newline, or a quoted string (hrt_ctowrd)
// Each returns 1 when the item was decoded, else 0; on failure the value is
// set to the null of its type (false for gargb, an empty word).
void hrt_sscan(const char* s);
void hrt_sscan(const hchar* s);
int hrt_gargd(double* v);
int hrt_gargr(float* v);
int hrt_gargi(int* v);
int hrt_gargs(short* v);
int hrt_gargb(int* v);
int hrt_gargwrd(char* out, size_t maxch);
int hrt_gargwrd(hchar* out, size_t maxch);
int hrt_nscan();

// Next word after blanks and tabs: a quoted string (double or single quote
// up to the same quote; a backslash before that quote stands for the quote,
// \n \t \\ for newline, tab and backslash, any other backslash stays) or a
// run of characters up to a blank, tab, newline or the end. The word goes
// into out (at most maxch characters). Returns the characters taken from s,
// 0 at the end of the text.
int hrt_ctowrd(const char* s, size_t* ip, char* out, size_t maxch);
int hrt_ctowrd(const hchar* s, size_t* ip, hchar* out, size_t maxch);

// Tokens, after blanks and tabs.
enum : int {
    HRT_TOK_EOS = 0,       // end of the text
    HRT_TOK_NUMBER = 1,    // a number (no sign; the longest leading number)
    HRT_TOK_WORD = 2,      // letters, digits, '$', '.', '_', not starting with a digit
    HRT_TOK_STRING = 3,    // double-quoted string, returned without its quotes
    HRT_TOK_CHARCON = 4,   // single-quoted character constant
    HRT_TOK_PUNCT = 5,     // one of ( ) , : ; [ ] { }
    HRT_TOK_OPERATOR = 6,  // a run of other printable characters (= + - ! / < > ~ ...)
    HRT_TOK_NEWLINE = 7,   // a newline
    HRT_TOK_UNKNOWN = 8,   // a backslash, a control character or a byte above 126
};
// Reads the next token into out (at most maxch characters). Returns its kind.
int hrt_ctotok(const char* s, size_t* ip, char* out, size_t maxch);
int hrt_ctotok(const hchar* s, size_t* ip, hchar* out, size_t maxch);

// Looks in up in a dictionary such as "|row|column|" (the first character
// is the separator). Leading blanks of in are skipped; an entry equal to in
// wins, else the one entry that in abbreviates. Returns the entry's number
// from 1 and copies the entry into out (at most maxch characters); 0 when
// no entry matches or in is empty, -1 when in abbreviates more than one.
int hrt_strdic(const char* in, char* out, size_t maxch, const char* dict);
int hrt_strdic(const hchar* in, hchar* out, size_t maxch, const char* dict);
