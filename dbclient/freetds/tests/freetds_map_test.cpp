// The FreeTDS mapping checked against the library's own header, without a server.
#include "dbclient/freetds/freetds_map.h"

#include <sybfront.h>
#include <sybdb.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FreetdsMap, BindTypesMapToLibraryCodes) {
  struct Case {
    int layer;
    int library;
  };
  const Case cases[] = {
      {dbc::DBC_SHORTBIND, SMALLBIND},  {dbc::DBC_INTBIND, INTBIND},
      {dbc::DBC_CHARBIND, CHARBIND},    {dbc::DBC_BINARYBIND, BINARYBIND},
      {dbc::DBC_FLT8BIND, FLT8BIND},    {dbc::DBC_STRINGBIND, NTBSTRINGBIND},
      {dbc::DBC_REALBIND, REALBIND},    {dbc::DBC_TEXTBIND, -1},
      {dbc::DBC_DATEBIND, -1},          {0, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(dbc::ftds::bind_type(c.layer), c.library) << c.layer;
}

TEST(FreetdsMap, StringBindLengthCountsTheTerminator) {
  EXPECT_EQ(dbc::ftds::bind_length(dbc::DBC_STRINGBIND, 63), 64);
  EXPECT_EQ(dbc::ftds::bind_length(dbc::DBC_STRINGBIND, 0), 1);
  // Zero would mean "unbounded" to the library: never hand it out for a string.
  EXPECT_EQ(dbc::ftds::bind_length(dbc::DBC_STRINGBIND, -5), 1);
  EXPECT_EQ(dbc::ftds::bind_length(dbc::DBC_CHARBIND, 0), 1);
  EXPECT_EQ(dbc::ftds::bind_length(dbc::DBC_BINARYBIND, 16), 16);
  EXPECT_EQ(dbc::ftds::bind_length(dbc::DBC_INTBIND, 0), 0);
}

TEST(FreetdsMap, DateRecordDropsQuarterAndWeek) {
  ASSERT_EQ(sizeof(::DBDATEREC) / sizeof(DBINT), size_t(dbc::ftds::kLibraryDateInts));
  ::DBDATEREC lib{};
  lib.dateyear = 2001;
  lib.quarter = 2;
  lib.datemonth = 6;
  lib.datedmonth = 15;
  lib.datedyear = 166;
  lib.week = 24;
  lib.datedweek = 5;
  lib.datehour = 13;
  lib.dateminute = 45;
  lib.datesecond = 30;
  lib.datemsecond = 250;
  lib.datetzone = 60;
  DBINT ints[dbc::ftds::kLibraryDateInts];
  static_assert(sizeof(ints) == sizeof(lib));
  __builtin_memcpy(ints, &lib, sizeof(ints));
  dbc::DBDATEREC out{};
  dbc::ftds::date_from_library(ints, &out);
  const DBINT want[10] = {2001, 6, 15, 166, 5, 13, 45, 30, 250, 60};
  const DBINT got[10] = {out.dateyear,   out.datemonth,  out.datedmonth, out.datedyear,
                         out.datedweek,  out.datehour,   out.dateminute, out.datesecond,
                         out.datemsecond, out.datetzone};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], want[i]) << "field " << i;
}

TEST(FreetdsMap, ReturnedServerTypes) {
  struct Case {
    int lib;
    int len;
    int want;
  };
  const Case cases[] = {
      {SYBVARCHAR, 10, dbc::SYBCHAR}, {SYBCHAR, 10, dbc::SYBCHAR},
      {SYBINTN, 4, dbc::SYBINT4},     {SYBINTN, 2, dbc::SYBINT2},
      {SYBFLTN, 8, dbc::SYBFLT8},     {SYBFLTN, 4, dbc::SYBREAL},
      {SYBINT4, 4, dbc::SYBINT4},     {SYBVARBINARY, 3, dbc::SYBBINARY},
      {SYBDATETIME, 8, SYBDATETIME},
  };
  for (const Case& c : cases) EXPECT_EQ(dbc::ftds::ret_type(c.lib, c.len), c.want) << c.lib;
}

TEST(FreetdsMap, DateColumnsAreTheDateTimeTypes) {
  EXPECT_TRUE(dbc::ftds::is_date_column(SYBDATETIME));
  EXPECT_TRUE(dbc::ftds::is_date_column(SYBDATETIME4));
  EXPECT_TRUE(dbc::ftds::is_date_column(SYBDATETIMN));
  EXPECT_FALSE(dbc::ftds::is_date_column(SYBCHAR));
  EXPECT_FALSE(dbc::ftds::is_date_column(SYBINT4));
  EXPECT_TRUE(dbc::ftds::writes_date_text(dbc::DBC_STRINGBIND));
  EXPECT_TRUE(dbc::ftds::writes_date_text(dbc::DBC_CHARBIND));
  EXPECT_FALSE(dbc::ftds::writes_date_text(dbc::DBC_DATEBIND));
}

TEST(FreetdsMap, BindTextKeepsToTheCallersBuffer) {
  // The buffer is one longer than the bind asks for and guarded behind, so
  // that a write past the bind shows.
  struct Case {
    int type;
    DBINT varlen;
    const char* text;
    const char* want;  // the caller's variable, up to the terminator (char: one byte)
    std::size_t written;
    bool fits;         // false: the library's binds report the overflow (20049)
  };
  const Case cases[] = {
      {dbc::DBC_STRINGBIND, 63, "Feb 20 2000  2:30PM", "Feb 20 2000  2:30PM", 20, true},
      {dbc::DBC_STRINGBIND, 19, "Feb 20 2000  2:30PM", "Feb 20 2000  2:30PM", 20, true},
      {dbc::DBC_STRINGBIND, 6, "Feb 20 2000  2:30PM", "Feb 20", 7, false},
      {dbc::DBC_STRINGBIND, 0, "Feb 20 2000  2:30PM", "", 1, false},
      {dbc::DBC_STRINGBIND, -3, "Feb 20 2000  2:30PM", "", 1, false},
      {dbc::DBC_STRINGBIND, 10, "", "", 1, true},
      {dbc::DBC_CHARBIND, 10, "Feb 20 2000  2:30PM", "F", 1, false},
      {dbc::DBC_CHARBIND, 0, "", " ", 1, true},
  };
  for (const Case& c : cases) {
    char buf[80];
    __builtin_memset(buf, '#', sizeof buf);
    EXPECT_EQ(dbc::ftds::write_bind_text(c.type, c.varlen, c.text, reinterpret_cast<dbc::BYTE*>(buf)),
              c.fits) << c.varlen << " " << c.text;
    const std::string got = c.type == dbc::DBC_CHARBIND ? std::string(buf, 1) : std::string(buf);
    EXPECT_EQ(got, c.want) << c.varlen << " " << c.text;
    EXPECT_EQ(buf[c.written], '#') << "written past the bind: " << c.varlen << " " << c.text;
  }
}

TEST(FreetdsMap, OnlyARealSystemErrorIsOne) {
  // The library hands its error handler errno as it found it: 0 ("Success")
  // after an error of its own.
  EXPECT_FALSE(dbc::ftds::is_os_error(0));
  EXPECT_FALSE(dbc::ftds::is_os_error(DBNOERR));
  EXPECT_TRUE(dbc::ftds::is_os_error(111));  // connection refused
}

TEST(FreetdsMap, LibraryResultCodesEqualTheLayers) {
  // The adapter passes the library's results and codes through unchanged
  // (gtest takes the names SUCCEED and FAIL for itself).
  EXPECT_EQ(NO_MORE_RESULTS, 2);
  EXPECT_EQ(REG_ROW, -1);
  EXPECT_EQ(NO_MORE_ROWS, -2);
  EXPECT_EQ(DBTEXTSIZE, 17);
  EXPECT_EQ(DBSTAT, 10);
  EXPECT_EQ(DBSETENCRYPT, 12);
  EXPECT_EQ(SYBINT4, 56);
  EXPECT_EQ(SYBCHAR, 47);
}

}  // namespace
