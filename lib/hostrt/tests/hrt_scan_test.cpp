/*
 * Checks the readers that take numbers, words, tokens and dictionary entries from text, in char
 * and hchar strings. The hrt_cto* readers start at an index and move it past what they took, so
 * repeated calls walk through one string. The hrt_garg* calls instead read successive fields of
 * the text last given to hrt_sscan, and hrt_nscan tells how many succeeded. Many cases pin down
 * what is stored when a reader fails or a value does not fit.
 */
#include "lib/hostrt/hrt_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/hostrt/hrt_indef.h"

namespace {

struct ctod_case {
    const char* text;  // input
    int taken;         // characters taken; 0 = not a number
    double value;      // value when taken
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ctod_case. Without it, a failing case would be shown as raw bytes.
void PrintTo(const ctod_case& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

}  // namespace

class HostCtod : public ::testing::TestWithParam<ctod_case> {};

TEST_P(HostCtod, ReadsTheLongestLeadingNumber)
{
    const ctod_case c = GetParam();
    size_t ip = 0;
    // A value that no row expects, so the check below can tell that a failed read left v
    // untouched.
    double v = -99.0;
    EXPECT_EQ(hrt_ctod(c.text, &ip, &v), c.taken);
    // The index began at 0, so it must equal the count taken, leading blanks included: "  -3.5"
    // gives 6.
    EXPECT_EQ(ip, static_cast<size_t>(c.taken));
    if (c.taken > 0) {
        EXPECT_DOUBLE_EQ(v, c.value);
    } else {
        EXPECT_EQ(v, -99.0);
    }
    // The same text again as hchar; 63 leaves room for the terminator.
    hchar h[64];
    hrt_unpack(c.text, h, 63);
    size_t hip = 0;
    double hv = -99.0;
    EXPECT_EQ(hrt_ctod(h, &hip, &hv), c.taken);
    if (c.taken > 0) {
        EXPECT_DOUBLE_EQ(hv, c.value);
    }
}

// Colons divide by 60 at each step: "12:30" is 12 + 30/60 = 12.5, and "-0:30" keeps its sign to
// give -0.5. At most three fields are read, so "1:2:3:4" stops after 5 characters. An incomplete
// tail is left unread, as in "1e" or "12:". Overflow ("1e999") is no number at all, while
// underflow ("1e-999") is taken as 0.
INSTANTIATE_TEST_SUITE_P(
    Numbers, HostCtod,
    ::testing::Values(ctod_case{"12", 2, 12.0}, ctod_case{"  -3.5", 6, -3.5}, ctod_case{"+.5", 3, 0.5},
                      ctod_case{"5.", 2, 5.0}, ctod_case{"1e3", 3, 1000.0}, ctod_case{"1.5D-2", 6, 0.015},
                      ctod_case{"2d2", 3, 200.0}, ctod_case{"12abc", 2, 12.0}, ctod_case{"1.5e+", 3, 1.5},
                      ctod_case{"1e", 1, 1.0}, ctod_case{"12:30", 5, 12.5}, ctod_case{"-0:30", 5, -0.5},
                      ctod_case{"12:30:15.5", 10, 12.0 + 30.0 / 60 + 15.5 / 3600},
                      ctod_case{"1:2:3:4", 5, 1.0 + 2.0 / 60 + 3.0 / 3600}, ctod_case{"12:", 2, 12.0},
                      ctod_case{"INDEF", 5, HRT_INDEFD}, ctod_case{"INDEFI", 6, HRT_INDEFD},
                      ctod_case{"INDE", 0, 0.0}, ctod_case{"indef", 0, 0.0}, ctod_case{"inf", 0, 0.0},
                      ctod_case{"nan", 0, 0.0}, ctod_case{"NaN", 0, 0.0}, ctod_case{"0x1F", 1, 0.0},
                      ctod_case{"1e999", 0, 0.0}, ctod_case{"1e-999", 6, 0.0}, ctod_case{"0e999", 5, 0.0},
                      ctod_case{".", 0, 0.0}, ctod_case{"-", 0, 0.0}, ctod_case{"", 0, 0.0},
                      ctod_case{"abc", 0, 0.0}, ctod_case{"1,5", 1, 1.0}));

TEST(HostScan, IntegersDecimalOnly)
{
    // A number outside the int range is refused, not clamped: 2147483647 is read and 2147483648
    // takes 0 characters. The smallest int is written as a subtraction because 2147483648 is not
    // itself an int literal.
    struct {
        const char* text;
        int taken;
        int value;
    } cases[] = {{"25.16g", 2, 25}, {" -7x", 3, -7}, {"+12", 3, 12}, {"2147483647", 10, 2147483647},
                 {"-2147483648", 11, -2147483647 - 1}, {"2147483648", 0, 0}, {"99999999999999999999", 0, 0},
                 {"g", 0, 0}, {"", 0, 0}, {"-", 0, 0}};
    for (const auto& c : cases) {
        size_t ip = 0;
        int v = 0;
        EXPECT_EQ(hrt_ctoi(c.text, &ip, &v), c.taken) << c.text;
        if (c.taken > 0) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // Starting at 1 steps over the percent sign; the result 3 counts the characters of "-25", not
    // the final index.
    size_t ip = 1;
    int v = 0;
    EXPECT_EQ(hrt_ctoi("%-25s", &ip, &v), 3);  // the sign is read as part of the number
    EXPECT_EQ(v, -25);
}

TEST(HostScan, GargFamilyFollowsTheConversionRules)
{
    double d = 0;
    float r = 0;
    int i = 0;
    short s = 0;
    int b = 0;
    // Five fields for five calls, each of a different type from the text or at its limit. 40000
    // exceeds the short maximum of 32767, so it is stored as HRT_INDEFS but still counts as read.
    hrt_sscan("3.9 INDEF 40000 -2.5 yes");
    EXPECT_EQ(hrt_gargs(&s), 1);
    EXPECT_EQ(s, 3);  // truncated toward zero
    EXPECT_EQ(hrt_gargi(&i), 1);
    EXPECT_EQ(i, HRT_INDEFI);
    EXPECT_EQ(hrt_gargs(&s), 1);
    EXPECT_EQ(s, HRT_INDEFS);
    EXPECT_EQ(hrt_gargi(&i), 1);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(hrt_gargb(&b), 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(hrt_nscan(), 5);
    // Past the last field the call returns 0 and stores the undefined value, and the count stays
    // at 5.
    EXPECT_EQ(hrt_gargd(&d), 0);
    EXPECT_TRUE(hrt_isindefd(d));
    EXPECT_EQ(hrt_nscan(), 5);

    // A new hrt_sscan starts the count afresh. The failed "abc" is not skipped, so the 12 behind
    // it is never reached.
    hrt_sscan("abc 12");
    EXPECT_EQ(hrt_gargi(&i), 0);
    EXPECT_EQ(i, HRT_INDEFI);
    EXPECT_EQ(hrt_gargi(&i), 0);  // once one fails the rest fail
    EXPECT_EQ(hrt_nscan(), 0);

    // 1e39 is above the float range (about 3.4e38) and 3e9 above the int range; both become
    // undefined, yet the calls return 1.
    hrt_sscan("1e39 INDEF 3e9");
    EXPECT_EQ(hrt_gargr(&r), 1);
    EXPECT_TRUE(hrt_isindefr(r));
    EXPECT_EQ(hrt_gargr(&r), 1);
    EXPECT_TRUE(hrt_isindefr(r));
    EXPECT_EQ(hrt_gargi(&i), 1);
    EXPECT_EQ(i, HRT_INDEFI);

    const char* bools[] = {"true", "1", "", "  N", "Yes"};
    const int decoded[] = {0, 0, 0, 1, 1};
    const int values[] = {0, 0, 0, 0, 1};
    for (int k = 0; k < 5; ++k) {
        hrt_sscan(bools[k]);
        // Set to -1 so that a 0 found afterwards must have been stored by the call, even when it
        // reports failure.
        b = -1;
        EXPECT_EQ(hrt_gargb(&b), decoded[k]) << bools[k];
        EXPECT_EQ(b, values[k]) << bools[k];
    }
    hchar h[16];
    hrt_unpack(" 12 ", h, 15);
    hrt_sscan(h);
    EXPECT_EQ(hrt_gargd(&d), 1);
    EXPECT_EQ(d, 12.0);

    char w[16];
    hrt_sscan("  word \"two words\"");
    EXPECT_EQ(hrt_gargwrd(w, 15), 1);
    EXPECT_STREQ(w, "word");
    EXPECT_EQ(hrt_gargwrd(w, 15), 1);
    EXPECT_STREQ(w, "two words");
    EXPECT_EQ(hrt_gargwrd(w, 15), 0);
}

TEST(HostScan, WordsQuotedAndBare)
{
    // Unescaped, the text is: abc 'it''s' "say \"hi\"\n" \x tail. The first result, 5, counts the
    // two leading blanks as well as the three letters.
    const char* text = "  abc 'it''s' \"say \\\"hi\\\"\\n\" \\x tail";
    size_t ip = 0;
    char w[32];
    EXPECT_EQ(hrt_ctowrd(text, &ip, w, 31), 5);
    EXPECT_STREQ(w, "abc");
    EXPECT_GT(hrt_ctowrd(text, &ip, w, 31), 0);
    EXPECT_STREQ(w, "it");
    EXPECT_GT(hrt_ctowrd(text, &ip, w, 31), 0);
    EXPECT_STREQ(w, "s");  // a quote right after a quoted word opens the next one
    EXPECT_GT(hrt_ctowrd(text, &ip, w, 31), 0);
    // Escapes are decoded inside quotes, whereas the bare \x that follows keeps its backslash.
    EXPECT_STREQ(w, "say \"hi\"\n");
    EXPECT_GT(hrt_ctowrd(text, &ip, w, 31), 0);
    EXPECT_STREQ(w, "\\x");
    EXPECT_GT(hrt_ctowrd(text, &ip, w, 2), 0);
    EXPECT_STREQ(w, "ta");  // cut to maxch, the whole word consumed
    EXPECT_EQ(hrt_ctowrd(text, &ip, w, 31), 0);
    EXPECT_STREQ(w, "");
    size_t q = 0;
    // A quoted word with no closing quote runs to the end of the text.
    EXPECT_GT(hrt_ctowrd("\"open", &q, w, 31), 0);
    EXPECT_STREQ(w, "open");
}

TEST(HostScan, TokensOfABracketExpression)
{
    const char* text = "extname = \"sci 2\" 1abc, 3; [x] -5 'c' \\ ==";
    // "1abc" splits into a number and a word, and "-5" into an operator and a number, unlike in
    // hrt_ctoi. A string loses its quotes but a character constant keeps them. The end is listed
    // twice because a further call must report it again.
    const struct {
        int kind;
        const char* text;
    } expect[] = {{HRT_TOK_WORD, "extname"}, {HRT_TOK_OPERATOR, "="},   {HRT_TOK_STRING, "sci 2"},
                  {HRT_TOK_NUMBER, "1"},     {HRT_TOK_WORD, "abc"},     {HRT_TOK_PUNCT, ","},
                  {HRT_TOK_NUMBER, "3"},     {HRT_TOK_PUNCT, ";"},      {HRT_TOK_PUNCT, "["},
                  {HRT_TOK_WORD, "x"},       {HRT_TOK_PUNCT, "]"},      {HRT_TOK_OPERATOR, "-"},
                  {HRT_TOK_NUMBER, "5"},     {HRT_TOK_CHARCON, "'c'"},  {HRT_TOK_UNKNOWN, "\\"},
                  {HRT_TOK_OPERATOR, "=="},  {HRT_TOK_EOS, ""},         {HRT_TOK_EOS, ""}};
    size_t ip = 0;
    char tok[32];
    for (const auto& e : expect) {
        EXPECT_EQ(hrt_ctotok(text, &ip, tok, 31), e.kind) << e.text;
        EXPECT_STREQ(tok, e.text);
    }
    hchar h[32], ht[32];
    // Dots and a dollar sign stay inside one word here, and the exponent inside one number.
    hrt_unpack("f.fits$x 2.5e3", h, 31);
    size_t hip = 0;
    EXPECT_EQ(hrt_ctotok(h, &hip, ht, 31), HRT_TOK_WORD);
    EXPECT_EQ(hrt_hcmp(ht, "f.fits$x"), 0);
    EXPECT_EQ(hrt_ctotok(h, &hip, ht, 31), HRT_TOK_NUMBER);
    EXPECT_EQ(hrt_hcmp(ht, "2.5e3"), 0);
}

TEST(HostScan, DictionaryWithUniqueAbbreviations)
{
    // Entries count from 1, so "extname" is 2. An abbreviation must fit one entry only: "extv"
    // gives 3, "ext" fits three entries and gives -1, and no match gives 0 with an empty out.
    const char* dict = "|extension|extname|extver|overwrite|";
    char out[32];
    EXPECT_EQ(hrt_strdic("extname", out, 31, dict), 2);
    EXPECT_STREQ(out, "extname");
    EXPECT_EQ(hrt_strdic("extv", out, 31, dict), 3);
    EXPECT_STREQ(out, "extver");
    EXPECT_EQ(hrt_strdic("  o", out, 31, dict), 4);
    EXPECT_EQ(hrt_strdic("ext", out, 31, dict), -1);
    EXPECT_EQ(hrt_strdic("e", out, 31, dict), -1);
    EXPECT_EQ(hrt_strdic("sci", out, 31, dict), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(hrt_strdic("", out, 31, dict), 0);
    EXPECT_EQ(hrt_strdic("extnames", out, 31, dict), 0);
    EXPECT_EQ(hrt_strdic("r", out, 31, "|row|column|"), 1);
    EXPECT_EQ(hrt_strdic("c", out, 31, "|row|column|"), 2);
    EXPECT_EQ(hrt_strdic("a", out, 31, "|a|ab|"), 1);  // exact wins over abbreviation
    hchar h[8], ho[8];
    hrt_unpack("y", h, 7);
    // The last entry needs no closing bar, and the signs count as entries, which puts "yes" at 2.
    EXPECT_EQ(hrt_strdic(h, ho, 7, "|+|yes|true|-|no|false"), 2);
    EXPECT_EQ(hrt_hcmp(ho, "yes"), 0);
    // The limit of 3 cuts only the name copied out; the lookup still uses all of "over".
    EXPECT_EQ(hrt_strdic("over", out, 3, dict), 4);
    EXPECT_STREQ(out, "ove");
}
