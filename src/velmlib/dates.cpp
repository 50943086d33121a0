#include "src/velmlib/dates.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "src/velmlib/messages.h"
#include "src/velmlib/strkit.h"

namespace {

const char* const month_name[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const month_list =
    "january|february|march|april|may|june|july|august|september|october|november|december";
const char* const meridian_list = "am|pm";

const int mdays[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

constexpr int kTextMax = 63;  // characters of a date text that are looked at
constexpr double kSecPerDay = 86400.0;

// A day number carries the time of day as a binary fraction, so a whole
// second comes back a few tenths of a microsecond short at most (the unit in
// the last place of a day number below 131072 is 1.3e-6 s).  This slack lets
// such a second count as itself while 59.9 s still truncates to 59.
constexpr double kSecSlack = 1e-4;

// Largest day number turned into a calendar: far beyond any valid date, and
// small enough that every calendar field stays within an int.
constexpr double kMaxMjd = 1e8;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// hh[:mm[:ss]] into the calendar, each part through field_date.
void split_time(char* text, calendar* clock) {
  char* part[3];
  strsplit(':', text, part, 3);
  clock->hour = field_date(part[0]);
  clock->min = field_date(part[1]);
  clock->sec = field_date(part[2]);
}

}  // namespace

int check_date(const calendar* clock) {
  if (clock->year <= 1900 || clock->year >= 2100) return -1;
  if (clock->month < 1 || clock->month > 12) return -1;
  int leap = clock->year % 4 == 0 ? 1 : 0;
  if (clock->day < 1 || clock->day > mdays[leap][clock->month - 1]) return -1;
  if (clock->hour < 0 || clock->hour > 23) return -1;
  if (clock->min < 0 || clock->min > 59) return -1;
  if (clock->sec < 0 || clock->sec > 59) return -1;
  return 0;
}

double julian_date(calendar* clock) {
  if (clock->year >= 0 && clock->year <= 49) {
    clock->year += 2000;
  } else if (clock->year <= 99) {
    clock->year += 1900;
  }
  if (check_date(clock) != 0) return -1.0;
  if (clock->month <= 2) {
    clock->year -= 1;
    clock->month += 12;
  }
  double year = clock->year;
  double month = clock->month;
  double secs = (clock->hour * 60.0 + clock->min) * 60.0 + clock->sec;
  return std::floor((year + 4716.0) * 365.25) + std::floor((month + 1.0) * 30.6001) + clock->day -
         2401538.0 + secs / kSecPerDay;
}

void inverse_julian_date(double mjd, calendar* clock) {
  if (!(mjd >= 0.0 && mjd <= kMaxMjd)) velm_error(VELM_E_DATE, "%g", mjd);
  double z = std::floor(mjd);
  int secs = static_cast<int>((mjd - z) * kSecPerDay + kSecSlack);
  if (secs >= 86400) {  // within the slack of the next midnight
    secs -= 86400;
    z += 1.0;
  }
  clock->sec = secs % 60;
  clock->min = secs / 60;
  clock->hour = clock->min / 60;
  clock->min %= 60;

  double alpha = std::floor((z + 532784.75) / 36524.25);
  double a = z + 2400002.0 + alpha - std::floor(alpha / 4.0);
  double b = a + 1524.0;
  double c = std::floor((b - 122.1) / 365.25);
  double d = std::floor(c * 365.25);
  double e = std::floor((b - d) / 30.6001);
  clock->day = static_cast<int>(b - d - std::floor(e * 30.6001));
  clock->month = static_cast<int>(e - 1.0);
  clock->year = static_cast<int>(c - 4716.0);
  if (clock->month > 12) {
    clock->month -= 12;
    clock->year += 1;
  }
}

int field_date(const char* text) {
  int value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    int digit = *p - '0';
    // A number too big for an int is no valid date part; keep it out of range.
    value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
  }
  return value;
}

double get_dash_date(const char* text) {
  char copy[kTextMax + 1];
  safecopy(copy, text, kTextMax);
  char* field[5];
  strsplit('-', copy, field, 5);

  calendar clock{};
  clock.month = strabbrev(field[0], month_list);
  if (clock.month == 0) return -1.0;
  clock.day = field_date(field[1]);
  clock.year = field_date(field[2]);
  if (field[3][0] != '\0') {
    char* part[3];
    strsplit(':', field[3], part, 3);
    if (part[1][0] == '\0') {
      clock.hour = clock.min = clock.sec = -1;  // a time needs a colon
    } else {
      clock.hour = field_date(part[0]);
      clock.min = field_date(part[1]);
      clock.sec = field_date(part[2]);
    }
  }
  return julian_date(&clock);
}

double get_slash_date(const char* text) {
  char copy[kTextMax + 1];
  safecopy(copy, text, kTextMax);
  char* field[3];
  strsplit('/', copy, field, 3);
  calendar clock{};
  clock.day = field_date(field[0]);
  clock.month = field_date(field[1]);
  clock.year = field_date(field[2]);
  return julian_date(&clock);
}

double get_velm_date(const char* text) {
  if (std::strlen(text) <= 14 || text[8] != ':') return -1.0;
  auto part = [text](int from, int len) {
    char digits[5];
    std::memcpy(digits, text + from, static_cast<std::size_t>(len));
    digits[len] = '\0';
    return field_date(digits);
  };
  calendar clock{};
  clock.year = part(0, 4);
  clock.month = part(4, 2);
  clock.day = part(6, 2);
  clock.hour = part(9, 2);
  clock.min = part(11, 2);
  clock.sec = part(13, 2);
  return julian_date(&clock);
}

double get_sybase_date(const char* text) {
  char copy[kTextMax + 2];  // room to open a blank before a joined am/pm
  safecopy(copy, text, kTextMax);

  // Moves a trailing run of letters one place right and puts a blank before
  // it, so "12:00pm" reads as "12:00 pm" (and "12:00" gains a blank).
  for (int pos = static_cast<int>(std::strlen(copy)); pos >= 1; --pos) {
    if (copy[pos] == '\0' || is_letter(copy[pos])) {
      copy[pos + 1] = copy[pos];
    } else {
      copy[pos + 1] = ' ';
      break;
    }
  }

  char* field[5];
  strsplit(' ', copy, field, 5);
  calendar clock{};
  clock.month = strabbrev(field[0], month_list);
  if (clock.month == 0) return -1.0;
  clock.day = field_date(field[1]);
  clock.year = field_date(field[2]);
  if (field[3][0] != '\0') split_time(field[3], &clock);
  if (field[4][0] != '\0') {
    switch (strmatch(field[4], meridian_list)) {
      case 1:
        if (clock.hour == 12) clock.hour = 0;
        break;
      case 2:
        // Only a valid morning hour moves; an unreadable one (-1) stays invalid.
        if (clock.hour >= 0 && clock.hour <= 11) clock.hour += 12;
        break;
      default:
        clock.hour = -1;
        break;
    }
  }
  return julian_date(&clock);
}

double get_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (local.tm_sec > 59) local.tm_sec = 59;  // a leap second is no invalid date
  calendar clock{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour,        local.tm_min,     local.tm_sec};
  return julian_date(&clock);
}

void put_short_date(double mjd, char* out, int maxch) {
  calendar clock{};
  inverse_julian_date(mjd, &clock);
  char text[64];
  std::snprintf(text, sizeof text, "%s %d %d", month_name[clock.month - 1], clock.day, clock.year);
  safecopy(out, text, maxch);
}

void put_sybase_date(double mjd, char* out, int maxch) {
  put_short_date(mjd, out, maxch);
  if (mjd - std::floor(mjd) <= 0.0) return;
  calendar clock{};
  inverse_julian_date(mjd, &clock);
  const char* meridian = "am";
  if (clock.hour >= 12) {
    meridian = "pm";
    if (clock.hour > 12) clock.hour -= 12;
  } else if (clock.hour == 0) {
    clock.hour = 12;
  }
  char text[64];
  std::snprintf(text, sizeof text, " %02d:%02d:%02d %s", clock.hour, clock.min, clock.sec, meridian);
  safecat(out, text, maxch);
}
