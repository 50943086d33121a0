// Values of the embedded server and their conversion into the caller's variables.
//
// A value travels in two steps, as it does between a server and DB-Library:
// the SQLite value of a result column becomes a server value (the bytes that
// dbdata shows: native 1-, 2- and 4-byte integers, 4- and 8-byte floats,
// DBDATETIME, or the characters/bytes of a char, text, binary or image value),
// and dbbind's conversion turns the server value into the bind type in the
// caller's buffer. Every write into a caller's buffer is bounded by the bind
// length; nothing is written past it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbclient/dblib.h"

namespace dbc::sqlite {

// Library error numbers and severities of DB-Library that this client raises.
inline constexpr int kErrSmsg = 20018;      // general server error: see the server messages
inline constexpr int kErrResultsPending = 20019;
inline constexpr int kErrBindType = 20023;  // unknown bind type
inline constexpr int kErrColumnRange = 20026;
inline constexpr int kErrBindColumn = 20032;
inline constexpr int kErrBindMismatch = 20033;
inline constexpr int kErrBindNullVar = 20046;
inline constexpr int kErrDead = 20047;
inline constexpr int kErrOverflow = 20049;
inline constexpr int kErrSyntax = 20050;
inline constexpr int kErrNoConversion = 20053;
inline constexpr int kErrEmptyCommand = 20091;
inline constexpr int kErrUnknownOption = 20115;
inline constexpr int kErrConnect = 20009;
inline constexpr int kErrNullBindval = 20153;
inline constexpr int kErrDatecrackNull = 20155;
inline constexpr int kErrRpcInit = 20186;
inline constexpr int kErrBindLength = 20234;
inline constexpr int kErrNullLength = 20215;

inline constexpr int kExInfo = 1;
inline constexpr int kExUser = 2;
inline constexpr int kExConversion = 4;
inline constexpr int kExServer = 5;
inline constexpr int kExProgram = 7;
inline constexpr int kExComm = 9;

// A value as SQLite hands it over.
struct SqlValue {
  enum Kind { null, integer, real, text, blob } kind = null;
  std::int64_t i = 0;     // integer
  double d = 0;           // real
  std::string_view s;     // text or blob bytes
};

// Server type of a column from its declared type; 0 when the declaration says
// nothing (an expression), and the caller decides from the values.
int server_type_of_decl(std::string_view decl);

// Server type of a value whose column has no declared type.
int server_type_of_value(const SqlValue& v);

bool is_fixed_server_type(int type);

// Bytes of a value of a fixed-size server type; 0 for characters and bytes.
std::size_t server_value_size(int type);

// Fills `out` with the server form of `v` for a column of `type`. Text and image
// values are cut at `textsize` bytes. Returns 0, or the library error number
// of a failed conversion (the value then counts as null).
int to_server_value(const SqlValue& v, int type, long textsize, std::string& out);

// The null values of dbsetnull, one per bind type, with DB-Library's defaults.
struct NullValues {
  std::string by_type[19];  // indexed by bind type; empty means the default
  bool set[19] = {};
};

bool is_bind_type(int bindtype);

// Whether dbbind may bind a column of server type `srctype` to `bindtype`.
bool will_convert(int srctype, int bindtype);

// Stores the null value of `bindtype` (given with `bindlen`, DB-Library style)
// in `nulls`; returns 0 or the library error number.
int set_null_value(NullValues& nulls, int bindtype, int bindlen, const BYTE* bindval);

// Converts the server value (`src`, `srclen` bytes of `srctype`) into the
// caller's variable. `varlen` bounds every variable-length bind: a string bind
// writes at most varlen characters and a terminator (trailing blanks dropped),
// a char bind exactly max(varlen, 1) characters (blank-padded), a binary bind
// exactly varlen bytes (zero-padded). Returns 0 or the library error number;
// kErrOverflow when the value did not fit, with as much of it as fits written.
int convert_to_bind(int srctype, const BYTE* src, int srclen, int bindtype, DBINT varlen,
                    BYTE* dst);

// Writes the null value of `bindtype` into the caller's variable, bounded as above.
void write_null(const NullValues& nulls, int bindtype, DBINT varlen, BYTE* dst);

// DB-Library's text of a conversion error (kErrOverflow, kErrSyntax, kErrNoConversion).
const char* conversion_text(int err);

// Name of a server type in the server's messages ("INT", "DATETIME").
const char* server_type_name(int type);

// Text of a server value as a string bind shows it ("Apr  1 2000 12:00PM" for a
// date-time, hex digits for binary bytes).
int server_value_text(int srctype, const BYTE* src, int srclen, std::string& out);

}  // namespace dbc::sqlite
