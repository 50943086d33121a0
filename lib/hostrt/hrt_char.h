// 16-bit strings of the host run-time.
//
// The table library keeps its text as arrays of 16-bit characters ended by a
// 0 character. Bytes 128..255 widen with their sign (byte 233 becomes -23) and
// come back as their low 8 bits, so every byte survives a round trip. A
// maximum length ("maxch") never counts the terminator: a buffer for maxch
// characters has room for maxch + 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using hchar = std::int16_t;  // one character of a host string

// Characters before the terminator; 0 for a null pointer.
size_t hrt_hlen(const hchar* s);

// Copies at most maxch characters of src and a terminator into dst.
// A null src gives an empty string. Returns the characters copied.
size_t hrt_hcopy(hchar* dst, const hchar* src, size_t maxch);

// Appends src to the string in dst, so that dst holds at most maxch
// characters in all. Returns the new length of dst.
size_t hrt_hcat(hchar* dst, const hchar* src, size_t maxch);
size_t hrt_hcat(hchar* dst, std::string_view src, size_t maxch);

// 8-bit to 16-bit: each byte sign-widened, at most maxch characters, then a
// terminator. Returns the characters stored.
size_t hrt_unpack(std::string_view src, hchar* dst, size_t maxch);
size_t hrt_unpack(const char* src, hchar* dst, size_t maxch);

// 16-bit to 8-bit: the low 8 bits of each character, at most maxch
// characters, then a 0 byte. Returns the bytes stored (terminator excluded).
size_t hrt_pack(const hchar* src, char* dst, size_t maxch);
// The whole string, packed.
std::string hrt_pack(const hchar* src);

// strcmp order on the characters' values; a null pointer is an empty string.
int hrt_hcmp(const hchar* a, const hchar* b);
int hrt_hcmp(const hchar* a, std::string_view b);

// ASCII case folding; other characters unchanged.
hchar hrt_hlower(hchar c);
hchar hrt_hupper(hchar c);
void hrt_hlower(hchar* s);
void hrt_hupper(hchar* s);
