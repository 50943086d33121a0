// Codes and records that differ between the database layer's DB-Library calls
// and FreeTDS's. Pure functions, so that the mapping is checked without a server.
#pragma once

#include "dbclient/dblib.h"

namespace dbc::ftds {

// FreeTDS bind type for one of the layer's DBC_*BIND codes; -1 for the codes
// that are never bound directly (text and date-time are read with dbdata).
int bind_type(int layer_type);

// varlen to hand FreeTDS for a layer bind of `layer_len`: the library's
// 0-terminated string bind counts the terminator, ours does not, and a
// one-character bind never takes more than one character.
DBINT bind_length(int layer_type, DBINT layer_len);

// Number of ints in FreeTDS's date record (it carries a quarter and a week
// besides the ten fields the layer hands on).
inline constexpr int kLibraryDateInts = 12;

// The layer's ten-int date record from FreeTDS's twelve ints, in the library's order.
void date_from_library(const DBINT lib[kLibraryDateInts], DBDATEREC* out);

// Server type of a returned value as the layer reads it: the nullable and
// varying forms the library reports become the fixed forms of the same variable.
int ret_type(int lib_type, int length);

}  // namespace dbc::ftds
