/*
 * Checks the date text for exact spelling and spacing, running one table of calendar values and
 * expected strings through a single loop.
 */
#include "dbclient/server_date_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerDateText, DefaultForm) {
  struct Case {
    int year, month, day, hour, minute;
    const char* text;
  };
  // Hours 0 and 12 both print as 12, and 13:07 as 1:07PM; blank padding keeps every text 19
  // characters wide.
  const Case cases[] = {
      {2000, 2, 20, 14, 30, "Feb 20 2000  2:30PM"},
      {2000, 1, 1, 0, 0, "Jan  1 2000 12:00AM"},    // midnight
      {2000, 1, 1, 12, 0, "Jan  1 2000 12:00PM"},   // noon
      {1999, 3, 2, 8, 0, "Mar  2 1999  8:00AM"},    // day and hour padded
      {1999, 12, 31, 23, 59, "Dec 31 1999 11:59PM"},
      {1753, 1, 1, 11, 5, "Jan  1 1753 11:05AM"},
      {9999, 12, 31, 13, 7, "Dec 31 9999  1:07PM"},
      {2000, 0, 1, 0, 0, "???  1 2000 12:00AM"},    // no month: never read outside the names
      {2000, 13, 1, 0, 0, "???  1 2000 12:00AM"},
  };
  for (const Case& c : cases) {
    // A mismatch doesn't stop the loop, so the streamed text tells which row failed.
    EXPECT_EQ(dbc::server_date_text(c.year, c.month, c.day, c.hour, c.minute), c.text) << c.text;
  }
}

}  // namespace
