// Dates as Modified Julian Dates: a double whose integral part counts days
// and whose fraction is the time of day.  The calendar is valid for the
// years 1901 to 2099.  A day number below 0 is invalid; every parser returns
// -1.0 for a text it cannot read.
#ifndef VELMLIB_DATES_H
#define VELMLIB_DATES_H

struct calendar {
  int year;   // four-digit year (two-digit years are widened by julian_date)
  int month;  // 1..12
  int day;    // 1..length of the month
  int hour;   // 0..23
  int min;    // 0..59
  int sec;    // 0..59
};

// Day number of a calendar, or -1.0 when it is invalid.  Widens a two-digit
// year in the calendar it is given and shifts January and February to the
// end of the previous year.
double julian_date(calendar* clock);

// Fills a calendar from a day number; a negative one is fatal error 12.
void inverse_julian_date(double mjd, calendar* clock);

// 0 when the calendar is valid, else -1.
int check_date(const calendar* clock);

// Decimal value of a digits-only text, 0 for an empty one, -1 for any other.
int field_date(const char* text);

// Parsers of the four text forms; each returns the day number or -1.0.
double get_dash_date(const char* text);    // month-day-year[-hh:mm[:ss]]
double get_slash_date(const char* text);   // day/month/year
double get_velm_date(const char* text);    // yyyymmdd:hhmmss
double get_sybase_date(const char* text);  // month day year [hh:mm[:ss]] [am|pm]

// Day number of the present local time.
double get_now();

// Database date text of a day number ("Jan 1 2000", with " 12:00:00 pm"
// when the day number has a fraction), at most maxch characters.
void put_sybase_date(double mjd, char* out, int maxch);

// Month abbreviation, day and year only.
void put_short_date(double mjd, char* out, int maxch);

#endif
