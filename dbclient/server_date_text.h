// The server's default text of a date-time value, "Apr  1 2000 12:00PM":
// month abbreviation, day right-aligned in 2, year, hour of a 12-hour clock
// right-aligned in 2, minutes, AM/PM. Both clients deliver a date-time bound
// as a string in this form, so the text a caller reads does not depend on the
// client behind the connection.
#pragma once

#include <string>

namespace dbc {

// Text of a date-time given by its fields: `month` 1 - 12, `hour` 0 - 23.
// A month out of range gives "???" in its place rather than reading past the
// table of names.
std::string server_date_text(int year, int month, int day, int hour, int minute);

}  // namespace dbc
