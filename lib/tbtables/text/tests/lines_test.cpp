// Logical lines of text tables: kinds, continuation, quotes and comments in
// data lines, and lines too long for the reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/hostrt/hrt_file.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/text/text.h"
#include "lib/tbtables/tests/tbfixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

struct Got {
    int kind;          // line kind
    std::string text;  // the line as returned
    int lineno;        // physical lines read after it
};

class TextLines : public TbScratchDir {
protected:
    // Every logical line of a file's text, or the error that stopped them.
    std::vector<Got> lines(const std::string& text, Caught* err = nullptr) {
        write_bytes("t.txt", std::vector<uint8_t>(text.begin(), text.end()));
        std::vector<Got> out;
        int fd = hrt_open(path("t.txt").c_str(), HRT_READ_ONLY, HRT_TEXT_FILE);
        std::vector<XCHAR> buf(TBZ_LINE_CHARS + 1);
        int lineno = 0;
        Caught e = catch_tb([&] {
            for (;;) {
                int kind;
                int n = tbzlin(fd, buf.data(), TBZ_LINE_CHARS, lineno, kind);
                if (n == TBZ_EOF) break;
                EXPECT_EQ(n, tbstrlen(buf.data()));
                out.push_back({kind, s8(buf.data()), lineno});
            }
        });
        hrt_close(fd);
        if (err != nullptr) {
            *err = e;
        }
        else {
            EXPECT_EQ(e.code, 0) << e.msg;
        }
        return out;
    }
};

TEST_F(TextLines, Kinds) {
    auto got = lines(
        "#k EXPTIME = 1.5\n#K x\n#c flux d\n#C a\n#c \n#c\n# remark\n   # indented\n\n  \t \n"
        "#kx\n 1 2\n#cx y\n3 4");
    const Got want[] = {
        {TBZ_KEYWORD, "#k EXPTIME = 1.5", 1}, {TBZ_KEYWORD, "#K x", 2},   {TBZ_COLDEF, "#c flux d", 3},
        {TBZ_COLDEF, "#C a", 4},              {TBZ_COMMENT, "#c ", 5},    {TBZ_COMMENT, "#c", 6},
        {TBZ_COMMENT, "# remark", 7},         {TBZ_COMMENT, "   # indented", 8},
        {TBZ_COMMENT, "", 9},                 {TBZ_COMMENT, "  \t ", 10}, {TBZ_COMMENT, "#kx", 11},
        {TBZ_DATA, " 1 2", 12},               {TBZ_COMMENT, "#cx y", 13}, {TBZ_DATA, "3 4", 14},
    };
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        EXPECT_EQ(got[i].text, want[i].text) << i;
        EXPECT_EQ(got[i].lineno, want[i].lineno) << i;
    }
}

TEST_F(TextLines, DataEndsAtAComment) {
    const struct {
        const char* line;
        const char* data;
    } cases[] = {
        {"a \"b c\" d # remark", "a \"b c\" d "},
        {"a 'x # y' b", "a 'x # y' b"},
        {"a \\# b # c", "a \\# b "},
        {"\"O'Brien\" 1", "\"O'Brien\" 1"},           // one quote state at a time
        {"'say \"hi\"' 2 # x", "'say \"hi\"' 2 "},
        {"'O\\'Brien' 3", "'O\\'Brien' 3"},           // an escaped quote closes nothing
        {"\"a\\\\\" # b", "\"a\\\\\" "},              // an escaped backslash, then the quote closes
        {"O\\'Brien 4", "O\\'Brien 4"},
        {"1 2#3", "1 2"},
    };
    for (const auto& c : cases) {
        auto got = lines(std::string(c.line) + "\n");
        ASSERT_EQ(got.size(), 1u) << c.line;
        EXPECT_EQ(got[0].kind, TBZ_DATA) << c.line;
        EXPECT_EQ(got[0].text, c.data) << c.line;
    }
    for (const char* bad : {"a 'b c\n", "O'Brien 1\n", "\"a\\\" b\n", "x \"it's\" 'y\n"}) {
        Caught e;
        lines(bad, &e);
        EXPECT_EQ(e.code, TERR_GENERAL) << bad;
        EXPECT_EQ(e.msg, "tbzlin:  newline within string") << bad;
    }
}

TEST_F(TextLines, Continuation) {
    auto got = lines("1 2 \\\n3 4\n# a \\\n  # b\n5 \\\n");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, "1 2 3 4");
    EXPECT_EQ(got[0].kind, TBZ_DATA);
    EXPECT_EQ(got[0].lineno, 2);
    EXPECT_EQ(got[1].text, "# a     b");
    EXPECT_EQ(got[1].kind, TBZ_COMMENT);
    EXPECT_EQ(got[1].lineno, 4);
    EXPECT_EQ(got[2].text, "5 ");  // continued by the end of the file
    // Keyword and column lines do not continue.
    got = lines("#k A = x\\\n#c b d\\\n1\n");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, "#k A = x\\");
    EXPECT_EQ(got[1].text, "#c b d\\");
    // A quote may span a continuation.
    got = lines("'a \\\nb' c\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "'a b' c");
}

// A carriage return before the newline, or before the end of the file when
// the last line has no newline, belongs to the line end, in every kind of
// line; one inside a line is the line's own.
TEST_F(TextLines, CarriageReturnEndsLines) {
    const struct {
        std::string text;
        std::vector<std::string> want;
    } cases[] = {
        {"#k A = 5\r\n1 2\r\n", {"#k A = 5", "1 2"}},
        {"#k A = 5\r", {"#k A = 5"}},
        {"#k A = x\n#k B = 1#y ro#\r", {"#k A = x", "#k B = 1#y ro#"}},
        {"#c a i\r", {"#c a i"}},
        {"1 2\r", {"1 2"}},
        {"# note\r", {"# note"}},
        {"1 \\\r\n2\r", {"1 2"}},
        {"a\rb\r\n", {"a\rb"}},
        {"1\r\r\n", {"1"}},
        {std::string("#k G = \r\0\0 x\n2\n", 15), {"#k G = ", "2"}},  // a stray 0 ends a line too
    };
    for (const auto& c : cases) {
        auto got = lines(c.text);
        ASSERT_EQ(got.size(), c.want.size()) << c.text;
        for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i].text, c.want[i]) << c.text;
    }
    // A line longer than one read, its CR and LF split between two reads.
    std::string longline(4095, 'x');
    auto got = lines("#k L = " + longline + "\r\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "#k L = " + longline);
}

TEST_F(TextLines, TooLong) {
    std::string longest(TBZ_LINE_CHARS, 'x');
    auto got = lines(longest + "\n" + longest);  // the longest, with and without a newline
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, longest);
    EXPECT_EQ(got[1].text, longest);
    for (const std::string& head : {std::string("1 "), std::string("# "), std::string("#k K = "),
                                    std::string("#c name d "), std::string("")}) {
        Caught e;
        // One character more than the longest line.
        got = lines(head + std::string(TBZ_LINE_CHARS + 1 - head.size(), 'y') + "\n1 2\n", &e);
        EXPECT_EQ(e.code, TERR_GENERAL) << head;
        EXPECT_EQ(e.msg, "Unknown table type, or line too long for text file.") << head;
        EXPECT_TRUE(got.empty()) << head;
    }
    // Continuation counts toward the limit.
    Caught e;
    lines(std::string(4000, 'a') + " \\\n" + std::string(2000, 'b') + "\n", &e);
    EXPECT_EQ(e.msg, "Unknown table type, or line too long for text file.");
}

}  // namespace
