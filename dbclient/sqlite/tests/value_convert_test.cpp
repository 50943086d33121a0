/*
 * Tests the two conversion steps, from SQLite value to server bytes and from server bytes to the
 * caller's variable, along with the choice of server type and the substitute values for nulls.
 * Most numeric and date cases chain the steps: to_server_value fills a string, whose bytes then go
 * to convert_to_bind. Buffer cases surround the variable with marker bytes, so a write past the
 * bind length shows up as a changed marker.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbclient/sqlite/server_date.h"
#include "dbclient/sqlite/value_convert.h"

namespace dbc::sqlite {
namespace {

SqlValue text(std::string_view s) {
  SqlValue v;
  v.kind = SqlValue::text;
  v.s = s;
  return v;
}

SqlValue integer(std::int64_t i) {
  SqlValue v;
  v.kind = SqlValue::integer;
  v.i = i;
  return v;
}

// Converts a server value into a bind, with guard bytes around the variable.
struct Guarded {
  BYTE buf[48];
  // The variable starts after 8 marker bytes, which leaves 40 bytes for it and whatever trails it.
  BYTE* var() { return buf + 8; }
  Guarded() { std::memset(buf, 0xAB, sizeof buf); }
  // var_size is the number of bytes the conversion may touch: with 5, offsets 8 to 12 are exempt
  // and the rest must still hold the marker.
  bool guards_intact(std::size_t var_size) const {
    for (std::size_t i = 0; i < sizeof buf; ++i) {
      if ((i < 8 || i >= 8 + var_size) && buf[i] != 0xAB) return false;
    }
    return true;
  }
};

// Matching ignores case and any length in parentheses, and 0 stands for a declaration that tells
// nothing.
TEST(ValueConvert, DeclaredTypes) {
  struct Case {
    const char* decl;
    int type;
  };
  const Case cases[] = {
      {"datetime", SYBDATETIME}, {"SMALLDATETIME", SYBDATETIME}, {"int", SYBINT4},
      {"INTEGER", SYBINT4},      {"smallint", SYBINT2},          {"tinyint", SYBINT1},
      {"real", SYBREAL},         {"float", SYBFLT8},              {"char(1)", SYBCHAR},
      {"varchar(64)", SYBVARCHAR}, {"text", SYBTEXT},             {"image", SYBIMAGE},
      {"varbinary(8)", SYBBINARY}, {"", 0},                        {"whatever", 0},
      // SQLite schemas call their date-time columns date or timestamp too.
      {"date", SYBDATETIME},       {"TIMESTAMP", SYBDATETIME},     {"binary(8)", SYBBINARY},
  };
  for (const auto& c : cases) EXPECT_EQ(server_type_of_decl(c.decl), c.type) << c.decl;
  // Without a declaration, text counts as a date-time only when it carries the time as well; a
  // bare date stays a string.
  EXPECT_EQ(server_type_of_value(text("2000-01-01 00:00:00.000")), SYBDATETIME);
  EXPECT_EQ(server_type_of_value(text("2000-01-01")), SYBVARCHAR);
  EXPECT_EQ(server_type_of_value(integer(3)), SYBINT4);
}

TEST(ValueConvert, StringBindCountsCharactersAndTerminates) {
  struct Case {
    const char* value;
    DBINT varlen;
    const char* want;
    int err;
  };
  const Case cases[] = {
      {"abc", 10, "abc", 0},
      {"abcdef", 3, "abc", kErrOverflow},  // what fits, and the overflow error
      {"abc", 3, "abc", 0},
      {"", 5, "", 0},
      {"abc  ", 10, "abc", 0},             // trailing blanks dropped
      {"abc  ", 3, "abc", 0},              // so they never overflow
      {"  ", 1, "", 0},
  };
  for (const auto& c : cases) {
    Guarded g;
    // A failed assertion ends the test here, so the checks below never look at a buffer whose
    // result code was unexpected.
    ASSERT_EQ(convert_to_bind(SYBVARCHAR, reinterpret_cast<const BYTE*>(c.value),
                              static_cast<int>(std::strlen(c.value)), DBC_STRINGBIND, c.varlen,
                              g.var()),
              c.err) << c.value << "/" << c.varlen;
    EXPECT_STREQ(reinterpret_cast<char*>(g.var()), c.want);
    // The string and its terminator fit in varlen + 1 bytes; nothing beyond is touched.
    EXPECT_TRUE(g.guards_intact(std::strlen(c.want) + 1)) << c.value;
  }
}

// Unlike the string bind, these binds write no terminator: "ab" in a width of 5 gets three blanks
// and touches exactly 5 bytes.
TEST(ValueConvert, CharAndBinaryBindsFillExactly) {
  Guarded g;
  ASSERT_EQ(convert_to_bind(SYBVARCHAR, reinterpret_cast<const BYTE*>("ab"), 2, DBC_CHARBIND, 5,
                            g.var()),
            0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g.var()), 5), "ab   ");
  EXPECT_TRUE(g.guards_intact(5));

  Guarded one;  // the layer's single-character bind gives no length
  ASSERT_EQ(convert_to_bind(SYBCHAR, reinterpret_cast<const BYTE*>("xyz"), 3, DBC_CHARBIND, 0,
                            one.var()),
            kErrOverflow);
  // A length of 0 means a width of one character, so x is written and the lost yz is reported as
  // overflow.
  EXPECT_EQ(one.var()[0], 'x');
  EXPECT_TRUE(one.guards_intact(1));

  Guarded bin;
  // The first two of the three bytes are still delivered along with the overflow error.
  ASSERT_EQ(convert_to_bind(SYBBINARY, reinterpret_cast<const BYTE*>("\x01\x02\x03"), 3,
                            DBC_BINARYBIND, 2, bin.var()),
            kErrOverflow);
  EXPECT_EQ(bin.var()[0], 1);
  EXPECT_EQ(bin.var()[1], 2);
  EXPECT_TRUE(bin.guards_intact(2));
}

TEST(ValueConvert, Numbers) {
  std::string server;
  // 70000 fits a 4-byte integer but not a 2-byte one, whose maximum is 32767. The overflow
  // therefore appears at the bind below, and already in the first step when the column itself is a
  // smallint.
  ASSERT_EQ(to_server_value(integer(70000), SYBINT4, -1, server), 0);
  std::int16_t s = 0;
  EXPECT_EQ(convert_to_bind(SYBINT4, reinterpret_cast<const BYTE*>(server.data()), 4,
                            DBC_SHORTBIND, 0, reinterpret_cast<BYTE*>(&s)),
            kErrOverflow);
  EXPECT_EQ(to_server_value(integer(70000), SYBINT2, -1, server), kErrOverflow);
  // Parsing stops at the x, both as an integer and as a float, so this is a syntax error and not
  // the number 12.
  EXPECT_EQ(to_server_value(text("12x"), SYBINT4, -1, server), kErrSyntax);

  // Blanks around a number are ignored, and the resulting 2-byte value widens to the 4-byte
  // variable with its sign kept.
  ASSERT_EQ(to_server_value(text(" -42 "), SYBINT2, -1, server), 0);
  DBINT i = 0;
  ASSERT_EQ(convert_to_bind(SYBINT2, reinterpret_cast<const BYTE*>(server.data()), 2, DBC_INTBIND,
                            0, reinterpret_cast<BYTE*>(&i)),
            0);
  EXPECT_EQ(i, -42);

  const double d = -2.75;
  ASSERT_EQ(convert_to_bind(SYBFLT8, reinterpret_cast<const BYTE*>(&d), 8, DBC_INTBIND, 0,
                            reinterpret_cast<BYTE*>(&i)),
            0);
  EXPECT_EQ(i, -2);  // truncated toward zero

  char str[16];
  // The bind length leaves out the terminator, so a 16-byte array is bound with 15.
  ASSERT_EQ(convert_to_bind(SYBFLT8, reinterpret_cast<const BYTE*>(&d), 8, DBC_STRINGBIND, 15,
                            reinterpret_cast<BYTE*>(str)),
            0);
  EXPECT_STREQ(str, "-2.75");

  float f = 0;
  const char* num = "1.5";
  // A character column is parsed while it is being bound. 1.5 has an exact binary form, so
  // comparing for equality is sound.
  ASSERT_EQ(convert_to_bind(SYBCHAR, reinterpret_cast<const BYTE*>(num), 3, DBC_REALBIND, 0,
                            reinterpret_cast<BYTE*>(&f)),
            0);
  EXPECT_EQ(f, 1.5f);
}

TEST(ValueConvert, DatetimeToStringAndDate) {
  std::string server;
  // The remaining conversions read 8 bytes from this string, so the test has to stop if it was not
  // filled to that size.
  ASSERT_EQ(to_server_value(text("2000-04-01 12:00:00.000"), SYBDATETIME, -1, server), 0);
  ASSERT_EQ(server.size(), sizeof(DBDATETIME));
  char str[64];
  ASSERT_EQ(convert_to_bind(SYBDATETIME, reinterpret_cast<const BYTE*>(server.data()), 8,
                            DBC_STRINGBIND, 63, reinterpret_cast<BYTE*>(str)),
            0);
  // The server's default style pads a one-digit day with a blank, hence two spaces before the 1.
  EXPECT_STREQ(str, "Apr  1 2000 12:00PM");

  DBDATETIME dt{};
  // A date bind hands over the same structure, so formatting it again must give back the original
  // text.
  ASSERT_EQ(convert_to_bind(SYBDATETIME, reinterpret_cast<const BYTE*>(server.data()), 8,
                            DBC_DATEBIND, 0, reinterpret_cast<BYTE*>(&dt)),
            0);
  EXPECT_EQ(format_iso_date(from_dbdatetime(dt)), "2000-04-01 12:00:00.000");

  DBINT i = 0;
  EXPECT_EQ(convert_to_bind(SYBDATETIME, reinterpret_cast<const BYTE*>(server.data()), 8,
                            DBC_INTBIND, 0, reinterpret_cast<BYTE*>(&i)),
            kErrNoConversion);
  // will_convert has to agree with convert_to_bind, which has just refused the same pair of types.
  EXPECT_FALSE(will_convert(SYBDATETIME, DBC_INTBIND));
  EXPECT_TRUE(will_convert(SYBDATETIME, DBC_STRINGBIND));
  EXPECT_EQ(to_server_value(text("not a date"), SYBDATETIME, -1, server), kErrSyntax);
}

TEST(ValueConvert, TextCutAtTextsize) {
  std::string server;
  // The limit counts bytes of the server value: 4 keeps abcd and reports no error.
  ASSERT_EQ(to_server_value(text("abcdef"), SYBTEXT, 4, server), 0);
  EXPECT_EQ(server, "abcd");
  ASSERT_EQ(to_server_value(text("abcdef"), SYBVARCHAR, 4, server), 0);
  EXPECT_EQ(server, "abcdef");  // only text and image columns obey the text size
}

TEST(ValueConvert, NullValues) {
  // One set of null values is used throughout, so each stored value stays in force for the checks
  // after it.
  NullValues nulls;
  Guarded s;
  // Nothing is stored yet for strings, so the default applies: an empty string, which touches just
  // the terminator byte.
  write_null(nulls, DBC_STRINGBIND, 10, s.var());
  EXPECT_STREQ(reinterpret_cast<char*>(s.var()), "");
  EXPECT_TRUE(s.guards_intact(1));

  DBINT i = 7;
  write_null(nulls, DBC_INTBIND, 0, reinterpret_cast<BYTE*>(&i));
  EXPECT_EQ(i, 0);

  const DBINT minus = -1;
  // The stored null replaces the default of zero for integer binds alone.
  ASSERT_EQ(set_null_value(nulls, DBC_INTBIND, 0, reinterpret_cast<const BYTE*>(&minus)), 0);
  write_null(nulls, DBC_INTBIND, 0, reinterpret_cast<BYTE*>(&i));
  EXPECT_EQ(i, -1);

  // The length of 0 is ignored for a string, which is read up to its terminator.
  ASSERT_EQ(set_null_value(nulls, DBC_STRINGBIND, 0, reinterpret_cast<const BYTE*>("NULL-VALUE")),
            0);
  Guarded cut;
  // A stored null obeys the bind length like a normal value: four characters and a terminator make
  // 5 bytes.
  write_null(nulls, DBC_STRINGBIND, 4, cut.var());
  EXPECT_STREQ(reinterpret_cast<char*>(cut.var()), "NULL");
  EXPECT_TRUE(cut.guards_intact(5));

  Guarded ch;
  // The string's null value does not carry over to the char bind, which still falls back to
  // blanks.
  write_null(nulls, DBC_CHARBIND, 3, ch.var());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ch.var()), 3), "   ");
  EXPECT_TRUE(ch.guards_intact(3));

  // The three refusals cover an unknown bind type, a missing value and a negative length. The
  // length matters here because a binary value has no terminator to end it.
  EXPECT_EQ(set_null_value(nulls, 99, 0, reinterpret_cast<const BYTE*>("x")), kErrBindType);
  EXPECT_EQ(set_null_value(nulls, DBC_INTBIND, 0, nullptr), kErrNullBindval);
  EXPECT_EQ(set_null_value(nulls, DBC_BINARYBIND, -1, reinterpret_cast<const BYTE*>("x")),
            kErrNullLength);
}

}  // namespace
}  // namespace dbc::sqlite
