// The tool's string kit: bounded copies into fixed buffers, case folding,
// blank squeezing, a field splitter with quoting and two dictionary matchers.
//
// A byte is blank when it is an ASCII blank or control byte (value at most
// 32). The bytes 0x80 to 0xFF are characters: they are the letters of names
// and comments in UTF-8 and the 8-bit encodings, and must survive cleaning.
#ifndef VELMLIB_STRKIT_H
#define VELMLIB_STRKIT_H

// A byte that the tool treats as blank.
inline bool is_blank_byte(char c) { return static_cast<unsigned char>(c) <= 32; }

// Copies at most maxch characters of in and a terminator (out: maxch+1 bytes).
void safecopy(char* out, const char* in, int maxch);

// Appends in while the result holds fewer than maxch characters, then a
// terminator (out: maxch+1 bytes).
void safecat(char* out, const char* in, int maxch);

// safecopy and safecat for paths: a path cut at its buffer names some other
// file, so one that does not fit whole ends the run with error 21 naming it.
void pathcopy(char* out, const char* in, int maxch);
void pathcat(char* out, const char* in, int maxch);

// A newly allocated copy; the caller frees it with free().
char* strclone(const char* src);

// Fold ASCII letters to lower or upper case in place; return str.
char* strlcase(char* str);
char* strucase(char* str);

// Drops leading and trailing blanks and turns every inner run of blanks into
// one ' ', in place.
void strclean(char* str);

// Splits str in place into nfield fields at sep (runs of sep make no empty
// field; a field that begins with a quote runs to the matching quote).  ASCII
// control bytes (at most 31) first become ' '.  Unset fields point at the terminator.
void strsplit(char sep, char* str, char** field, int nfield);

// 1-based number of the word of dict ("a|b|c", lower case) that input
// abbreviates uniquely, or 0 (no match, ambiguous or empty input).
int strabbrev(const char* input, const char* dict);

// 1-based number of the first word of dict equal to input, or 0.
int strmatch(const char* input, const char* dict);

#endif
