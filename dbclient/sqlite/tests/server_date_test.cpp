/*
 * Checks the conversions between the server's date texts, DateParts and the day and tick counts of
 * DBDATETIME. parse_server_date accepts many spellings, parse_iso_date just the one that
 * format_iso_date writes, and format_default_date gives the server's display form. Expected values
 * reflect the server's resolution of 300 ticks a second, which is why some milliseconds change on
 * the way.
 */
#include <gtest/gtest.h>

#include "dbclient/sqlite/server_date.h"

namespace dbc::sqlite {
namespace {

TEST(ServerDate, ReadsTheServersForms) {
  struct Case {
    const char* text;
    const char* iso;
  };
  // With am and pm, 12 pm is noon and 12 am is midnight. Two-digit years up to 49 fall in the
  // 2000s and from 50 in the 1900s. After a dot the digits are a fraction, so .5 is 500 ms, while
  // after a colon they count milliseconds, so :007 is 7.
  const Case cases[] = {
      {"Jan 1 2000", "2000-01-01 00:00:00.000"},
      {"Apr 1 2000 12:00:00 pm", "2000-04-01 12:00:00.000"},
      {"Apr 1 2000 12:00:00 am", "2000-04-01 00:00:00.000"},
      {"Apr  1 2000 12:00PM", "2000-04-01 12:00:00.000"},
      {"Dec 31 1999 11:59:59 pm", "1999-12-31 23:59:59.000"},
      {"  january 15, 2001 3:04pm ", "2001-01-15 15:04:00.000"},
      {"17-Dec-2024 05:27:00 ", "2024-12-17 05:27:00.000"},
      {"1 Feb 2000", "2000-02-01 00:00:00.000"},
      {"2000-02-29 13:14:15.5", "2000-02-29 13:14:15.500"},
      {"2000-02-29 13:14:15.123", "2000-02-29 13:14:15.123"},
      {"2000-01-01 00:00:00:007", "2000-01-01 00:00:00.007"},
      {"20000101", "2000-01-01 00:00:00.000"},
      {"1/2/2000", "2000-01-02 00:00:00.000"},
      {"1/2/49", "2049-01-02 00:00:00.000"},
      {"1/2/50", "1950-01-02 00:00:00.000"},
      {"Sep 9 2009 9am", "2009-09-09 09:00:00.000"},
      // The server keeps 300ths of a second.
      {"2000-01-01 10:00:00.001", "2000-01-01 10:00:00.000"},
      {"2000-01-01 10:00:00.002", "2000-01-01 10:00:00.003"},
      {"1999-12-31 23:59:59.999", "2000-01-01 00:00:00.000"},
      // What users store: ISO with T, without seconds or milliseconds, US order.
      {"2002-01-01T12:00:00", "2002-01-01 12:00:00.000"},
      {"2002-01-01T12:00:00.250", "2002-01-01 12:00:00.250"},
      {"2002-01-01 12:00:00", "2002-01-01 12:00:00.000"},
      {"2002-01-01 12:00", "2002-01-01 12:00:00.000"},
      {"2002-01-01", "2002-01-01 00:00:00.000"},
      {"Jan  1 2002 12:00PM", "2002-01-01 12:00:00.000"},
      {"12/31/2030", "2030-12-31 00:00:00.000"},
      {"12/31/2030 08:00:00", "2030-12-31 08:00:00.000"},
      // The last day the server knows: rounding stops at its last tick.
      {"9999-12-31 23:59:59.999", "9999-12-31 23:59:59.997"},
      {"Dec 31 9999 11:59:59.999PM", "9999-12-31 23:59:59.997"},
  };
  // Rounding by example: 1 ms is 0.3 ticks and becomes 0, 2 ms is 0.6 ticks and becomes one tick,
  // shown as .003, and 999 ms is 299.7 ticks, which rounds to a full second and here carries into
  // the next year.
  for (const auto& c : cases) {
    DateParts d;
    // ASSERT ends the test here, so that unparsed parts are not formatted.
    ASSERT_TRUE(parse_server_date(c.text, d)) << c.text;
    EXPECT_EQ(format_iso_date(d), c.iso) << c.text;
  }
}

TEST(ServerDate, RefusesWhatIsNoDate) {
  // Besides impossible days and hours this covers a bare 12 with neither colon nor am or pm, a
  // time without a date, a T with nothing or a blank after it, a year of five digits, and the day
  // before the server's range begins in 1753.
  const char* bad[] = {"",          "Jan",           "Ju 1 2000",       "Feb 30 2000",
                       "Feb 29 2001", "Jan 1 2000 25:00", "Jan 1 2000 13:00 pm", "Jan 1 2000 12",
                       "Jan 0 2000", "2000-13-01",    "abc 1 2000",      "Jan 1 2000 x",
                       "1752-12-31", "Jan 1 2000 12:00:00 xm", "12:00", "2002-01-01T",
                       "2002-01-01T 12:00", "soon", "10000-01-01"};
  for (const char* text : bad) {
    DateParts d;
    EXPECT_FALSE(parse_server_date(text, d)) << text;
  }
}

// The milliseconds and the dashes are required, and the day must exist in its month.
TEST(ServerDate, IsoFormIsExact) {
  DateParts d;
  EXPECT_TRUE(parse_iso_date("2000-04-01 12:00:00.000", d));
  EXPECT_EQ(d.hour, 12);
  EXPECT_FALSE(parse_iso_date("2000-04-01 12:00:00", d));
  EXPECT_FALSE(parse_iso_date("2000-04-31 12:00:00.000", d));
  EXPECT_FALSE(parse_iso_date("2000/04/01 12:00:00.000", d));
}

TEST(ServerDate, DefaultTextForm) {
  struct Case {
    DateParts d;
    const char* text;
  };
  // Day and hour are padded with a blank to two places, and hour 0 is shown as 12AM. Seconds are
  // cut off, not rounded, so 23:59:59.997 still reads 11:59PM.
  const Case cases[] = {
      {{2000, 4, 1, 12, 0, 0, 0}, "Apr  1 2000 12:00PM"},
      {{2000, 4, 1, 0, 5, 0, 0}, "Apr  1 2000 12:05AM"},
      {{1999, 12, 31, 23, 59, 59, 997}, "Dec 31 1999 11:59PM"},
      {{2001, 1, 15, 9, 4, 0, 0}, "Jan 15 2001  9:04AM"},
      {{9999, 12, 31, 23, 59, 59, 999}, "Dec 31 9999 11:59PM"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_default_date(c.d), c.text);
}

TEST(ServerDate, ServerValueAndCrack) {
  // 1 Jan 1900 is day 0 and a Monday.
  DBDATETIME dt = to_dbdatetime(DateParts{1900, 1, 1, 0, 0, 0, 0});
  EXPECT_EQ(dt.dtdays, 0);
  EXPECT_EQ(dt.dttime, 0u);
  DBDATEREC r{};
  crack_dbdatetime(dt, r);
  EXPECT_EQ(r.datedweek, 1);

  dt = to_dbdatetime(DateParts{2000, 3, 1, 13, 30, 15, 500});
  // From 1900 to 2000 there are 100 * 365 days plus 24 leap days, as 1900 was not a leap year,
  // giving 36524; January and February 2000 add 31 + 29.
  EXPECT_EQ(dt.dtdays, 36584);
  // Time is counted in ticks since midnight, so the 500 ms become 150.
  EXPECT_EQ(dt.dttime, ((13u * 60 + 30) * 60 + 15) * 300 + 150);
  crack_dbdatetime(dt, r);
  EXPECT_EQ(r.dateyear, 2000);
  EXPECT_EQ(r.datemonth, 2);  // 0 - 11
  EXPECT_EQ(r.datedmonth, 1);
  // The day of the year counts from 1, unlike the month: 31 + 29 + 1.
  EXPECT_EQ(r.datedyear, 61);
  EXPECT_EQ(r.datedweek, 3);  // a Wednesday
  EXPECT_EQ(r.datehour, 13);
  EXPECT_EQ(r.dateminute, 30);
  EXPECT_EQ(r.datesecond, 15);
  EXPECT_EQ(r.datemsecond, 500);
  EXPECT_EQ(r.datetzone, 0);

  // Before 1900 the day count is negative.
  dt = to_dbdatetime(DateParts{1899, 12, 31, 0, 0, 0, 0});
  // The weekday must also come out between 0 and 6 for negative counts; day 0 is weekday 1, so day
  // -1 is weekday 0.
  EXPECT_EQ(dt.dtdays, -1);
  crack_dbdatetime(dt, r);
  EXPECT_EQ(r.dateyear, 1899);
  EXPECT_EQ(r.datedweek, 0);  // a Sunday
  EXPECT_EQ(format_iso_date(from_dbdatetime(dt)), "1899-12-31 00:00:00.000");
}

}  // namespace
}  // namespace dbc::sqlite
