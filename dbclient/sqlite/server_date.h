// Date-time values of the embedded server.
//
// A column declared datetime, smalldatetime, date or timestamp holds a date.
// What this client stores is ISO text, "YYYY-MM-DD HH:MM:SS.mmm" (23
// characters), whose text order is time order; a user's own database may hold
// any form below, and statements read stored dates through qx_date
// (sql_functions.h), which gives this ISO text. The server keeps time in
// 300ths of a second, so milliseconds are rounded to that grain: .001 becomes
// .000, .002 becomes .003, .999 carries into the next second (except on 31
// Dec 9999, the last day, which keeps its last tick).
//
// Literals and stored values are read in the forms the server accepts ("Jan 1
// 2000", "Apr 1 2000 12:00:00 pm", "Apr  1 2000 12:00PM", "17-Dec-2024
// 05:27:00", "2000-01-01 12:00:00.000", "20000101", "1/1/2000") and in ISO
// with a T ("2000-01-01T12:00:00"); a value delivered to a string is written
// in the server's default form "Apr  1 2000 12:00PM".
#pragma once

#include <string>
#include <string_view>

#include "dbclient/dblib.h"

namespace dbc::sqlite {

struct DateParts {
  int year = 1900;   // 1753 - 9999
  int month = 1;     // 1 - 12
  int day = 1;       // 1 - 31
  int hour = 0;      // 0 - 23
  int minute = 0;    // 0 - 59
  int second = 0;    // 0 - 59
  int msecond = 0;   // 0 - 999
};

inline constexpr std::size_t kIsoDateLen = 23;  // "YYYY-MM-DD HH:MM:SS.mmm"

// Reads a date literal in any accepted form; false when the text is no valid date.
bool parse_server_date(std::string_view text, DateParts& out);

// Reads the stored form exactly (23 characters); false otherwise.
bool parse_iso_date(std::string_view text, DateParts& out);

// The stored form of a value, rounded to the server's 300ths of a second.
std::string format_iso_date(const DateParts& d);

// "Apr  1 2000 12:00PM": the server's default text for a date-time value
// (dbclient/server_date_text.h, shared with the FreeTDS client).
std::string format_default_date(const DateParts& d);

DBDATETIME to_dbdatetime(const DateParts& d);
DateParts from_dbdatetime(const DBDATETIME& dt);

// Splits a server value into the ten ints of dbdatecrack (month 0 - 11, Sunday 0).
void crack_dbdatetime(const DBDATETIME& dt, DBDATEREC& out);

}  // namespace dbc::sqlite
