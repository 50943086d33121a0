/*
 * Tests the conversions between calendar fields, day numbers and date texts in both directions. A
 * day number counts whole days and carries the time of day as its fraction, so 51544.5 is noon of
 * Jan 1 2000. The helper jd() supplies expected values for the formatting and parser tables, so
 * those tables are only as good as the absolute numbers pinned in the first test. Failure shows as
 * -1 from the functions that make day numbers, and as the end of the process from
 * inverse_julian_date.
 */
#include "src/velmlib/dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The limit leaves out the terminator, so the default 63 fills out[64] exactly; a larger maxch
// would allow writing past the buffer.
std::string sybase(double mjd, int maxch = 63) {
  char out[64];
  put_sybase_date(mjd, out, maxch);
  return out;
}

// Builds a calendar of its own for every call because julian_date writes to the one it is given.
double jd(int year, int month, int day, int hour = 0, int min = 0, int sec = 0) {
  calendar clock{year, month, day, hour, min, sec};
  return julian_date(&clock);
}

TEST(Dates, JulianDate) {
  EXPECT_EQ(jd(2000, 1, 1), 51544.0);
  EXPECT_EQ(jd(2000, 1, 1, 12), 51544.5);
  EXPECT_EQ(jd(1950, 1, 1), 33282.0);
  EXPECT_EQ(jd(2002, 2, 4), 52309.0);
  // February 29 lies between the two days in 2000 but not in 2001, hence 2 days against 1.
  EXPECT_EQ(jd(2000, 3, 1) - jd(2000, 2, 28), 2.0);
  EXPECT_EQ(jd(2001, 3, 1) - jd(2001, 2, 28), 1.0);
  // Two-digit years: 0 to 49 are 20xx, other years up to 99 are 19xx.
  EXPECT_EQ(jd(0, 1, 1), jd(2000, 1, 1));
  EXPECT_EQ(jd(49, 6, 1), jd(2049, 6, 1));
  EXPECT_EQ(jd(50, 6, 1), jd(1950, 6, 1));
  EXPECT_EQ(jd(99, 6, 1), jd(1999, 6, 1));
  // As a year below 50 but not in 0 to 49, -5 widens to 1895. That year would still have a
  // positive day number, so the -1 is a failure mark and not a count of days.
  EXPECT_EQ(jd(-5, 6, 1), -1.0);  // 1895
}

TEST(Dates, JulianDateWidensAndShiftsTheCalendar) {
  calendar clock{1, 2, 3, 0, 0, 0};
  // After this call the calendar no longer holds the date as entered: 1-2-3 has become month 14 of
  // 2000. Code that needs the fields afterwards must keep a copy.
  julian_date(&clock);
  EXPECT_EQ(clock.year, 2000);  // 2001, then back one year for February
  EXPECT_EQ(clock.month, 14);
}

// Valid dates run from 1901 to 2099, which is why the real day 2100-2-28 is refused. Within that
// range every fourth year is a leap year, since 2000 is one and the exceptions 1900 and 2100 lie
// outside.
TEST(Dates, CheckDate) {
  struct {
    calendar clock;
    int want;
  } cases[] = {
      {{2000, 2, 29, 0, 0, 0}, 0},   {{2001, 2, 29, 0, 0, 0}, -1}, {{2100, 2, 28, 0, 0, 0}, -1},
      {{1900, 12, 31, 0, 0, 0}, -1}, {{1901, 1, 1, 0, 0, 0}, 0},   {{2099, 12, 31, 23, 59, 59}, 0},
      {{2000, 3, 0, 0, 0, 0}, -1},   {{2000, 0, 1, 0, 0, 0}, -1},  {{2000, 13, 1, 0, 0, 0}, -1},
      {{2000, 4, 31, 0, 0, 0}, -1},  {{2000, 1, 1, 24, 0, 0}, -1}, {{2000, 1, 1, 0, 60, 0}, -1},
      {{2000, 1, 1, 0, 0, 60}, -1},  {{2000, 1, 1, -1, 0, 0}, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_date(&c.clock), c.want)
        << c.clock.year << "-" << c.clock.month << "-" << c.clock.day << " " << c.clock.hour;
}

TEST(Dates, FieldDate) {
  struct {
    const char* text;
    // Only digits are taken: a sign, a blank or a trailing letter gives -1. An empty field gives
    // 0, which check_date then refuses as a month or day. A number too large for an int stays at
    // 2147483647 instead of wrapping round to some plausible value.
    int want;
  } cases[] = {{"2002", 2002}, {"", 0}, {"007", 7}, {"-1", -1}, {"+1", -1},
               {" 1", -1},     {"1a", -1}, {"99999999999999", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(field_date(c.text), c.want) << c.text;
}

TEST(Dates, Formatting) {
  struct {
    double mjd;
    // The time is left out at midnight exactly, but one second later it appears as 12:00:01 am,
    // because the clock has 12 hours and no hour 0.
    const char* sybase;
  } cases[] = {
      {51544.0, "Jan 1 2000"},
      {51544.5, "Jan 1 2000 12:00:00 pm"},
      {51544.25, "Jan 1 2000 06:00:00 am"},
      {51544.75, "Jan 1 2000 06:00:00 pm"},
      {51544.0 + 1.0 / 86400.0, "Jan 1 2000 12:00:01 am"},
      {52309.0, "Feb 4 2002"},
      {jd(2099, 12, 31, 23, 59, 59), "Dec 31 2099 11:59:59 pm"},
      {jd(1901, 1, 1), "Jan 1 1901"},
  };
  for (const auto& c : cases) EXPECT_EQ(sybase(c.mjd), c.sybase) << c.mjd;
  // The date alone is 10 characters long, so limit 10 ends right after the year and limit 14 in
  // the middle of the time. The cut is silent.
  EXPECT_EQ(sybase(51544.5, 10), "Jan 1 2000");
  EXPECT_EQ(sybase(51544.5, 14), "Jan 1 2000 12:");
  char out[64];
  put_short_date(51544.5, out, 63);
  EXPECT_STREQ(out, "Jan 1 2000");
}

// A whole-second time of day is stored as a binary fraction that may lie a
// hair below the second; it must still print as that second.
TEST(Dates, EveryWholeSecondPrintsAsItself) {
  const calendar days[] = {{2002, 2, 4, 0, 0, 0}, {2099, 12, 31, 0, 0, 0}, {1901, 3, 1, 0, 0, 0}};
  for (calendar day : days) {
    // Misses are counted and reported once for each day, so a rounding mistake gives one message
    // instead of up to 86400.
    int bad = 0;
    for (int s = 0; s < 86400; ++s) {
      // A fresh copy for each second, since julian_date shifts the month: for 2002-2-4 clock ends
      // as month 14 of 2001. The comparison below therefore uses day and s, not clock.
      calendar clock = day;
      clock.hour = s / 3600;
      clock.min = s / 60 % 60;
      clock.sec = s % 60;
      calendar back{};
      inverse_julian_date(julian_date(&clock), &back);
      if (back.year != day.year || back.month != day.month || back.day != day.day ||
          back.hour * 3600 + back.min * 60 + back.sec != s)
        ++bad;
    }
    EXPECT_EQ(bad, 0) << day.year;
  }
  // 04:56:12 is second 17772, and 17772/86400 has no exact binary fraction.
  EXPECT_EQ(sybase(jd(2002, 2, 4, 4, 56, 12)), "Feb 4 2002 04:56:12 am");
}

TEST(Dates, FractionsOfASecondAreTruncated) {
  calendar clock{};
  // Sets the upper limit for the correction that the test above calls for: lifting a time by 0.1
  // second or more would turn 59.9 into the next minute.
  inverse_julian_date(51544.0 + 59.9 / 86400.0, &clock);
  EXPECT_EQ(clock.sec, 59);
  EXPECT_EQ(clock.min, 0);
  // Half a second before midnight: rounding to the nearest second would move the result to January
  // 2.
  inverse_julian_date(51544.0 + (86400.0 - 0.5) / 86400.0, &clock);
  EXPECT_EQ(clock.day, 1);
  EXPECT_EQ(clock.hour, 23);
  EXPECT_EQ(clock.sec, 59);
}

// A text that can't be parsed gives -1 and does not end the run. The slash form puts the day
// first, so 4/2/2002 is February 4. A month may be shortened only while it stays unique, which
// rules out ju and ma. With a meridian, 12 am becomes hour 0, 12 pm stays 12, and 13 pm is taken
// as 13.
TEST(Dates, Parsers) {
  struct {
    double got;
    // Worked example: April 1 2000 is 51544 + 31 + 29 + 31 = 51635, and noon adds 0.5.
    double want;
    const char* what;
  } cases[] = {
      {get_dash_date("jan-1-2000"), 51544.0, "dash"},
      {get_dash_date("FEB-4-02"), 52309.0, "dash two-digit year"},
      {get_dash_date("feb-30-2000"), -1.0, "30 February"},
      {get_dash_date("jun-1-2100"), -1.0, "after 2099"},
      {get_dash_date("ju-1-2000"), -1.0, "june or july"},
      {get_dash_date("jun-1-2000"), jd(2000, 6, 1), "june"},
      {get_dash_date("may-1-2000"), jd(2000, 5, 1), "may"},
      {get_dash_date("ma-1-2000"), -1.0, "march or may"},
      {get_dash_date("12-1-2000"), -1.0, "month number"},
      {get_dash_date("jan-1-2000-12"), -1.0, "time without colon"},
      {get_dash_date("jan-1-2000-12:30"), jd(2000, 1, 1, 12, 30, 0), "hh:mm"},
      {get_dash_date("jan-1-2000-12:30:15"), jd(2000, 1, 1, 12, 30, 15), "hh:mm:ss"},
      {get_dash_date("jan-1-2000-1:2:3-junk"), jd(2000, 1, 1, 1, 2, 3), "fifth field"},
      {get_dash_date("jan-x-2000"), -1.0, "day not a number"},
      {get_dash_date(""), -1.0, "empty"},
      {get_slash_date("4/2/2002"), 52309.0, "slash"},
      {get_slash_date("31/4/2002"), -1.0, "31 April"},
      {get_velm_date("20020204:123000"), jd(2002, 2, 4, 12, 30, 0), "compact"},
      {get_velm_date("20020204:12300"), -1.0, "compact of 14"},
      {get_velm_date("20020204-123000"), -1.0, "compact without colon"},
      {get_velm_date("20020204:123000xyz"), jd(2002, 2, 4, 12, 30, 0), "compact, tail ignored"},
      {get_sybase_date("Feb 4 2002"), 52309.0, "database"},
      {get_sybase_date("feb 4 2002 1:30 pm"), jd(2002, 2, 4, 13, 30, 0), "pm with blank"},
      {get_sybase_date("feb 4 2002 1:30pm"), jd(2002, 2, 4, 13, 30, 0), "pm joined"},
      {get_sybase_date("feb 4 2002 12:00:05 AM"), jd(2002, 2, 4, 0, 0, 5), "12 am"},
      {get_sybase_date("feb 4 2002 12:00:00pm"), jd(2002, 2, 4, 12, 0, 0), "12 pm"},
      {get_sybase_date("feb 4 2002 13:00 pm"), jd(2002, 2, 4, 13, 0, 0), "13 pm"},
      {get_sybase_date("feb 4 2002 1:00 xm"), -1.0, "bad meridian"},
      {get_sybase_date("feb 4 2002 x1:00 pm"), -1.0, "bad hour with pm"},
      {get_sybase_date("Apr 1 2000 12:00:00 pm"), 51635.5, "useafter"},
      {get_sybase_date("xyz 4 2002"), -1.0, "no month"},
      {get_sybase_date("feb"), -1.0, "letters only"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Depends on the clock of the machine; the bounds are wide so that only a wrong epoch or unit, or
// a badly set clock, fails.
TEST(Dates, NowIsAValidDay) {
  double now = get_now();
  EXPECT_GT(now, jd(2020, 1, 1));
  EXPECT_LT(now, jd(2099, 12, 31));
}

// -1 is also what the parsers return for a bad date, so a result passed on unchecked ends the run
// here.
TEST(DatesDeath, NegativeDayNumberIsFatal) {
  calendar clock{};
  EXPECT_EXIT(inverse_julian_date(-1.0, &clock), testing::ExitedWithCode(1),
              "^Error in date format \\(-1\\)\n$");
  // NaN compares false with every number, so a plain test for a value below 0 would let it
  // through; 1e300 is far beyond what an integer day count can hold.
  EXPECT_EXIT(inverse_julian_date(NAN, &clock), testing::ExitedWithCode(1), "^Error in date format");
  EXPECT_EXIT(inverse_julian_date(1e300, &clock), testing::ExitedWithCode(1), "^Error in date format");
}

}  // namespace
