/*
 * Appends integers and strings to a byte string, and takes them back out through a Reader, a
 * cursor over bytes it does not own. The wider integer writers are built from put_u8, so the order
 * of the calls alone decides the byte order. The getters compare remaining() with what they need
 * before they touch the data, so callers can chain them with || and stop at the first short read.
 */
#include "tests/tdspeer/tds_bytes.h"

namespace tdspeer {

void put_u8(std::string& out, unsigned value) { out.push_back(static_cast<char>(value & 0xFF)); }

void put_le16(std::string& out, unsigned value) {
  put_u8(out, value);
  put_u8(out, value >> 8);
}

void put_le32(std::string& out, std::uint32_t value) {
  put_le16(out, value & 0xFFFF);
  put_le16(out, value >> 16);
}

void put_be16(std::string& out, unsigned value) {
  put_u8(out, value >> 8);
  put_u8(out, value);
}

void put_bytes(std::string& out, std::string_view bytes) { out.append(bytes); }

void put_b_string(std::string& out, std::string_view text) {
  if (text.size() > 255) text = text.substr(0, 255);
  put_u8(out, static_cast<unsigned>(text.size()));
  out.append(text);
}

// Changes bytes already written and never grows the string, so pos + 1 must lie inside it.
void patch_le16(std::string& out, std::size_t pos, unsigned value) {
  out[pos] = static_cast<char>(value & 0xFF);
  out[pos + 1] = static_cast<char>((value >> 8) & 0xFF);
}

Reader make_reader(std::string_view bytes) {
  return Reader{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
}

// Relies on pos never passing size; the unsigned difference would otherwise wrap to a huge count.
std::size_t remaining(const Reader& r) { return r.size - r.pos; }

bool get_u8(Reader& r, unsigned& value) {
  if (remaining(r) < 1) return false;
  value = r.data[r.pos++];
  return true;
}

bool get_le16(Reader& r, unsigned& value) {
  if (remaining(r) < 2) return false;
  value = r.data[r.pos] | (static_cast<unsigned>(r.data[r.pos + 1]) << 8);
  r.pos += 2;
  return true;
}

bool get_le32(Reader& r, std::uint32_t& value) {
  if (remaining(r) < 4) return false;
  value = 0;
  // Goes from the highest byte down: 00 02 00 00 builds up 0, 0, 2, 512.
  for (int i = 3; i >= 0; --i) value = (value << 8) | r.data[r.pos + i];
  r.pos += 4;
  return true;
}

bool get_bytes(Reader& r, std::size_t n, std::string& bytes) {
  if (remaining(r) < n) return false;
  bytes.assign(reinterpret_cast<const char*>(r.data + r.pos), n);
  r.pos += n;
  return true;
}

bool skip(Reader& r, std::size_t n) {
  if (remaining(r) < n) return false;
  r.pos += n;
  return true;
}

bool get_b_string(Reader& r, std::string& text) {
  std::size_t start = r.pos;
  unsigned n = 0;
  if (!get_u8(r, n) || !get_bytes(r, n, text)) {
    // get_u8 has already moved past the length byte when the text turns out short, so the position
    // is put back.
    r.pos = start;
    return false;
  }
  return true;
}

}  // namespace tdspeer
