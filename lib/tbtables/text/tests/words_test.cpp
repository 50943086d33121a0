// Words of text tables: the classifier that infers types, widths and
// formats, and the converters of type words and format words.
#include <gtest/gtest.h>

#include <string>

#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/text/text.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

// Runs sample words through tbbwrd, tbbtyp, tbztyp and tbbftp and compares the results with
// expected values. tbbwrd reads one word from a line at ip, moves ip past it and returns the
// number of characters taken, along with the width, precision, type and format code it infers. The
// other converters take a word that already names a type or a format.
struct WordCase {
    const char* line;   // text the word is taken from
    // Leading blanks count and trailing ones do not: "  12  x" takes 4.
    int consumed;       // characters taken, blanks included
    const char* word;   // the word as read
    // For strings, the length once quotes and escapes are removed: 'O\'Brien' takes 10 characters
    // but has width 7. An unsigned integer is one wider than its digits, so 12 gives 3 while -5
    // gives 2.
    int width;          // inferred width
    // Counts mantissa digits in plain numbers, 2 for 1.5e10, but decimals in values with colons: 2
    // for 12:30.25, and 1 for 12:30:15, which has none.
    int precision;      // inferred precision
    int datatype;       // inferred type (-N: string)
    char code;          // format code
};

TEST(TextWords, Classifier) {
    const WordCase cases[] = {
        {"12", 2, "12", 3, 2, DTYPE_INT, 'd'},
        {"-5", 2, "-5", 2, 1, DTYPE_INT, 'd'},
        {"  12  x", 4, "12", 3, 2, DTYPE_INT, 'd'},
        {"1.5", 3, "1.5", 4, 2, DTYPE_DOUBLE, 'g'},
        {".5", 2, ".5", 3, 1, DTYPE_DOUBLE, 'g'},
        {"1.5e10", 6, "1.5e10", 8, 2, DTYPE_DOUBLE, 'g'},
        {"1e-5", 4, "1e-5", 7, 1, DTYPE_DOUBLE, 'g'},
        {"2.5D+3", 6, "2.5D+3", 8, 2, DTYPE_DOUBLE, 'g'},
        {"12:30:15.5", 10, "12:30:15.5", 11, 1, DTYPE_DOUBLE, 'h'},
        {"12:30:15", 8, "12:30:15", 11, 1, DTYPE_DOUBLE, 'h'},
        {"-12:30", 6, "-12:30", 8, 1, DTYPE_DOUBLE, 'm'},
        {"12:30.25", 8, "12:30.25", 9, 2, DTYPE_DOUBLE, 'm'},
        {"INDEF", 5, "INDEF", 5, 5, DTYPE_DOUBLE, 'g'},
        {"INDEFR", 6, "INDEFR", 5, 5, DTYPE_DOUBLE, 'g'},
        {"INDEFI", 6, "INDEFI", 6, 0, DTYPE_INT, 'd'},
        {"abc", 3, "abc", 3, 0, -3, 's'},
        {"1.2.3", 5, "1.2.3", 5, 0, -5, 's'},
        {"1-2", 3, "1-2", 3, 0, -3, 's'},
        {"12abc", 5, "12abc", 5, 0, -5, 's'},
        {"+.5", 3, "+.5", 3, 0, -3, 's'},
        {"1:2:3:4", 7, "1:2:3:4", 7, 0, -7, 's'},
        {"'a b'", 5, "a b", 3, 0, -3, 's'},
        // A quoted string keeps its blanks; its width is the value's.
        {" \"x  \" y", 6, "x  ", 3, 0, -3, 's'},
        {"'O\\'Brien'", 10, "O'Brien", 7, 0, -7, 's'},
        {"\"a\\\\b\\\" \"", 9, "a\\b\" ", 5, 0, -5, 's'},
        // A number is never wider than its field.
        {"-123:45.5", 9, "-123:45.5", 9, 1, DTYPE_DOUBLE, 'm'},
        {"+0001", 5, "+0001", 5, 4, DTYPE_INT, 'd'},
        {"2147483647", 10, "2147483647", 11, 10, DTYPE_INT, 'd'},
        {"-2147483648", 11, "-2147483648", 11, 10, DTYPE_INT, 'd'},
        // Integers an int cannot hold are doubles.
        {"2147483648", 10, "2147483648", 11, 10, DTYPE_DOUBLE, 'g'},
        {"12345678901234", 14, "12345678901234", 15, 14, DTYPE_DOUBLE, 'g'},
        {"-99999999999", 12, "-99999999999", 12, 11, DTYPE_DOUBLE, 'g'},
    };
    for (const auto& c : cases) {
        XCHAR word[100];
        int ip = 0, width, precision, datatype;
        char code;
        X line(c.line);
        EXPECT_EQ(tbbwrd(line, ip, word, 99, width, precision, datatype, code), c.consumed) << c.line;
        EXPECT_EQ(ip, c.consumed) << c.line;
        EXPECT_EQ(s8(word), c.word) << c.line;
        EXPECT_EQ(width, c.width) << c.line;
        EXPECT_EQ(datatype, c.datatype) << c.line;
        EXPECT_EQ(code, c.code) << c.line;
        // String types are negative lengths, so the 0 in their rows is not compared.
        if (c.datatype > 0) {
            EXPECT_EQ(precision, c.precision) << c.line;
        }
    }
}

TEST(TextWords, ClassifierAtTheEnd) {
    XCHAR word[10];
    int ip = 2, width, precision, datatype;
    char code;
    // Only blanks are left from position 2, so the call returns 0 and leaves ip where it was
    // instead of skipping them.
    EXPECT_EQ(tbbwrd(X("a   "), ip, word, 9, width, precision, datatype, code), 0);
    EXPECT_EQ(ip, 2);
    ip = 0;
    EXPECT_EQ(tbbwrd(X(""), ip, word, 9, width, precision, datatype, code), 0);
    // A word longer than the buffer is cut; its width is the whole word's.
    ip = 0;
    EXPECT_EQ(tbbwrd(X("abcdefghijklmnop"), ip, word, 9, width, precision, datatype, code), 16);
    EXPECT_EQ(s8(word), "abcdefghi");
    EXPECT_EQ(width, 16);
}

TEST(TextWords, TypeWords) {
    const struct {
        const char* word;
        int plain;  // tbbtyp
        // Real widens to double, short to int, and bool becomes a string of 8.
        int text;   // tbztyp: the types a text table holds
    } cases[] = {
        {"r", DTYPE_REAL, DTYPE_DOUBLE},  {"Real", DTYPE_REAL, DTYPE_DOUBLE}, {"d", DTYPE_DOUBLE, DTYPE_DOUBLE},
        {"i", DTYPE_INT, DTYPE_INT},      {"INT", DTYPE_INT, DTYPE_INT},      {"s", DTYPE_SHORT, DTYPE_INT},
        {"b", DTYPE_BOOL, -8},            {"ch*12", -12, -12},                {"CH*5", -5, -5},
        {"c*3", -3, -3},                  {"char*8", -8, -8},
    };
    for (const auto& c : cases) {
        int dt = 0;
        tbbtyp(X(c.word), dt);
        EXPECT_EQ(dt, c.plain) << c.word;
        tbztyp(X(c.word), dt);
        EXPECT_EQ(dt, c.text) << c.word;
    }
    // A string type needs a positive length after the star, so ch, c*0 and ch*-2 fail just as
    // unknown letters do.
    for (const char* bad : {"ch", "c*0", "ch*-2", "ch*x", "c", "x", "", "l"}) {
        int dt = 0;
        Caught e = catch_tb([&] { tbbtyp(X(bad), dt); });
        EXPECT_EQ(e.code, TERR_BAD_DATATYPE) << bad;
        EXPECT_EQ(e.msg, "tbbtyp:  bad data type") << bad;
    }
}

TEST(TextWords, FormatWords) {
    const struct {
        const char* word;
        const char* format;
    } cases[] = {
        {"", ""},           {"%8.3f", "%8.3f"},  {"%-12s", "%-12s"}, {"F8.3", "%8.3f"},  {"g12.5", "%12.5g"},
        {"I5", "%5d"},      {"I5.3", "%05d"},    {"E12.4", "%12.4e"}, {"D12.4", "%12.4e"}, {"H12.2", "%12.2h"},
        {"m8.1", "%8.1m"},  {"L3", "%-3b"},      {"A10", "%-10s"},   {"a-10", "%-10s"},  {"Z8", "%8x"},
        {"Q5", ""},         {"5.2", ""},
    };
    for (const auto& c : cases) {
        XCHAR out[80];
        tbbftp(X(c.word), out);
        EXPECT_EQ(s8(out), c.format) << c.word;
    }
    XCHAR out[80];
    // tbbftp is given no buffer size, so out needs its 80 elements: 101 characters of input come
    // back as 79 plus the terminator.
    tbbftp(X(("F" + std::string(100, '9')).c_str()), out);
    EXPECT_EQ(s8(out).size(), 79u);
}

}  // namespace
