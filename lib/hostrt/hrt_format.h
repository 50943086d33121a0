// Formatted output of the host run-time.
//
// A format is text with conversions "%[flags][width][.precision]code":
//   flags      '-' left-justify, '0' pad with zeros, '+' always a sign,
//              ' ' a blank for a positive sign
//   code d     integer (a real value is rounded, halves away from zero)
//        x o   integer in hexadecimal or octal
//        f e g fixed, exponent or general floating form
//        h H   sexagesimal with three fields, h:mm:ss.s; H divides by 15 first
//              (degrees to hours); the precision counts decimals of seconds
//        m M   sexagesimal with two fields, m:ss.s; M divides by 15 first
//        b     Boolean: "yes" or "no"
//        s     string (the precision cuts it)
//        c     one character
//   "%%" is a percent sign. There is no '*' and no length modifier.
// A value equal to its type's null prints as "INDEF" in the field, as does
// a NaN; output does not depend on the locale. A conversion that does not
// parse is copied as text and takes no argument; a conversion without an
// argument prints nothing. Formats read from files or given by callers go
// through the same parser: they are never handed to the C library's printf.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "lib/hostrt/hrt_char.h"

// Argument kinds; the kind tells which null value the argument is tested for.
enum : int {
    HRT_ARG_BOOL = 1,    // int, 0 false
    HRT_ARG_SHORT = 3,   // short, null HRT_INDEFS
    HRT_ARG_INT = 4,     // int, null HRT_INDEFI
    HRT_ARG_LONG = 5,    // long long, no null
    HRT_ARG_REAL = 6,    // float, null HRT_INDEFR
    HRT_ARG_DOUBLE = 7,  // double, null HRT_INDEFD
    HRT_ARG_STR = 8,     // 8-bit string
    HRT_ARG_HSTR = 9,    // 16-bit string
    HRT_ARG_CHAR = 10,   // one character
};

// One argument of a formatted output.
struct hrt_parg {
    int kind;            // HRT_ARG_ kind
    long long i;         // integer kinds, Boolean and character
    double d;            // real and double kinds
    const char* s;       // HRT_ARG_STR
    const hchar* hs;     // HRT_ARG_HSTR
};

hrt_parg hrt_pargb(int v);
hrt_parg hrt_pargs(short v);
hrt_parg hrt_pargi(int v);
hrt_parg hrt_pargl(long long v);
hrt_parg hrt_pargr(float v);
hrt_parg hrt_pargd(double v);
hrt_parg hrt_pargstr(const char* v);
hrt_parg hrt_pargstr(const hchar* v);
hrt_parg hrt_pargc(int v);

// One parsed conversion.
struct hrt_fmtdesc {
    char code;    // conversion letter
    bool left;    // '-': justify to the left
    bool zero;    // '0': pad numbers with zeros
    bool plus;    // '+': always print a sign
    bool space;   // ' ': a blank in place of a plus sign
    int width;    // field width in characters; 0 when none
    int prec;     // precision; -1 when none
};

inline constexpr int HRT_FMT_MAXWIDTH = 1023;  // widths and precisions above are refused

// Parses the conversion that begins at fmt[0] == '%'. Returns the characters
// it takes (0 when it is not a valid conversion; "%%" is not a conversion).
size_t hrt_fmtparse(const char* fmt, hrt_fmtdesc* fs);
size_t hrt_fmtparse(const hchar* fmt, hrt_fmtdesc* fs);

// True when fmt holds exactly one conversion and every '%' in it is valid:
// the check for a print format that comes from a file or a caller.
bool hrt_fmtcheck(const char* fmt);
bool hrt_fmtcheck(const hchar* fmt);

// Formats into out: at most maxch characters and a terminator (longer
// output is cut). Returns the characters stored.
size_t hrt_sprintf(char* out, size_t maxch, const char* fmt, std::initializer_list<hrt_parg> args);
size_t hrt_sprintf(char* out, size_t maxch, const hchar* fmt, std::initializer_list<hrt_parg> args);
size_t hrt_sprintf(hchar* out, size_t maxch, const char* fmt, std::initializer_list<hrt_parg> args);
size_t hrt_sprintf(hchar* out, size_t maxch, const hchar* fmt, std::initializer_list<hrt_parg> args);

// Formats one value with one parsed conversion, appending to out.
void hrt_fmtone(std::string& out, const hrt_fmtdesc& fs, const hrt_parg& arg);

// Formats into a string, without a length limit.
std::string hrt_format(const char* fmt, std::initializer_list<hrt_parg> args);
std::string hrt_format(const hchar* fmt, std::initializer_list<hrt_parg> args);

// Formats onto an open text file or stream (hrt_file.h).
void hrt_fprintf(int fd, const char* fmt, std::initializer_list<hrt_parg> args);
