// Data types on the wire and the values the peer carries.
//
// A column or parameter is described by a type record (ROWFMT, PARAMFMT):
//   name       1-byte length, name
//   status     1 byte (0x01 return parameter, 0x20 nulls allowed)
//   user type  4 bytes, 0
//   type       1 byte (kWire* below)
//   length     INTN, FLTN, DATETIMN, VARCHAR, VARBINARY, CHAR, BINARY: 1 byte;
//              LONGCHAR, LONGBINARY: 4 bytes;
//              TEXT, IMAGE: 4 bytes, then a 2-byte length and a table name;
//              fixed types: none
//   locale     1-byte length, locale (empty)
// and each value (ROW, PARAMS) is, by type:
//   fixed types             the bytes of the value (never null)
//   INTN, FLTN, DATETIMN    1-byte length (0 null), the bytes
//   CHAR ... VARBINARY      1-byte length (0 null), the bytes
//   LONGCHAR, LONGBINARY    4-byte length (0 null), the bytes
//   TEXT, IMAGE             1-byte text-pointer length (0 null); else a
//                           16-byte text pointer, an 8-byte time stamp, a
//                           4-byte length and the bytes
// A date-time value is a 4-byte day count from 1 Jan 1900 and a 4-byte count
// of 300ths of a second since midnight.
//
// The rest of the peer speaks in the DB-Library server types (SYBINT4 = 56 and
// so on, the numbers of dbcoltype); this file maps them to wire types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tdspeer/tds_bytes.h"

namespace tdspeer {

// DB-Library server types the peer carries (dbcoltype, dbrpcparam, dbrettype).
inline constexpr int kSybChar = 47;
inline constexpr int kSybVarchar = 39;
inline constexpr int kSybText = 35;
inline constexpr int kSybBinary = 45;
inline constexpr int kSybImage = 34;
inline constexpr int kSybInt1 = 48;
inline constexpr int kSybInt2 = 52;
inline constexpr int kSybInt4 = 56;
inline constexpr int kSybReal = 59;
inline constexpr int kSybFlt8 = 62;
inline constexpr int kSybDatetime = 61;

// Wire type codes.
inline constexpr unsigned kWireImage = 0x22;
inline constexpr unsigned kWireText = 0x23;
inline constexpr unsigned kWireVarbinary = 0x25;
inline constexpr unsigned kWireIntn = 0x26;
inline constexpr unsigned kWireVarchar = 0x27;
inline constexpr unsigned kWireBinary = 0x2D;
inline constexpr unsigned kWireChar = 0x2F;
inline constexpr unsigned kWireInt1 = 0x30;
inline constexpr unsigned kWireBit = 0x32;
inline constexpr unsigned kWireInt2 = 0x34;
inline constexpr unsigned kWireInt4 = 0x38;
inline constexpr unsigned kWireReal = 0x3B;
inline constexpr unsigned kWireDatetime = 0x3D;
inline constexpr unsigned kWireFlt8 = 0x3E;
inline constexpr unsigned kWireFltn = 0x6D;
inline constexpr unsigned kWireDatetimn = 0x6F;
inline constexpr unsigned kWireLongchar = 0xAF;
inline constexpr unsigned kWireLongbinary = 0xE1;

inline constexpr unsigned kStatusReturn = 0x01;    // type record: a return parameter
inline constexpr unsigned kStatusNullable = 0x20;  // type record: nulls allowed

// One value of a column or parameter; which field holds it follows the type.
struct PeerValue {
  bool null = true;        // no value
  std::int64_t i = 0;      // INT1, INT2, INT4
  double f = 0;            // REAL, FLT8
  std::int32_t days = 0;   // DATETIME: days since 1 Jan 1900
  std::uint32_t time = 0;  // DATETIME: 300ths of a second since midnight
  std::string bytes;       // CHAR, VARCHAR, TEXT, BINARY, IMAGE
};

// A column of a result or a parameter of a call.
struct PeerColumn {
  std::string name;        // column name, or parameter name with its at sign
  int type = kSybInt4;     // DB-Library server type
  std::uint32_t maxlen = 0;  // declared length of CHAR/BINARY types; 0 elsewhere
  bool output = false;     // a return parameter
};

// How a column goes on the wire.
struct WireType {
  unsigned code = 0;         // kWire*
  std::uint32_t length = 0;  // length field of the type record
};

// Wire type for a server type; `longest` is the longest value of the column,
// which decides between the 1-byte and 4-byte length forms of strings.
bool wire_type_for(int server_type, std::size_t longest, WireType& wt);

// Type records and values, written and read side by side.
void put_type_record(std::string& out, const PeerColumn& col, const WireType& wt);
// `textsize` cuts TEXT and IMAGE values (0: no cut).
void put_value(std::string& out, const WireType& wt, const PeerValue& v, std::uint32_t textsize);

bool get_type_record(Reader& r, PeerColumn& col, WireType& wt);
bool get_value(Reader& r, const WireType& wt, PeerValue& v);

// The server type of a wire type with its length (INTN of 2 is SYBINT2).
int server_type_of(const WireType& wt);

}  // namespace tdspeer
