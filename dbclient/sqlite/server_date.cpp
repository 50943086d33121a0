/*
 * Converts date-times between text, calendar fields and the server's pair of days since 1 Jan 1900
 * and ticks since midnight. parse_server_date cuts a literal into pieces, reads a date and then an
 * optional time through one cursor, and checks the ranges only once all fields are in. Its result
 * then goes through to_dbdatetime and back, so callers see the milliseconds the server would hold.
 * parse_iso_date takes just the fixed stored form and does not round.
 */
#include "dbclient/sqlite/server_date.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "dbclient/server_date_text.h"

namespace dbc::sqlite {
namespace {

// Lower case, to match the words that split_pieces produces.
constexpr const char* kMonthFull[12] = {"january", "february", "march",     "april",
                                        "may",     "june",     "july",      "august",
                                        "september", "october", "november", "december"};
constexpr long kTicksPerDay = 86400L * 300;  // the server counts 300ths of a second

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int month_days(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Days since 1 Jan 1970 of a proleptic Gregorian date.
long days_from_civil(int y, int m, int d) {
  // Years are counted from 1 March, which puts a leap day at the end of its year. 1 Jan 1970
  // becomes year 1969, that is era 4, year 369 of the era and day 306; these add up to 719468,
  // which leaves 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // March to July hold 153 days, as do August to December, so the scaled division gives the days
  // before a month: for April (153 * 1 + 2) / 5 = 31.
  const long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of days_from_civil. The corrections by 1460, 36524 and 146096 take out leap days already
// passed, so that the last day of a leap year does not spill into the next year.
void civil_from_days(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months counted from March as 0; 10 and 11 are January and February, which belong to the next
  // calendar year.
  const long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The server's day 0 counted from 1970, -25567. kLastDay1900 is computed from it and has to stay
// below it.
const long kDay1900 = days_from_civil(1900, 1, 1);
const long kLastDay1900 = days_from_civil(9999, 12, 31) - kDay1900;  // 31 Dec 9999

bool valid(const DateParts& d) {
  // The order of the tests matters: month_days indexes its table by month, so the month is checked
  // first. 29 Feb passes for 2000 but not for 1900.
  return d.year >= 1753 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= month_days(d.year, d.month) && d.hour >= 0 && d.hour <= 23 && d.minute >= 0 &&
         d.minute <= 59 && d.second >= 0 && d.second <= 59 && d.msecond >= 0 && d.msecond <= 999;
}

// One piece of a date literal: a run of digits, a run of letters, or one separator.
struct Piece {
  char kind;        // 'n' number, 'w' word, or the separator character itself
  std::string text; // digits or lower-case letters
  int value = 0;    // number value (digit runs of at most 9 digits)
};

// Cuts "Apr  1 2000 12:00PM" into apr, blank, 1, blank, 2000, blank, 12, colon, 00, pm. A
// character outside the known kinds fails the whole text; empty text succeeds with no pieces.
bool split_pieces(std::string_view s, std::vector<Piece>& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (std::isdigit(c)) {
      std::size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      // Nine digits reach at most 999999999, which still fits a 32-bit int.
      if (j - i > 9) return false;
      Piece p{'n', std::string(s.substr(i, j - i))};
      for (char ch : p.text) p.value = p.value * 10 + (ch - '0');
      out.push_back(p);
      i = j;
    } else if (std::isalpha(c)) {
      std::size_t j = i;
      std::string w;
      while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) {
        w += static_cast<char>(std::tolower(static_cast<unsigned char>(s[j])));
        ++j;
      }
      out.push_back(Piece{'w', w});
      i = j;
    } else if (std::isspace(c) || c == ',') {
      // Blanks and commas separate fields; a run counts once.
      if (!out.empty() && out.back().kind != ' ') out.push_back(Piece{' ', ""});
      ++i;
    } else if (c == '-' || c == '/' || c == '.' || c == ':') {
      out.push_back(Piece{static_cast<char>(c), ""});
      ++i;
    } else {
      return false;
    }
  }
  while (!out.empty() && out.back().kind == ' ') out.pop_back();
  return true;
}

// Takes any beginning of a month name from three letters on: "sept" gives 9, "ju" gives 0. Three
// letters already tell the months apart, so the first match is the only one.
int month_of(const std::string& w) {
  if (w.size() < 3) return 0;
  for (int m = 0; m < 12; ++m) {
    if (std::string_view(kMonthFull[m]).substr(0, w.size()) == w) return m + 1;
  }
  return 0;
}

// Two digits turn at 50: 49 gives 2049 and 50 gives 1950. Three digits, or more than four, give
// -1, which valid() refuses later.
int full_year(const Piece& p) {
  if (p.text.size() <= 2) return p.value < 50 ? 2000 + p.value : 1900 + p.value;
  if (p.text.size() == 4) return p.value;
  return -1;
}

// Cursor over the pieces with the small helpers the grammar needs.
struct Cursor {
  // Not owned; the vector has to outlive the cursor. Being a pointer, it lets a probing copy be
  // assigned back.
  const std::vector<Piece>* pieces;
  std::size_t i = 0;
  const std::vector<Piece>& p() const { return *pieces; }
  bool at(char kind) const { return i < p().size() && p()[i].kind == kind; }
  bool done() const { return i >= p().size(); }
  void skip_blank() {
    if (at(' ')) ++i;
  }
  // Moves on only when the kind matches, so a failed take can be followed by a try for another
  // separator.
  bool take(char kind) {
    if (!at(kind)) return false;
    ++i;
    return true;
  }
};

// The first piece picks the form: a month name, or a number told apart by its count of digits.
// Values are stored unchecked because valid() tests them later, and a failure can leave d partly
// filled.
bool parse_date_part(Cursor& c, DateParts& d) {
  const auto& p = c.p();
  if (c.at('w')) {  // Jan 1 2000, Jan-1-2000
    d.month = month_of(p[c.i].text);
    if (!d.month) return false;
    ++c.i;
    // Takes one separator or none, so "Jan1 2000" reads too; the comma of "Jan 1, 2000" is already
    // a blank piece.
    if (!c.take(' ')) c.take('-');
    if (!c.at('n')) return false;
    d.day = p[c.i++].value;
    if (!c.take(' ')) c.take('-');
    if (!c.at('n')) return false;
    d.year = full_year(p[c.i++]);
    return true;
  }
  if (!c.at('n')) return false;
  const Piece& first = p[c.i];
  if (first.text.size() == 8) {  // 20000101
    // 20241217 splits into 2024, then 202412 % 100 = 12, then 17.
    d.year = first.value / 10000;
    d.month = first.value / 100 % 100;
    d.day = first.value % 100;
    ++c.i;
    return true;
  }
  if (first.text.size() == 4) {  // 2000-01-01
    ++c.i;
    if (!c.take('-')) return false;
    if (!c.at('n')) return false;
    d.month = p[c.i++].value;
    if (!c.take('-')) return false;
    if (!c.at('n')) return false;
    d.day = p[c.i++].value;
    d.year = first.value;
    return true;
  }
  if (first.text.size() > 2) return false;
  ++c.i;
  // 1 Jan 2000, 17-Dec-2024
  {
    // Looks ahead on a copy, because the dash of 1-1-2000 may follow as well; c moves only once a
    // month name has settled the form.
    Cursor probe = c;
    if (!probe.take(' ')) probe.take('-');
    if (probe.at('w')) {
      d.month = month_of(p[probe.i].text);
      if (!d.month) return false;
      ++probe.i;
      if (!probe.take(' ')) probe.take('-');
      if (!probe.at('n')) return false;
      d.day = first.value;
      d.year = full_year(p[probe.i++]);
      c = probe;
      return true;
    }
  }
  // 1/1/2000, 1-1-2000, 1.1.2000: month first
  char sep = 0;
  // The separator is remembered because the second one has to be the same: 1/1-2000 is refused.
  if (c.at('/') || c.at('-') || c.at('.')) sep = p[c.i++].kind;
  if (!sep || !c.at('n')) return false;
  d.month = first.value;
  d.day = p[c.i++].value;
  if (!c.take(sep) || !c.at('n')) return false;
  d.year = full_year(p[c.i++]);
  return true;
}

// Reads the hour, then optional minutes, seconds and milliseconds, then an optional am or pm.
// "3pm" gives 15:00, since the suffix stands in for the missing colon.
bool parse_time_part(Cursor& c, DateParts& d) {
  const auto& p = c.p();
  if (!c.at('n') || p[c.i].text.size() > 2) return false;
  d.hour = p[c.i++].value;
  bool has_clock = false;
  if (c.take(':')) {
    if (!c.at('n') || p[c.i].text.size() > 2) return false;
    d.minute = p[c.i++].value;
    has_clock = true;
    if (c.take(':')) {
      if (!c.at('n') || p[c.i].text.size() > 2) return false;
      d.second = p[c.i++].value;
      if (c.take('.')) {  // a fraction of a second
        if (!c.at('n')) return false;
        // A fraction counts by position, so .5 is padded to 500 ms and digits after the third are
        // dropped; after a colon the number is a plain count, and :5 means 5 ms.
        std::string f = p[c.i++].text.substr(0, 3);
        while (f.size() < 3) f += '0';
        d.msecond = std::stoi(f);
      } else if (c.take(':')) {  // milliseconds counted
        if (!c.at('n') || p[c.i].text.size() > 3) return false;
        d.msecond = p[c.i++].value;
      }
    }
  }
  c.skip_blank();
  if (c.at('w')) {
    const std::string& m = p[c.i].text;
    if (m != "am" && m != "pm") return false;
    ++c.i;
    if (d.hour > 12) return false;
    // 12am becomes hour 0, 12pm stays 12 and 1pm becomes 13.
    if (m == "am" && d.hour == 12) d.hour = 0;
    if (m == "pm" && d.hour < 12) d.hour += 12;
  } else if (!has_clock) {
    return false;  // a bare number is no time
  }
  return true;
}

}  // namespace

bool parse_server_date(std::string_view text, DateParts& out) {
  std::vector<Piece> pieces;
  if (!split_pieces(text, pieces)) return false;
  if (!pieces.empty() && pieces.front().kind == ' ') pieces.erase(pieces.begin());
  if (pieces.empty()) return false;
  DateParts d;
  Cursor c{&pieces};
  if (!parse_date_part(c, d)) return false;
  // ISO 8601 joins date and time with a T ("2002-01-01T12:00:00").
  if (c.at('w') && pieces[c.i].text == "t" && c.i + 1 < pieces.size() && pieces[c.i + 1].kind == 'n') {
    ++c.i;
  } else {
    c.skip_blank();
  }
  // A date alone keeps the default time, midnight.
  if (!c.done() && !parse_time_part(c, d)) return false;
  c.skip_blank();
  // Pieces left over mean the text held more than a date. The ranges are checked before the
  // conversion below relies on them.
  if (!c.done() || !valid(d)) return false;
  out = from_dbdatetime(to_dbdatetime(d));
  return valid(out);
}

bool parse_iso_date(std::string_view s, DateParts& out) {
  if (s.size() != kIsoDateLen) return false;
  static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd.ddd";
  for (std::size_t i = 0; i < kIsoDateLen; ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(s[i])) != 0;
    if (kShape[i] == 'd' ? !digit : s[i] != kShape[i]) return false;
  }
  // The shape check above proved a digit at each of these places, so num need not test them.
  auto num = [&](std::size_t at, std::size_t len) {
    int v = 0;
    for (std::size_t i = 0; i < len; ++i) v = v * 10 + (s[at + i] - '0');
    return v;
  };
  DateParts d{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2), num(20, 3)};
  if (!valid(d)) return false;
  out = d;
  return true;
}

std::string format_iso_date(const DateParts& in) {
  // Rounding comes before printing because it can change every field: 2000-12-31 23:59:59.999
  // prints as 2001-01-01 00:00:00.000.
  const DateParts d = from_dbdatetime(to_dbdatetime(in));
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day,
                d.hour, d.minute, d.second, d.msecond);
  return buf;
}

std::string format_default_date(const DateParts& d) {
  return server_date_text(d.year, d.month, d.day, d.hour, d.minute);
}

DBDATETIME to_dbdatetime(const DateParts& d) {
  long days = days_from_civil(d.year, d.month, d.day) - kDay1900;
  // Milliseconds become ticks rounded to the nearest: .002 gives (6 + 5) / 10 = 1, .001 gives 0
  // and .999 gives 300, a whole second.
  long ticks = ((d.hour * 60L + d.minute) * 60L + d.second) * 300L + (d.msecond * 3L + 5) / 10;
  if (ticks >= kTicksPerDay) {
    // .999 rounds into the next second, and at 23:59:59 into the next day;
    // the last day the server knows keeps its last tick instead.
    if (days >= kLastDay1900) {
      ticks = kTicksPerDay - 1;
    } else {
      ticks -= kTicksPerDay;
      ++days;
    }
  }
  return DBDATETIME{static_cast<DBINT>(days), static_cast<std::uint32_t>(ticks)};
}

DateParts from_dbdatetime(const DBDATETIME& dt) {
  DateParts d;
  // Ticks of a full day or more are carried into the date, so the hour stays below 24.
  long ticks = static_cast<long>(dt.dttime % kTicksPerDay);
  civil_from_days(dt.dtdays + kDay1900 + static_cast<long>(dt.dttime / kTicksPerDay), d.year,
                  d.month, d.day);
  const long secs = ticks / 300;
  // Rounds ticks back to milliseconds: 1 gives 3, 2 gives 7 and 299 gives 997.
  d.msecond = static_cast<int>(((ticks % 300) * 10 + 1) / 3);
  d.hour = static_cast<int>(secs / 3600);
  d.minute = static_cast<int>(secs / 60 % 60);
  d.second = static_cast<int>(secs % 60);
  return d;
}

void crack_dbdatetime(const DBDATETIME& dt, DBDATEREC& out) {
  const DateParts d = from_dbdatetime(dt);
  // Carries whole days as from_dbdatetime does, so weekday and date agree. Day 0 gives weekday 1;
  // the second modulo below lifts the negative remainders of days before 1900.
  const long days = dt.dtdays + static_cast<long>(dt.dttime / kTicksPerDay);
  out.dateyear = d.year;
  out.datemonth = d.month - 1;
  out.datedmonth = d.day;
  out.datedyear =
      static_cast<DBINT>(days_from_civil(d.year, d.month, d.day) - days_from_civil(d.year, 1, 1) + 1);
  // 1 Jan 1900 was a Monday.
  out.datedweek = static_cast<DBINT>(((days + 1) % 7 + 7) % 7);
  out.datehour = d.hour;
  out.dateminute = d.minute;
  out.datesecond = d.second;
  out.datemsecond = d.msecond;
  out.datetzone = 0;
}

}  // namespace dbc::sqlite
