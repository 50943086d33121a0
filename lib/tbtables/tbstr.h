// The library's 16-bit strings (0-terminated arrays of XCHAR; a maximum
// length never counts the terminator): int-sized forms of the run-time's
// string helpers, as the library counts characters in ints.
#pragma once

#include <string>

#include "lib/hostrt/hrt_char.h"
#include "lib/tbtables/tbdesc.h"

inline int tbstrlen(const XCHAR* s) { return static_cast<int>(hrt_hlen(s)); }
// Copies at most maxch characters and a terminator; returns the length copied.
inline int tbstrcpy(XCHAR* dst, const XCHAR* src, int maxch) {
    return static_cast<int>(hrt_hcopy(dst, src, maxch < 0 ? 0 : static_cast<size_t>(maxch)));
}
// An 8-bit string, bytes widened with their sign, at most maxch characters.
inline int tbstrfrom8(XCHAR* dst, const char* src, int maxch) {
    return static_cast<int>(hrt_unpack(src, dst, maxch < 0 ? 0 : static_cast<size_t>(maxch)));
}
// The low byte of each character.
inline std::string tbstrto8(const XCHAR* s) { return hrt_pack(s); }
inline bool tbstreq8(const XCHAR* a, const char* b) { return hrt_hcmp(a, b) == 0; }
// Empty or only blanks and tabs.
inline bool tbisblank(const XCHAR* s) {
    for (int i = 0; s[i] != 0; i++)
        if (s[i] != ' ' && s[i] != '\t') return false;
    return true;
}
