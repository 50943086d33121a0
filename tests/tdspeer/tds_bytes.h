// Byte encoding of the peer's TDS 5.0 streams.
//
// Packet headers are big-endian (the protocol fixes them); everything inside a
// packet is in the byte order the client declared in its login record. The
// peer accepts only clients that declare little-endian integers and IEEE
// little-endian floats (what FreeTDS sends on every machine we build on), so
// the token fields below are written and read little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tdspeer {

// Appends to a byte string.
void put_u8(std::string& out, unsigned value);
void put_le16(std::string& out, unsigned value);
void put_le32(std::string& out, std::uint32_t value);
void put_be16(std::string& out, unsigned value);
void put_bytes(std::string& out, std::string_view bytes);
// A string preceded by its length in one byte; longer strings are cut at 255.
void put_b_string(std::string& out, std::string_view text);
// Overwrites two bytes at `pos` with a little-endian value.
void patch_le16(std::string& out, std::size_t pos, unsigned value);

// Reads from a byte range; every get fails (false) instead of running past
// the end, and a failed get leaves the position where it was.
struct Reader {
  const unsigned char* data;  // first byte
  std::size_t size;           // bytes in the range
  std::size_t pos;            // next byte to read, 0-based
};

Reader make_reader(std::string_view bytes);
bool get_u8(Reader& r, unsigned& value);
bool get_le16(Reader& r, unsigned& value);
bool get_le32(Reader& r, std::uint32_t& value);
bool get_bytes(Reader& r, std::size_t n, std::string& bytes);
bool skip(Reader& r, std::size_t n);
// A string preceded by its length in one byte.
bool get_b_string(Reader& r, std::string& text);
std::size_t remaining(const Reader& r);

}  // namespace tdspeer
