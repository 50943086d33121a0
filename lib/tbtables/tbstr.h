// Small helpers for the library's 16-bit strings (0-terminated arrays of
// XCHAR; a maximum length never counts the terminator).
#pragma once

#include <string>

#include "lib/tbtables/tbdesc.h"

int tbstrlen(const XCHAR* s);
// Copies at most maxch characters and terminates; returns the length copied.
int tbstrcpy(XCHAR* dst, const XCHAR* src, int maxch);
// Copies an 8-bit string (bytes widened with their sign), at most maxch characters.
int tbstrfrom8(XCHAR* dst, const char* src, int maxch);
// The low byte of each character, as an 8-bit string.
std::string tbstrto8(const XCHAR* s);
std::u16string tbstrview(const XCHAR* s);
bool tbstreq(const XCHAR* a, const XCHAR* b);
bool tbstreq8(const XCHAR* a, const char* b);
XCHAR tbtolower(XCHAR c);
XCHAR tbtoupper(XCHAR c);
bool tbisblank(const XCHAR* s);  // empty or only blanks and tabs
