/*
 * Checks the runtime's printf-style formatter against fixed expected texts. Most cases are rows of
 * one table, each pairing a format and one tagged argument with its output and run through the
 * same test body. The remaining tests cover what a row cannot hold: several arguments, cut output,
 * wide-character formats, the parsed form of a conversion, the format check, the locale and
 * signaling NaNs.
 */
#include "lib/hostrt/hrt_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstdint>
#include <limits>
#include <string>

#include "lib/hostrt/hrt_except.h"
#include "lib/hostrt/hrt_indef.h"

namespace {

struct fmt_case {
    const char* fmt;     // format
    hrt_parg arg;        // its one argument
    const char* expect;  // output
};

// GoogleTest finds this overload through the argument's namespace and uses it to name a failing
// case; without it the report would show the raw bytes of the struct.
void PrintTo(const fmt_case& c, std::ostream* os)
{
    *os << '"' << c.fmt << "\" -> \"" << c.expect << '"';
}

// A quiet NaN: the exponent bits are all ones and the top fraction bit is set.
const double nan_value = std::bit_cast<double>(0x7FF8000000000000ull);

}  // namespace

class HostFormat : public ::testing::TestWithParam<fmt_case> {};

// Rows with more or fewer conversions than the one argument also pass through here. Text that does
// not parse as a conversion is copied and uses up no argument, so "%q%d" with 3 gives "%q3". A
// conversion with no argument left prints nothing, so "%d %d" with 3 gives "3 ".
TEST_P(HostFormat, FormatsOneValue)
{
    const fmt_case c = GetParam();
    char out[256];
    // The limit leaves out the terminator, hence 255 for an array of 256.
    hrt_sprintf(out, 255, c.fmt, {c.arg});
    EXPECT_STREQ(out, c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, HostFormat,
    ::testing::Values(
        // integers
        fmt_case{"%d", hrt_pargi(42), "42"}, fmt_case{"%-11d", hrt_pargi(-7), "-7         "},
        fmt_case{"%11d", hrt_pargi(12), "         12"}, fmt_case{"%05d", hrt_pargi(-42), "-0042"},
        fmt_case{"%+d", hrt_pargi(5), "+5"}, fmt_case{"% d", hrt_pargi(5), " 5"},
        fmt_case{"%.3d", hrt_pargi(7), "007"}, fmt_case{"%d", hrt_pargd(2.5), "3"},
        fmt_case{"%d", hrt_pargd(-2.5), "-3"}, fmt_case{"%d", hrt_pargl(-9000000000LL), "-9000000000"},
        fmt_case{"%x", hrt_pargi(255), "ff"}, fmt_case{"%o", hrt_pargi(8), "10"},
        fmt_case{"%04x", hrt_pargi(10), "000a"}, fmt_case{"%d", hrt_pargs(-32766), "-32766"},
        // floating
        fmt_case{"%f", hrt_pargd(1.5), "1.500000"}, fmt_case{"%8.3f", hrt_pargd(-3.14159), "  -3.142"},
        fmt_case{"%e", hrt_pargd(12345.678), "1.234568e+04"}, fmt_case{"%.2e", hrt_pargd(0.0), "0.00e+00"},
        fmt_case{"%g", hrt_pargd(0.0001), "0.0001"}, fmt_case{"%g", hrt_pargd(1e-5), "1e-05"},
        fmt_case{"%-25.17g", hrt_pargd(3.5), "3.5                      "},
        fmt_case{"%25.16g", hrt_pargd(0.1), "                      0.1"},
        fmt_case{"%-15.7g", hrt_pargr(1.25f), "1.25           "}, fmt_case{"%15.7g", hrt_pargr(0.1f), "            0.1"},
        fmt_case{"%.16g", hrt_pargd(1.0 / 3.0), "0.3333333333333333"}, fmt_case{"%g", hrt_pargi(7), "7"},
        fmt_case{"%010.2f", hrt_pargd(-1.5), "-000001.50"}, fmt_case{"%g", hrt_pargd(1e300 * 10), "1e+301"},
        // a negative zero keeps its sign, so that the text reads back as the value
        fmt_case{"%f", hrt_pargd(-0.0), "-0.000000"}, fmt_case{"%g", hrt_pargd(-0.0), "-0"},
        fmt_case{"%.16g", hrt_pargd(-0.0), "-0"}, fmt_case{"%8.3f", hrt_pargd(-0.0), "  -0.000"},
        fmt_case{"%-6g", hrt_pargd(-0.0), "-0    "}, fmt_case{"%06.1f", hrt_pargd(-0.0), "-000.0"},
        fmt_case{"%.2e", hrt_pargd(-0.0), "-0.00e+00"}, fmt_case{"%+g", hrt_pargd(-0.0), "-0"},
        fmt_case{"%+g", hrt_pargd(0.0), "+0"}, fmt_case{"%.6g", hrt_pargr(-0.0f), "-0"},
        fmt_case{"%s", hrt_pargd(-0.0), "-0"}, fmt_case{"%s", hrt_pargr(-0.0f), "-0"},
        fmt_case{"%g", hrt_pargd(0.0), "0"}, fmt_case{"%.2f", hrt_pargd(-0.001), "-0.00"},
        // nulls and NaN print INDEF in the field, never zero-padded
        fmt_case{"%11d", hrt_pargi(HRT_INDEFI), "      INDEF"}, fmt_case{"%-8d", hrt_pargs(HRT_INDEFS), "INDEF   "},
        fmt_case{"%015.7g", hrt_pargr(HRT_INDEFR), "          INDEF"},
        fmt_case{"%25.16g", hrt_pargd(HRT_INDEFD), "                    INDEF"},
        fmt_case{"%g", hrt_pargd(nan_value), "INDEF"}, fmt_case{"%d", hrt_pargd(HRT_INDEFD), "INDEF"},
        fmt_case{"%g", hrt_pargd(1.6e38), "1.6e+38"},
        // Booleans
        fmt_case{"%b", hrt_pargb(1), "yes"}, fmt_case{"%b", hrt_pargb(0), "no"},
        fmt_case{"%-3b", hrt_pargb(0), "no "}, fmt_case{"%6b", hrt_pargb(5), "   yes"},
        fmt_case{"%b", hrt_pargd(0.0), "no"},
        // sexagesimal
        fmt_case{"%11.1h", hrt_pargd(12.0 + 30.0 / 60 + 15.5 / 3600), " 12:30:15.5"},
        fmt_case{"%h", hrt_pargd(-0.5), "-0:30:00"}, fmt_case{"%.1h", hrt_pargd(1.0 - 0.01 / 3600), "1:00:00.0"},
        fmt_case{"%.2m", hrt_pargd(12.5), "12:30.00"}, fmt_case{"%H", hrt_pargd(187.5), "12:30:00"},
        fmt_case{"%M", hrt_pargd(30.0), "2:00"}, fmt_case{"%h", hrt_pargd(-0.0000001), "0:00:00"},
        fmt_case{"%12.1h", hrt_pargd(HRT_INDEFD), "       INDEF"},
        // strings and characters
        fmt_case{"%s", hrt_pargstr("abc"), "abc"}, fmt_case{"%-26s", hrt_pargstr("x"), "x                         "},
        fmt_case{"%5s", hrt_pargstr("ab"), "   ab"}, fmt_case{"%.2s", hrt_pargstr("abcdef"), "ab"},
        fmt_case{"%c%d.%d", hrt_pargc('F'), "F."}, fmt_case{"%s", hrt_pargi(12), "12"},
        fmt_case{"%s", hrt_pargstr(static_cast<const char*>(nullptr)), ""},
        fmt_case{"%d", hrt_pargstr("text"), "text"},
        // literal text, percent signs and conversions that do not parse
        fmt_case{"[%d]", hrt_pargi(3), "[3]"}, fmt_case{"100%%", hrt_pargi(3), "100%"},
        fmt_case{"%q%d", hrt_pargi(3), "%q3"}, fmt_case{"%*d", hrt_pargi(3), "%*d"},
        fmt_case{"%ld", hrt_pargi(3), "%ld"}, fmt_case{"%99999d", hrt_pargi(3), "%99999d"},
        fmt_case{"%n", hrt_pargi(3), "%n"}, fmt_case{"%d %d", hrt_pargi(3), "3 "}));

TEST(HostFormatMore, SeveralArgumentsAndBoundedOutput)
{
    char out[8];
    // The full text "fname[col],2" has 12 characters; the limit stops it at 7, and the return
    // value is the count stored, not the count wanted.
    EXPECT_EQ(hrt_sprintf(out, 7, "%s[%s],%d", {hrt_pargstr("fname"), hrt_pargstr("col"), hrt_pargi(2)}), 7u);
    EXPECT_STREQ(out, "fname[c");
    hchar h[64];
    hrt_sprintf(h, 63, "c%d", {hrt_pargi(12)});
    EXPECT_EQ(hrt_hcmp(h, "c12"), 0);
    hchar hfmt[16];
    hrt_unpack("%-5.1f|", hfmt, 15);
    // 2.25 is exact in binary, so one decimal is a true tie and goes to the even digit, 2.2; the
    // left-aligned width of 5 then adds two blanks.
    EXPECT_EQ(hrt_format(hfmt, {hrt_pargr(2.25f)}), "2.2  |");
    hrt_unpack("%s", hfmt, 15);
    hchar hs[8];
    hrt_unpack("wide", hs, 7);
    EXPECT_EQ(hrt_format(hfmt, {hrt_pargstr(hs)}), "wide");
    EXPECT_EQ(hrt_format("%s=%g", {hrt_pargstr("a")}), "a=");
}

TEST(HostFormatMore, ParsedSpecification)
{
    hrt_fmtdesc s{};
    // Returns the number of characters the conversion takes, percent sign to code, so " rest" is
    // not counted.
    EXPECT_EQ(hrt_fmtparse("%-25.16g rest", &s), 8u);
    EXPECT_EQ(s.code, 'g');
    EXPECT_TRUE(s.left);
    EXPECT_EQ(s.width, 25);
    EXPECT_EQ(s.prec, 16);
    EXPECT_EQ(hrt_fmtparse("%6b", &s), 3u);
    // The descriptor is reused from the parse above, so the parser has to reset the precision from
    // 16 to -1, which means none was given.
    EXPECT_EQ(s.prec, -1);
    EXPECT_EQ(hrt_fmtparse("%5.f", &s), 4u);
    // A dot without digits means precision 0, which differs from no precision.
    EXPECT_EQ(s.prec, 0);
    // The text must start with the percent sign; 0 means no conversion was found.
    EXPECT_EQ(hrt_fmtparse("10.3f", &s), 0u);
    EXPECT_EQ(hrt_fmtparse("%p", &s), 0u);
    std::string out;
    // The descriptor still describes "%5.f": the two failed parses in between must leave it as it
    // was.
    hrt_fmtone(out, s, hrt_pargd(2.5));
    EXPECT_EQ(out, "    2");  // to_chars rounds half to even in %.0f form
}

TEST(HostFormatMore, CheckAcceptsOneValidConversionOnly)
{
    EXPECT_TRUE(hrt_fmtcheck("%12.5e"));
    EXPECT_TRUE(hrt_fmtcheck("%-20s"));
    // A doubled percent sign is literal text and does not count as a second conversion.
    EXPECT_TRUE(hrt_fmtcheck("%d%%"));
    EXPECT_FALSE(hrt_fmtcheck("%d%d"));
    EXPECT_FALSE(hrt_fmtcheck("%s%n"));
    EXPECT_FALSE(hrt_fmtcheck("abc"));
    EXPECT_FALSE(hrt_fmtcheck("%*d"));
    // A null format is refused and not read.
    EXPECT_FALSE(hrt_fmtcheck(static_cast<const char*>(nullptr)));
    hchar h[8];
    hrt_unpack("%8.3f", h, 7);
    EXPECT_TRUE(hrt_fmtcheck(h));
}

TEST(HostFormatMore, OutputIgnoresTheLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that old points to.
    const std::string saved = old != nullptr ? old : "C";
    // The second locale is tried when the first is not installed. If both fail, the locale is
    // unchanged, so the skip has nothing to restore.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_EQ(hrt_format("%.2f", {hrt_pargd(1.5)}), "1.50");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// A real read from a damaged file may hold a signaling NaN: it prints as a
// null, also with the floating-point traps on (the conversion to double
// must not trap), and a huge real prints as a character without overflowing
// the integer it passes through.
TEST(HostFormatMore, SignalingNanAndHugeRealsFromFiles)
{
    // Signaling NaNs have the top fraction bit clear and another fraction bit set; using one in
    // floating-point arithmetic or converting it raises the invalid exception.
    const float snan = std::bit_cast<float>(0x7FA00000u);
    const double dsnan = std::bit_cast<double>(0x7FF4000000000000ull);
    // Traps are on just for the formatting; the results are kept in strings and compared after
    // they are off, so the test library does not run under them.
    hrt_fptraps_enable();
    const std::string r = hrt_format("%g", {hrt_pargr(snan)});
    const std::string d = hrt_format("%g", {hrt_pargd(dsnan)});
    const std::string c = hrt_format("%c|%c", {hrt_pargr(7.05626e28f), hrt_pargd(-1.0e300)});
    hrt_fptraps_disable();
    EXPECT_EQ(r, "INDEF");
    EXPECT_EQ(d, "INDEF");
    // The characters themselves are left open; 3 means one for each value plus the bar.
    EXPECT_EQ(c.size(), 3u);
}
