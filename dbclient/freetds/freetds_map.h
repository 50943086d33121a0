// Codes and records that differ between the database layer's DB-Library calls
// and FreeTDS's. Pure functions, so that the mapping is checked without a server.
#pragma once

#include <string_view>

#include "dbclient/dblib.h"

namespace dbc::ftds {

// FreeTDS bind type for one of the layer's DBC_*BIND codes; -1 for the codes
// that are never bound directly (text and date-time are read with dbdata).
int bind_type(int layer_type);

// varlen to hand FreeTDS for a layer bind of `layer_len`: the library's
// 0-terminated string bind counts the terminator, ours does not, and a
// one-character bind never takes more than one character.
DBINT bind_length(int layer_type, DBINT layer_len);

// Whether a result column of FreeTDS type `lib_type` is a date-time (datetime,
// smalldatetime or their nullable form). Such a column bound as a string or a
// character is bound to a date-time value instead and written by the client
// in the server's default text, which the library's own conversion does not
// give (it adds seconds and milliseconds).
bool is_date_column(int lib_type);

// Whether a column of FreeTDS type `lib_type` holds characters (char, varchar,
// text, and their nullable forms).
bool is_char_column(int lib_type);

// Whether a date-time column bound with `layer_type` is written by the client.
inline bool writes_date_text(int layer_type) {
  return layer_type == DBC_STRINGBIND || layer_type == DBC_CHARBIND;
}

// Writes `text` into the caller's variable of a string or char bind, with the
// lengths the library's own binds keep (see bind_length): a string bind takes
// at most `varlen` characters and a terminator (only the terminator when
// varlen < 1), a char bind exactly one character. False when the text did
// not fit (what fits is written), which the library's binds report as 20049.
bool write_bind_text(int layer_type, DBINT varlen, std::string_view text, BYTE* dst);

// Number of ints in FreeTDS's date record (it carries a quarter and a week
// besides the ten fields the layer hands on).
inline constexpr int kLibraryDateInts = 12;

// The layer's ten-int date record from FreeTDS's twelve ints, in the library's order.
void date_from_library(const DBINT lib[kLibraryDateInts], DBDATEREC* out);

// Whether the operating-system error number that the library hands its error
// handler names a system error: the library passes errno as it found it, 0
// for an error of its own, and DBNOERR (-1) for none.
inline bool is_os_error(int oserr) { return oserr > 0; }

// Server type of a returned value as the layer reads it: the nullable and
// varying forms the library reports become the fixed forms of the same variable.
int ret_type(int lib_type, int length);

}  // namespace dbc::ftds
