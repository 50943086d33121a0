/*
 * Measures, copies, converts and compares 16-bit strings in plain loops, keeping no state between
 * calls. The copying functions share one pattern: advance an index until the source ends or maxch
 * is reached, store the terminator there and return the index. A cut string therefore shows only
 * as a result equal to maxch, which a source of exactly that length gives too.
 */
#include "lib/hostrt/hrt_char.h"

size_t hrt_hlen(const hchar* s)
{
    if (s == nullptr)
        return 0;
    size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

size_t hrt_hcopy(hchar* dst, const hchar* src, size_t maxch)
{
    size_t n = 0;
    if (src != nullptr)
        for (; n < maxch && src[n] != 0; ++n)
            dst[n] = src[n];
    dst[n] = 0;
    return n;
}

size_t hrt_hcat(hchar* dst, const hchar* src, size_t maxch)
{
    // When dst already holds maxch characters or more, nothing is added and the 0 lands on the
    // existing terminator, so old text is never shortened.
    size_t n = hrt_hlen(dst);
    if (src != nullptr)
        for (size_t i = 0; n < maxch && src[i] != 0; ++i)
            dst[n++] = src[i];
    dst[n] = 0;
    return n;
}

size_t hrt_hcat(hchar* dst, std::string_view src, size_t maxch)
{
    size_t n = hrt_hlen(dst);
    // Going through signed char gives -23 for byte 233 even where plain char is unsigned. A 0 byte
    // inside the view is stored and counted too.
    for (size_t i = 0; n < maxch && i < src.size(); ++i)
        dst[n++] = static_cast<hchar>(static_cast<signed char>(src[i]));
    dst[n] = 0;
    return n;
}

size_t hrt_unpack(std::string_view src, hchar* dst, size_t maxch)
{
    size_t n = 0;
    for (; n < maxch && n < src.size(); ++n)
        dst[n] = static_cast<hchar>(static_cast<signed char>(src[n]));
    dst[n] = 0;
    return n;
}

size_t hrt_unpack(const char* src, hchar* dst, size_t maxch)
{
    size_t n = 0;
    if (src != nullptr)
        for (; n < maxch && src[n] != 0; ++n)
            dst[n] = static_cast<hchar>(static_cast<signed char>(src[n]));
    dst[n] = 0;
    return n;
}

size_t hrt_pack(const hchar* src, char* dst, size_t maxch)
{
    size_t n = 0;
    if (src != nullptr)
        for (; n < maxch && src[n] != 0; ++n)
            dst[n] = static_cast<char>(src[n] & 0xFF);
    dst[n] = 0;
    return n;
}

std::string hrt_pack(const hchar* src)
{
    std::string out;
    if (src != nullptr)
        for (size_t n = 0; src[n] != 0; ++n)
            out.push_back(static_cast<char>(src[n] & 0xFF));
    return out;
}

int hrt_hcmp(const hchar* a, const hchar* b)
{
    static const hchar empty = 0;
    if (a == nullptr)
        a = &empty;
    if (b == nullptr)
        b = &empty;
    for (;; ++a, ++b) {
        // Values compare as signed, so a widened byte 233 (-23) sorts before 'A' (65), where
        // strcmp would put it after.
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (*a == 0)
            return 0;
    }
}

int hrt_hcmp(const hchar* a, std::string_view b)
{
    static const hchar empty = 0;
    if (a == nullptr)
        a = &empty;
    for (size_t i = 0;; ++i) {
        // Past its end the view reads as 0: "ab" against "abc" compares 0 with 'c' and gives -1.
        const hchar cb = i < b.size() ? static_cast<hchar>(static_cast<signed char>(b[i])) : hchar{0};
        if (a[i] != cb)
            return a[i] < cb ? -1 : 1;
        if (a[i] == 0)
            return 0;
    }
}

hchar hrt_hlower(hchar c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<hchar>(c - 'A' + 'a') : c;
}

hchar hrt_hupper(hchar c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<hchar>(c - 'a' + 'A') : c;
}

void hrt_hlower(hchar* s)
{
    for (; s != nullptr && *s != 0; ++s)
        *s = hrt_hlower(*s);
}

void hrt_hupper(hchar* s)
{
    for (; s != nullptr && *s != 0; ++s)
        *s = hrt_hupper(*s);
}
