// The tool's date parsers. A date a parser accepts must print again, and
// what prints must read back as the same day and second (the database form
// through its parser, the calendar through the day number); a day number
// outside the calendar's range ends the process (fatal error 12), which
// libFuzzer and the replay both report.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_util.h"
#include "src/velmlib/dates.h"

namespace {

[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char* fmt, ...)
{
    std::fputs("fuzz finding: dates: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    __builtin_trap();
}

void check(double mjd)
{
    if (mjd < 0)
        return;
    char out[128];
    put_sybase_date(mjd, out, 127);
    // The database form keeps the second: read again, it is the same time.
    const double again = get_sybase_date(out);
    if (std::fabs(again - mjd) > 1.0 / 86400)
        fail("\"%s\" reads back as %.9f, printed from %.9f", out, again, mjd);
    put_short_date(mjd, out, 127);
    const double day = get_sybase_date(out);
    if (day != std::floor(mjd))
        fail("the short date \"%s\" reads back as %.9f, printed from %.9f", out, day, mjd);
    calendar c{};
    inverse_julian_date(mjd, &c);
    if (check_date(&c) != 0)
        __builtin_trap();
    calendar copy = c;
    const double back = julian_date(&copy);
    if (std::fabs(back - mjd) > 1.0 / 86400)
        fail("%04d-%02d-%02d %02d:%02d:%02d is day %.9f, made from %.9f", c.year, c.month, c.day, c.hour, c.min,
             c.sec, back, mjd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    const std::string text = fz_text(data, size, 256);
    field_date(text.c_str());
    check(get_dash_date(text.c_str()));
    check(get_slash_date(text.c_str()));
    check(get_velm_date(text.c_str()));
    check(get_sybase_date(text.c_str()));
    if (size >= 6 * sizeof(int)) {
        // A calendar from raw fields: any values, as a damaged caller might pass.
        calendar c{};
        std::memcpy(&c, data, sizeof c < size ? sizeof c : size);
        calendar copy = c;
        check_date(&c);
        check(julian_date(&copy));
    }
    return 0;
}
