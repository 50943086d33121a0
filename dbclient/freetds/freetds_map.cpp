// The layer's headers come first: FreeTDS defines many of the same names as
// macros (SUCCEED, DBSETUSER, ...) with the same values.
#include "dbclient/freetds/freetds_map.h"

#include <sybfront.h>
#include <sybdb.h>

#include <cstddef>
#include <cstring>

namespace dbc::ftds {

namespace {
struct BindCode {
  int layer;    // DBC_*BIND
  int library;  // FreeTDS bind type
};
// A layer code with no row here, such as DBC_TEXTBIND or DBC_DATEBIND, makes bind_type return -1,
// which ft_bind and ft_setnull turn into FAIL before the library is called.
constexpr BindCode kBindCodes[] = {
    {dbc::DBC_SHORTBIND, SMALLBIND},   {dbc::DBC_INTBIND, INTBIND},
    {dbc::DBC_CHARBIND, CHARBIND},     {dbc::DBC_BINARYBIND, BINARYBIND},
    {dbc::DBC_FLT8BIND, FLT8BIND},     {dbc::DBC_STRINGBIND, NTBSTRINGBIND},
    {dbc::DBC_REALBIND, REALBIND},
};

// Positions of the ten fields inside FreeTDS's record, checked against its layout.
constexpr int kDateIndex[10] = {0, 2, 3, 4, 6, 7, 8, 9, 10, 11};
// ft_datecrack reads the record as a flat run of ints starting at dateyear, so a header with
// another layout must stop the build rather than shift fields silently.
static_assert(sizeof(::DBDATEREC) == kLibraryDateInts * sizeof(DBINT));
static_assert(offsetof(::DBDATEREC, dateyear) == 0 * sizeof(DBINT));
static_assert(offsetof(::DBDATEREC, datemonth) == 2 * sizeof(DBINT));
static_assert(offsetof(::DBDATEREC, datedmonth) == 3 * sizeof(DBINT));
static_assert(offsetof(::DBDATEREC, datedyear) == 4 * sizeof(DBINT));
static_assert(offsetof(::DBDATEREC, datedweek) == 6 * sizeof(DBINT));
static_assert(offsetof(::DBDATEREC, datehour) == 7 * sizeof(DBINT));
static_assert(offsetof(::DBDATEREC, dateminute) == 8 * sizeof(DBINT));
static_assert(offsetof(::DBDATEREC, datesecond) == 9 * sizeof(DBINT));
static_assert(offsetof(::DBDATEREC, datemsecond) == 10 * sizeof(DBINT));
static_assert(offsetof(::DBDATEREC, datetzone) == 11 * sizeof(DBINT));
}  // namespace

int bind_type(int layer_type) {
  for (const BindCode& c : kBindCodes) {
    if (c.layer == layer_type) return c.library;
  }
  return -1;
}

DBINT bind_length(int layer_type, DBINT layer_len) {
  // A length of 63 becomes 64. A negative length gives 1, never 0, which the library would take as
  // unbounded.
  if (layer_type == dbc::DBC_STRINGBIND) return layer_len < 0 ? 1 : layer_len + 1;
  if (layer_type == dbc::DBC_CHARBIND) return 1;
  return layer_len;
}

bool is_char_column(int lib_type) {
  return lib_type == SYBCHAR || lib_type == SYBVARCHAR || lib_type == SYBTEXT;
}

bool is_date_column(int lib_type) {
  return lib_type == SYBDATETIME || lib_type == SYBDATETIME4 || lib_type == SYBDATETIMN;
}

bool write_bind_text(int layer_type, DBINT varlen, std::string_view text, BYTE* dst) {
  if (layer_type == dbc::DBC_CHARBIND) {
    // Empty text still sets the variable, to a blank; no terminator is written, so one byte of
    // room is enough.
    dst[0] = static_cast<BYTE>(text.empty() ? ' ' : text[0]);
    return text.size() <= 1;
  }
  // The caller's variable must hold varlen + 1 bytes. With varlen 6, "Feb 20 2000  2:30PM" leaves
  // "Feb 20", a 0 in dst[6] and a false result.
  std::size_t n = varlen > 0 ? static_cast<std::size_t>(varlen) : 0;
  const bool fits = text.size() <= n;
  if (n > text.size()) n = text.size();
  std::memcpy(dst, text.data(), n);
  dst[n] = 0;
  return fits;
}

void date_from_library(const DBINT lib[kLibraryDateInts], DBDATEREC* out) {
  // The order must match kDateIndex entry for entry: datedweek, at index 4 here, takes lib[6].
  DBINT* fields[10] = {&out->dateyear,  &out->datemonth,  &out->datedmonth, &out->datedyear,
                       &out->datedweek, &out->datehour,   &out->dateminute, &out->datesecond,
                       &out->datemsecond, &out->datetzone};
  for (int i = 0; i < 10; ++i) *fields[i] = lib[kDateIndex[i]];
}

int ret_type(int lib_type, int length) {
  switch (lib_type) {
    case SYBVARCHAR: return dbc::SYBCHAR;
    case SYBVARBINARY: return dbc::SYBBINARY;
    case SYBINTN:
      // The nullable type doesn't tell the width, so the length does; lengths other than 1 and 2,
      // 0 included, give SYBINT4.
      return length == 1 ? dbc::SYBINT1 : length == 2 ? dbc::SYBINT2 : dbc::SYBINT4;
    case SYBFLTN: return length == 4 ? dbc::SYBREAL : dbc::SYBFLT8;
    default: return lib_type;
  }
}

}  // namespace dbc::ftds
