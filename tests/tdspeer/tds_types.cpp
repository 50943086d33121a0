/*
 * Writes and reads type records and values as the token stream carries them, and maps server types
 * to wire types and back. A column's wire type is settled first and then drives both its type
 * record and each of its values, so the two must be given the same one. The readers put the
 * position back when they fail, though their output arguments may already have changed. Numbers go
 * low byte first, and a null is a length of 0, which fixed types have no room for.
 */
#include "tests/tdspeer/tds_types.h"

#include <cstring>

namespace tdspeer {

namespace {

constexpr std::uint32_t kLongMax = 0x7FFFFFFF;  // declared length of long and text types
constexpr std::size_t kShortMax = 255;          // longest value with a 1-byte length
constexpr std::size_t kTextPointer = 16;        // bytes of a text pointer
constexpr std::size_t kTimestamp = 8;           // bytes of a text time stamp

// Sets `size` only when it returns true; callers must not read it otherwise.
bool is_fixed(unsigned code, std::uint32_t& size) {
  switch (code) {
    case kWireInt1: size = 1; return true;
    case kWireInt2: size = 2; return true;
    case kWireInt4: size = 4; return true;
    case kWireReal: size = 4; return true;
    case kWireFlt8: size = 8; return true;
    case kWireDatetime: size = 8; return true;
    default: return false;
  }
}

bool is_short_var(unsigned code) {
  return code == kWireIntn || code == kWireFltn || code == kWireDatetimn || code == kWireChar ||
         code == kWireVarchar || code == kWireBinary || code == kWireVarbinary;
}

bool is_long_var(unsigned code) { return code == kWireLongchar || code == kWireLongbinary; }

bool is_text(unsigned code) { return code == kWireText || code == kWireImage; }

// True for types whose value sits in PeerValue::bytes. What is neither fixed nor one of these is
// INTN, FLTN or DATETIMN.
bool is_bytes(unsigned code) {
  return code == kWireChar || code == kWireVarchar || code == kWireBinary ||
         code == kWireVarbinary || is_long_var(code) || is_text(code);
}

// Copies the bit pattern; a cast would convert the number, and reading it through another pointer
// type is undefined.
std::uint32_t float_bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

std::uint64_t double_bits(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

// The bytes of a number, date-time or string value for a type of `size` bytes.
void put_scalar(std::string& out, unsigned code, std::uint32_t size, const PeerValue& v) {
  // Days go before time; get_scalar counts on that order when it splits the 8 bytes.
  if (code == kWireDatetime || code == kWireDatetimn) {
    put_le32(out, static_cast<std::uint32_t>(v.days));
    put_le32(out, v.time);
  } else if (code == kWireReal || code == kWireFlt8 || code == kWireFltn) {
    if (size == 4) {
      put_le32(out, float_bits(static_cast<float>(v.f)));
    } else {
      std::uint64_t u = double_bits(v.f);
      put_le32(out, static_cast<std::uint32_t>(u));
      put_le32(out, static_cast<std::uint32_t>(u >> 32));
    }
  } else {
    std::uint64_t u = static_cast<std::uint64_t>(v.i);
    // Takes bytes from the low end, so -2 in 2 bytes goes out as 0xFE, 0xFF. Higher bytes of a
    // value too large for the type are dropped.
    for (std::uint32_t k = 0; k < size; ++k) put_u8(out, static_cast<unsigned>(u >> (8 * k)));
  }
}

// The size comes from the value on the wire, not from the type record, so a size the type does not
// have is refused here.
bool get_scalar(Reader& r, unsigned code, std::uint32_t size, PeerValue& v) {
  std::string b;
  if (!get_bytes(r, size, b)) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  std::uint64_t u = 0;
  // Runs from the last byte to the first, which makes the first one lowest: 0xFE, 0xFF gives
  // 0xFFFE, read below as -2 for a 2-byte integer.
  for (std::uint32_t k = size; k-- > 0;) u = (u << 8) | p[k];
  v.null = false;
  if (code == kWireDatetime || code == kWireDatetimn) {
    if (size == 8) {
      v.days = static_cast<std::int32_t>(static_cast<std::uint32_t>(u));
      v.time = static_cast<std::uint32_t>(u >> 32);
    } else if (size == 4) {  // small date-time: 2-byte days, 2-byte minutes
      v.days = static_cast<std::int32_t>(u & 0xFFFF);
      // Minutes become 300ths of a second: 61 minutes are 61 * 60 * 300 = 1098000. The largest
      // 2-byte count still fits in 32 bits.
      v.time = static_cast<std::uint32_t>((u >> 16) & 0xFFFF) * 60 * 300;
    } else {
      return false;
    }
  } else if (code == kWireReal || code == kWireFlt8 || code == kWireFltn) {
    if (size == 4) {
      float f;
      std::uint32_t u32 = static_cast<std::uint32_t>(u);
      std::memcpy(&f, &u32, sizeof f);
      v.f = f;
    } else if (size == 8) {
      std::memcpy(&v.f, &u, sizeof v.f);
    } else {
      return false;
    }
  } else {
    switch (size) {
      case 1: v.i = static_cast<std::int64_t>(u); break;  // tinyint is unsigned
      // The narrowing cast brings back the sign that the unsigned sum lost; without it -2 would
      // read as 65534.
      case 2: v.i = static_cast<std::int16_t>(u); break;
      case 4: v.i = static_cast<std::int32_t>(u); break;
      case 8: v.i = static_cast<std::int64_t>(u); break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

// Picks only types that can carry a null, never the fixed ones. Strings of up to 255 bytes take
// the 1-byte form; one value of 256 moves the whole column to the 4-byte form.
bool wire_type_for(int server_type, std::size_t longest, WireType& wt) {
  bool wide = longest > kShortMax;
  switch (server_type) {
    case kSybInt1: wt = {kWireIntn, 1}; return true;
    case kSybInt2: wt = {kWireIntn, 2}; return true;
    case kSybInt4: wt = {kWireIntn, 4}; return true;
    case kSybReal: wt = {kWireFltn, 4}; return true;
    case kSybFlt8: wt = {kWireFltn, 8}; return true;
    case kSybDatetime: wt = {kWireDatetimn, 8}; return true;
    case kSybChar:
    case kSybVarchar:
      wt = wide ? WireType{kWireLongchar, kLongMax} : WireType{kWireVarchar, kShortMax};
      return true;
    case kSybBinary:
      wt = wide ? WireType{kWireLongbinary, kLongMax} : WireType{kWireVarbinary, kShortMax};
      return true;
    case kSybText: wt = {kWireText, kLongMax}; return true;
    case kSybImage: wt = {kWireImage, kLongMax}; return true;
    default: return false;
  }
}

// Not an exact inverse of wire_type_for: VARCHAR and LONGCHAR both come back as SYBCHAR. An INTN
// or FLTN length with no server type, such as INTN of 8, gives -1.
int server_type_of(const WireType& wt) {
  switch (wt.code) {
    case kWireInt1: return kSybInt1;
    case kWireInt2: return kSybInt2;
    case kWireInt4: return kSybInt4;
    case kWireIntn:
      return wt.length == 1 ? kSybInt1 : wt.length == 2 ? kSybInt2 : wt.length == 4 ? kSybInt4 : -1;
    case kWireReal: return kSybReal;
    case kWireFlt8: return kSybFlt8;
    case kWireFltn: return wt.length == 4 ? kSybReal : wt.length == 8 ? kSybFlt8 : -1;
    case kWireDatetime:
    case kWireDatetimn: return kSybDatetime;
    case kWireChar:
    case kWireVarchar:
    case kWireLongchar: return kSybChar;
    case kWireBinary:
    case kWireVarbinary:
    case kWireLongbinary: return kSybBinary;
    case kWireText: return kSybText;
    case kWireImage: return kSybImage;
    default: return -1;
  }
}

void put_type_record(std::string& out, const PeerColumn& col, const WireType& wt) {
  put_b_string(out, col.name);
  // Each column is marked as allowing nulls; a return parameter gets 0x01 as well, 0x21 in all.
  put_u8(out, (col.output ? kStatusReturn : 0) | kStatusNullable);
  put_le32(out, 0);
  put_u8(out, wt.code);
  std::uint32_t size;
  if (is_fixed(wt.code, size)) {
    // no length field
  } else if (is_short_var(wt.code)) {
    put_u8(out, wt.length);
  } else if (is_long_var(wt.code)) {
    put_le32(out, wt.length);
  } else if (is_text(wt.code)) {
    put_le32(out, wt.length);
    put_le16(out, 0);  // table name: none
  }
  put_b_string(out, "");  // locale
}

// The type must be the one its type record was written with, since the client knows only from that
// record how long the length field of each value is.
void put_value(std::string& out, const WireType& wt, const PeerValue& v, std::uint32_t textsize) {
  std::uint32_t size;
  if (is_fixed(wt.code, size)) {
    // `null` is not looked at here: a null of a fixed type goes out as whatever its fields hold,
    // zeros by default.
    put_scalar(out, wt.code, size, v);
    return;
  }
  if (!is_bytes(wt.code)) {  // INTN, FLTN, DATETIMN
    if (v.null) {
      put_u8(out, 0);
    } else {
      put_u8(out, wt.length);
      put_scalar(out, wt.code, wt.length, v);
    }
    return;
  }
  // These types have no empty value: a length of 0 means null. An empty
  // string therefore arrives as null, whose length is 0 to the client too.
  std::string_view data = v.null ? std::string_view() : std::string_view(v.bytes);
  if (is_short_var(wt.code)) {
    // A longer value is cut because its length must fit in one byte; a wrong length would make the
    // client misread all that follows.
    if (data.size() > kShortMax) data = data.substr(0, kShortMax);
    put_u8(out, static_cast<unsigned>(data.size()));
    put_bytes(out, data);
  } else if (is_long_var(wt.code)) {
    put_le32(out, static_cast<std::uint32_t>(data.size()));
    put_bytes(out, data);
  } else if (v.null) {  // text or image
    // For text, null is the missing pointer, not the length. A value that is empty but not null
    // still gets its pointer and time stamp, then a length of 0.
    put_u8(out, 0);
  } else {
    // The cut comes before the length is written, so the length is that of the bytes sent: with a
    // limit of 5, "first comment" goes out as 5 and "first".
    if (textsize > 0 && data.size() > textsize) data = data.substr(0, textsize);
    put_u8(out, kTextPointer);
    // Pointer and time stamp are filler, the same for every value.
    put_bytes(out, std::string(kTextPointer, '\x01'));
    put_bytes(out, std::string(kTimestamp, '\0'));
    put_le32(out, static_cast<std::uint32_t>(data.size()));
    put_bytes(out, data);
  }
}

bool get_type_record(Reader& r, PeerColumn& col, WireType& wt) {
  // Kept so that a failure anywhere below can put the reader back at the start of the record.
  std::size_t start = r.pos;
  unsigned status = 0, code = 0;
  std::uint32_t usertype = 0;
  bool ok = get_b_string(r, col.name) && get_u8(r, status) && get_le32(r, usertype) &&
            get_u8(r, code);
  std::string ignored;
  if (ok) {
    wt.code = code;
    std::uint32_t size;
    if (is_fixed(code, size)) {
      wt.length = size;
    } else if (is_short_var(code)) {
      unsigned n = 0;
      ok = get_u8(r, n);
      wt.length = n;
    } else if (is_long_var(code)) {
      ok = get_le32(r, wt.length);
    } else if (is_text(code)) {
      unsigned n = 0;
      // The table name is skipped, but its length has to be read to find the locale after it.
      ok = get_le32(r, wt.length) && get_le16(r, n) && skip(r, n);
    } else {
      ok = false;  // a type the peer does not carry
    }
  }
  ok = ok && get_b_string(r, ignored);
  if (ok) {
    col.type = server_type_of(wt);
    // The record has been read in full by now, yet it still fails if its length matches no server
    // type.
    ok = col.type >= 0;
    col.output = (status & kStatusReturn) != 0;
    col.maxlen = is_bytes(code) ? wt.length : 0;
  }
  if (!ok) r.pos = start;
  return ok;
}

bool get_value(Reader& r, const WireType& wt, PeerValue& v) {
  std::size_t start = r.pos;
  // The value starts out null, so the branches below need only deal with values that are present.
  v = PeerValue{};
  bool ok;
  std::uint32_t size;
  if (is_fixed(wt.code, size)) {
    ok = get_scalar(r, wt.code, size, v);
  } else if (!is_bytes(wt.code)) {
    unsigned n = 0;
    // A length of 0 leaves the value null; get_scalar clears the flag for any other length it
    // accepts.
    ok = get_u8(r, n) && (n == 0 || get_scalar(r, wt.code, n, v));
  } else if (is_short_var(wt.code)) {
    unsigned n = 0;
    ok = get_u8(r, n) && get_bytes(r, n, v.bytes);
    v.null = n == 0;
  } else if (is_long_var(wt.code)) {
    std::uint32_t n = 0;
    ok = get_le32(r, n) && get_bytes(r, n, v.bytes);
    v.null = n == 0;
  } else {
    unsigned ptr = 0;
    std::uint32_t n = 0;
    ok = get_u8(r, ptr);
    if (ok && ptr > 0) {
      // The pointer length is taken from the wire: for the usual 16, 24 bytes are skipped with the
      // time stamp. A length of 0 after them is an empty text, not a null.
      ok = skip(r, ptr + kTimestamp) && get_le32(r, n) && get_bytes(r, n, v.bytes);
      v.null = false;
    }
  }
  if (!ok) r.pos = start;
  return ok;
}

}  // namespace tdspeer
