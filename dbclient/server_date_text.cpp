/*
 * Formats the fields with one snprintf into a local buffer and returns the result as a string.
 */
#include "dbclient/server_date_text.h"

#include <cstdio>

namespace dbc {

std::string server_date_text(int year, int month, int day, int hour, int minute) {
  static constexpr const char* kMonthAbbr[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* name = month >= 1 && month <= 12 ? kMonthAbbr[month - 1] : "???";
  // Hours 0 and 12 both show as 12 and hour 13 as 1; the suffix tells them apart.
  const int h12 = hour % 12 == 0 ? 12 : hour % 12;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %2d %04d %2d:%02d%s", name, day, year, h12, minute,
                hour < 12 ? "AM" : "PM");
  return buf;
}

}  // namespace dbc
