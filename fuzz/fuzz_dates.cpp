// The tool's date parsers. A date a parser accepts must print again: a day
// number outside the calendar's range ends the process (fatal error 12),
// which libFuzzer and the replay both report.
#include <cstring>
#include <string>

#include "fuzz/fuzz_util.h"
#include "src/velmlib/dates.h"

namespace {

void check(double mjd)
{
    if (mjd < 0)
        return;
    char out[128];
    put_sybase_date(mjd, out, 127);
    put_short_date(mjd, out, 127);
    calendar c{};
    inverse_julian_date(mjd, &c);
    if (check_date(&c) != 0)
        __builtin_trap();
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
