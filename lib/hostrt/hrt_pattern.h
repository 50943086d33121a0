// Pattern matching of the host run-time.
//
// A pattern is compiled once and matched against many strings:
//   ^        at the start: the match must begin at the start of the string
//   $        at the end: the match must end at the end of the string
//   ?        any one character
//   *        any number (also none) of the element before it; at the start
//            of a pattern (or right after ^) an ordinary '*'
//   [abc]    one of the characters listed; a-z is a range, [^...] negates
//   {...}    the enclosed elements match without regard to letter case
//   \c       the character c itself
// Every other character matches itself. Without anchors a pattern matches
// anywhere in the string.
#pragma once

#include <string>
#include <vector>

#include "lib/hostrt/hrt_char.h"

// One element of a compiled pattern.
struct hrt_patelem {
    int kind;           // HRT_PAT_ kind
    bool fold;          // compare without regard to letter case
    bool repeat;        // '*' follows: zero or more
    bool negate;        // class: match a character not in the set
    std::string set;    // literal: the character; class: its characters, ranges expanded
};

enum : int {
    HRT_PAT_CHAR = 1,   // one given character
    HRT_PAT_ANY = 2,    // any character
    HRT_PAT_CLASS = 3,  // one character of a set
};

struct hrt_pattern {
    bool at_start;                   // anchored at the start of the string
    bool at_end;                     // anchored at the end of the string
    std::vector<hrt_patelem> elems;  // the elements in order
};

// Compiles a pattern. False on a syntax error (an unclosed '[' or '{', a '}'
// without '{', a backslash at the end); *out is then unspecified.
bool hrt_patmake(const char* pattern, hrt_pattern* out);
bool hrt_patmake(const hchar* pattern, hrt_pattern* out);

// True when the pattern matches the string.
bool hrt_patmatch(const char* str, const hrt_pattern& pattern);
bool hrt_patmatch(const hchar* str, const hrt_pattern& pattern);
