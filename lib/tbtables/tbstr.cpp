/*
 * Copies, converts, compares and classifies 0-terminated XCHAR strings one character at a time,
 * with int lengths. A destination needs room for maxch characters plus the terminator, and a null
 * source gives an empty result.
 */
#include "lib/tbtables/tbstr.h"

int tbstrlen(const XCHAR* s) {
    int n = 0;
    while (s[n] != 0) n++;
    return n;
}

int tbstrcpy(XCHAR* dst, const XCHAR* src, int maxch) {
    int n = 0;
    if (src != nullptr)
        while (n < maxch && src[n] != 0) {
            dst[n] = src[n];
            n++;
        }
    dst[n] = 0;
    return n;
}

int tbstrfrom8(XCHAR* dst, const char* src, int maxch) {
    int n = 0;
    if (src != nullptr)
        while (n < maxch && src[n] != '\0') {
            // Sign extension turns byte 0xE9 into -23; tbstreq8 widens the same way, so the copy
            // still compares equal to its source.
            dst[n] = static_cast<XCHAR>(static_cast<signed char>(src[n]));
            n++;
        }
    dst[n] = 0;
    return n;
}

std::string tbstrto8(const XCHAR* s) {
    std::string out;
    if (s != nullptr)
        for (int i = 0; s[i] != 0; i++) out += static_cast<char>(s[i] & 0xFF);
    return out;
}

std::u16string tbstrview(const XCHAR* s) {
    std::u16string out;
    // Going through unsigned short keeps the 16-bit pattern, so -23 becomes 0xFFE9.
    if (s != nullptr)
        for (int i = 0; s[i] != 0; i++) out += static_cast<char16_t>(static_cast<unsigned short>(s[i]));
    return out;
}

bool tbstreq(const XCHAR* a, const XCHAR* b) {
    int i = 0;
    for (; a[i] != 0 && a[i] == b[i]; i++) {
    }
    // Equal only if both ended together: "ab" and "abc" stop at index 2, where 0 differs from 'c'.
    return a[i] == b[i];
}

bool tbstreq8(const XCHAR* a, const char* b) {
    int i = 0;
    for (; a[i] != 0 && a[i] == static_cast<XCHAR>(static_cast<signed char>(b[i])); i++) {
    }
    return a[i] == 0 && b[i] == '\0';
}

XCHAR tbtolower(XCHAR c) { return (c >= 'A' && c <= 'Z') ? static_cast<XCHAR>(c - 'A' + 'a') : c; }
XCHAR tbtoupper(XCHAR c) { return (c >= 'a' && c <= 'z') ? static_cast<XCHAR>(c - 'a' + 'A') : c; }

bool tbisblank(const XCHAR* s) {
    for (int i = 0; s[i] != 0; i++)
        if (s[i] != ' ' && s[i] != '\t') return false;
    return true;
}
