// Writing text tables: new tables, changed tables written back at close
// byte for byte, quoting of strings, the order of the parts, and the old
// file kept when the new one cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/text/text.h"
#include "lib/tbtables/text/tests/text_fixture.h"

namespace {

using TextWrite = TextTable;

std::string right(const std::string& s, size_t w) { return s.size() >= w ? s : std::string(w - s.size(), ' ') + s; }
std::string left(const std::string& s, size_t w) { return s.size() >= w ? s : s + std::string(w - s.size(), ' '); }

TEST_F(TextWrite, PlainTableWrittenBackPlain) {
    write("t.txt", "1 2.5 abc\n# note\n");
    IRAFPointer tp = open("t.txt", TMODE_UPDATE);
    tbepti(tp, tbcnum(tp, 1), 2, 3);
    tbeptd(tp, tbcnum(tp, 2), 2, 4.5);
    tbeptt(tp, tbcnum(tp, 3), 2, X("de"));
    tbtclo(tp);
    EXPECT_EQ(text("t.txt"), "# note\n 1  2.5 abc\n 3  4.5 de \n");
    EXPECT_EQ(entries(), 1u);  // no temporary file left beside it

    // Rows whose words would give the columns other formats (here a null
    // double and an empty string) are written with the definitions.
    write("t.txt", "1 2.5 abc\n# note\n");
    tp = open("t.txt", TMODE_UPDATE);
    tbepti(tp, tbcnum(tp, 1), 2, 3);
    tbtclo(tp);
    EXPECT_EQ(text("t.txt"), "#c c1 i %2d \n#c c2 d %4.2g \n#c c3 ch*3 %-3s \n# note\n 1  2.5 abc\n 3 INDEF \"\" \n");
    EXPECT_EQ(entries(), 1u);
    tp = open("t.txt");
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 2);
    EXPECT_EQ(geti(tp, tbcnum(tp, 1), 2), 3);
    EXPECT_EQ(getd(tp, tbcnum(tp, 2), 2), INDEF_DOUBLE);
    EXPECT_EQ(gett(tp, tbcnum(tp, 3), 2), "");
    EXPECT_EQ(cformat(tbcnum(tp, 2)), "%4.2g");
    tbtclo(tp);
}

TEST_F(TextWrite, DefinitionsWhenNamesOrUnitsNeedThem) {
    write("t.txt", "# c1\n1 2\n#k A = 1\n# c2\n");
    IRAFPointer tp = open("t.txt", TMODE_UPDATE);
    tbcnam(tp, tbcnum(tp, 2), X("flux"));
    tbtclo(tp);
    // Column lines first, then keyword lines, then every comment line.
    EXPECT_EQ(text("t.txt"), "#c c1 i %2d \n#c flux i %2d \n#k A = 1\n# c1\n# c2\n 1  2\n");

    const struct {
        const char* name;
        const char* units;
        bool coldefs;
    } cases[] = {{"c10", "", false}, {"C3", "", false}, {"c01", "", true}, {"c", "", true},
                 {"c1x", "", true},  {"c9", "Jy", true}};
    for (const auto& c : cases) {
        write("t.txt", "1 2\n");
        tp = open("t.txt", TMODE_UPDATE);
        tbcnam(tp, tbcnum(tp, 1), X(c.name));
        tbcnit(tp, tbcnum(tp, 1), X(c.units));
        tbtclo(tp);
        EXPECT_EQ(text("t.txt").rfind("#c ", 0) == 0, c.coldefs) << c.name << text("t.txt");
    }
    tp = open("t.txt");
    EXPECT_EQ(cname(tbcnum(tp, 1)), "c9");
    EXPECT_EQ(cunits(tbcnum(tp, 1)), "Jy");
    tbtclo(tp);

    // Text around a format's conversion stays out of the data lines.
    write("t.txt", "#c x i \"%3d units\"\n5\n");
    tp = open("t.txt", TMODE_UPDATE);
    EXPECT_EQ(gett(tp, tbcnum(tp, 1), 1), "  5 units");
    tbepti(tp, tbcnum(tp, 1), 2, 6);
    tbtclo(tp);
    EXPECT_EQ(text("t.txt"), "#c x i \"%3d units\" \n  5\n  6\n");

    // A format that is no conversion at all gives way to the type's default.
    write("t.txt", "#c y d %q\n1.5\n");
    tp = open("t.txt", TMODE_UPDATE);
    EXPECT_EQ(gett(tp, tbcnum(tp, 1), 1), right("1.5", 25));
    tb_table_or_null(tp)->changed = 1;
    tbtclo(tp);
    EXPECT_EQ(text("t.txt"), "#c y d %q \n" + right("1.5", 25) + "\n");

    // Names and units with blanks are quoted.
    write("t.txt", "1\n");
    tp = open("t.txt", TMODE_UPDATE);
    tbcnam(tp, tbcnum(tp, 1), X("my col"));
    tbcnit(tp, tbcnum(tp, 1), X("counts per s"));
    tbtclo(tp);
    EXPECT_EQ(text("t.txt"), "#c \"my col\" i %2d \"counts per s\"\n 1\n");
    tp = open("t.txt");
    EXPECT_EQ(cname(tbcnum(tp, 1)), "my col");
    EXPECT_EQ(cunits(tbcnum(tp, 1)), "counts per s");
    tbtclo(tp);

    // A control character in a word (a CR read from inside a line) is
    // quoted too: at the line's end it would be read as the line end.
    for (const char* units : {"m\r", "a\rb", "\x01"}) {
        SCOPED_TRACE(units);
        write("t.txt", "1\n");
        tp = open("t.txt", TMODE_UPDATE);
        tbcnam(tp, tbcnum(tp, 1), X("v"));
        tbcnit(tp, tbcnum(tp, 1), X(units));
        tbtclo(tp);
        tp = open("t.txt");
        EXPECT_EQ(cunits(tbcnum(tp, 1)), units);
        tbtclo(tp);
    }
}

TEST_F(TextWrite, StringsAreQuotedWhenTheyMustBe) {
    const struct {
        const char* value;  // put into the cell
        const char* cell;   // as written, in a field of 12
        const char* back;   // as read back
    } cases[] = {
        {"", "\"\"          ", ""},
        {"two words", "\"two words\" ", "two words"},
        {" lead", "\" lead\"     ", " lead"},
        {"trail  ", "\"trail  \"   ", "trail  "},
        {"tab\t", "\"tab\t\"      ", "tab\t"},
        {"   ", "\"   \"       ", "   "},
        {"tab\there", "\"tab\there\"  ", "tab\there"},
        {"O'Brien", "\"O'Brien\"   ", "O'Brien"},
        {"say \"hi\"", "\"say \\\"hi\\\"\"", "say \"hi\""},
        {"a#b", "\"a#b\"       ", "a#b"},
        {"dir\\", "\"dir\\\\\"     ", "dir\\"},
        {"1,", "1,          ", "1,"},
        {",", "\",\"         ", ","},
        {",x", "\",x\"        ", ",x"},
    };
    write("t.txt", "#c s ch*12\n");
    IRAFPointer tp = open("t.txt", TMODE_UPDATE);
    int row = 1;
    for (const auto& c : cases) tbeptt(tp, tbcnum(tp, 1), row++, X(c.value));
    tbtclo(tp);
    std::string want = "#c s ch*12 %-12s \n";
    for (const auto& c : cases) want += std::string(c.cell) + "\n";
    EXPECT_EQ(text("t.txt"), want);
    tp = open("t.txt");
    row = 1;
    for (const auto& c : cases) EXPECT_EQ(gett(tp, tbcnum(tp, 1), row++), c.back) << c.value;
    tbtclo(tp);
}

TEST_F(TextWrite, NewTable) {
    IRAFPointer tp = tbtopn(X(path("new.txt").c_str()), TMODE_NEW, 0);
    tbpset(tp, TPAR_TABLE_TYPE, TKIND_TEXT);
    const struct {
        const char* name;
        int type;
    } defs[] = {{"a", DTYPE_DOUBLE}, {"b", DTYPE_INT}, {"c", -5}, {"d", DTYPE_REAL}, {"e", DTYPE_SHORT},
                {"f", DTYPE_BOOL}};
    IRAFPointer cp[6];
    for (int j = 0; j < 6; j++) tbcdef1(tp, cp[j], X(defs[j].name), X(""), X(""), defs[j].type, 1);
    tbtcre(tp);
    EXPECT_EQ(ctype(cp[3]), DTYPE_DOUBLE);
    EXPECT_EQ(ctype(cp[4]), DTYPE_INT);
    EXPECT_EQ(ctype(cp[5]), -8);
    EXPECT_EQ(tbpsta(tp, TPAR_ROWLEN_CHARS), 4 + 2 + 3 + 4 + 2 + 4);
    tbeptd(tp, cp[0], 1, 1.5);
    tbepti(tp, cp[1], 1, 2);
    tbeptt(tp, cp[2], 1, X("xy"));
    tbeptr(tp, cp[3], 1, 2.5f);
    tbepts(tp, cp[4], 1, 3);
    tbeptb(tp, cp[5], 1, 1);
    tbepti(tp, cp[1], 2, INDEF_INT);
    tbhadt(tp, X("OBJECT"), X("m31"));
    tbtclo(tp);
    std::string want = "#c a d %25.16g \n#c b i %11d \n#c c ch*5 %-5s \n#c d d %15.7g \n#c e i %11d \n"
                       "#c f ch*8 %6b \n#k OBJECT = m31\n";
    want += right("1.5", 25) + " " + right("2", 11) + " " + left("xy", 5) + " " + right("2.5", 15) + " " +
            right("3", 11) + " " + right("yes", 6) + "\n";
    want += right("INDEF", 25) + " " + right("INDEFI", 11) + " " + left("\"\"", 5) + " " + right("INDEF", 15) +
            " " + right("INDEFI", 11) + " " + right("\"\"", 6) + "\n";
    EXPECT_EQ(text("new.txt"), want);
    EXPECT_EQ(entries(), 1u);

    tp = open("new.txt");
    EXPECT_EQ(tbpsta(tp, TPAR_SUBTYPE), TSUB_TEXT_COLDEFS);
    EXPECT_EQ(ctype(tbcnum(tp, 4)), DTYPE_DOUBLE);
    EXPECT_EQ(ctype(tbcnum(tp, 6)), -8);
    EXPECT_EQ(geti(tp, tbcnum(tp, 2), 2), INDEF_INT);
    EXPECT_EQ(getd(tp, tbcnum(tp, 4), 1), 2.5);
    int b;
    tbegtb(tp, tbcnum(tp, 6), 1, b);
    EXPECT_EQ(b, 1);
    XCHAR obj[10];
    tbhgtt(tp, X("OBJECT"), obj, 9);
    EXPECT_EQ(s8(obj), "m31");
    tbtclo(tp);

    // A new table never created writes nothing at close.
    tp = tbtopn(X(path("never.txt").c_str()), TMODE_NEW, 0);
    tbpset(tp, TPAR_TABLE_TYPE, TKIND_TEXT);
    tbcdef1(tp, cp[0], X("a"), X(""), X(""), DTYPE_INT, 1);
    tbtclo(tp);
    EXPECT_FALSE(std::filesystem::exists(path("never.txt")));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(TextWrite, ColumnsAddedAndTemplates) {
    write("t.txt", "1 a\n2 b\n");
    IRAFPointer tp = open("t.txt", TMODE_UPDATE);
    IRAFPointer cp = 0;
    tbcdef1(tp, cp, X("r"), X("m"), X("%5.1f"), DTYPE_REAL, 1);
    EXPECT_EQ(ctype(cp), DTYPE_DOUBLE);
    EXPECT_EQ(getd(tp, cp, 2), INDEF_DOUBLE);
    tbeptd(tp, cp, 2, 0.25);
    EXPECT_EQ(tbpsta(tp, TPAR_USED_ROWLEN_CHARS), 2 + 1 + 4);
    Caught e = catch_tb([&] { tbcdef1(tp, cp, X("arr"), X(""), X(""), DTYPE_INT, 3); });
    EXPECT_EQ(e.msg, "This table type doesn't support arrays.");
    tbtclo(tp);
    // 0.25 does not fit %5.1f: written in the digits that read back exactly.
    EXPECT_EQ(text("t.txt"), "#c c1 i %2d \n#c c2 ch*1 %-1s \n#c r d %5.1f m\n 1 a INDEF\n 2 b  0.25\n");

    // A new table made from a text template is a text table with its columns.
    IRAFPointer tmpl = open("t.txt");
    tp = tbtopn(X(path("copy.txt").c_str()), TMODE_TEMPLATE, tmpl);
    tbtcre(tp);
    EXPECT_EQ(tbpsta(tp, TPAR_TABLE_TYPE), TKIND_TEXT);
    tbeptt(tp, tbcnum(tp, 2), 1, X("z"));
    tbtclo(tp);
    tbtclo(tmpl);
    EXPECT_EQ(text("copy.txt"), "#c c1 i %2d \n#c c2 ch*1 %-1s \n#c r d %5.1f m\nINDEFI z INDEF\n");
}

TEST_F(TextWrite, StandardOutput) {
    testing::internal::CaptureStdout();
    IRAFPointer tp = tbtopn(X("STDOUT"), TMODE_NEW, 0);
    IRAFPointer cp;
    tbcdef1(tp, cp, X("x"), X(""), X(""), DTYPE_INT, 1);
    tbtcre(tp);
    tbepti(tp, cp, 1, 5);
    tbtclo(tp);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "#c x i %11d \n          5\n");
    EXPECT_FALSE(std::filesystem::exists("STDOUT"));
}

TEST_F(TextWrite, ReadOnlyTablesAreNeverWritten) {
    const std::string before = "1 2\n#k A = 1\n";
    write("t.txt", before);
    IRAFPointer tp = open("t.txt", TMODE_READ);
    tbcnam(tp, tbcnum(tp, 1), X("flux"));
    tb_table_or_null(tp)->changed = 1;
    tbtclo(tp);
    EXPECT_EQ(text("t.txt"), before);
    // Opened for update but not changed: not written either.
    tp = open("t.txt", TMODE_UPDATE);
    tbtclo(tp);
    EXPECT_EQ(text("t.txt"), before);
}

TEST_F(TextWrite, CommentBuffer) {
    write("t.txt", "1\n");
    IRAFPointer tp = open("t.txt", TMODE_UPDATE);
    TbTable* t = tb_table_or_null(tp);
    tbbcmt(t, X(""));
    tbbcmt(t, X("word"));
    tbbcmt(t, X("  # kept\n"));
    tbbcmt(t, X("\n"));
    tbbcmt(t, X("  "));
    EXPECT_EQ(s8(t->comment_buf.data()), "# word\n  # kept\n\n  \n");
    int size = t->comment_bufsize;
    std::string big(6000, 'b');
    tbbcmt(t, X(big.c_str()));
    EXPECT_EQ(t->comment_bufsize, size + 6000 + 1024);
    t->changed = 1;
    tbtclo(tp);
    EXPECT_EQ(text("t.txt"), "# word\n  # kept\n\n  \n# " + big + "\n 1\n");
}

TEST_F(TextWrite, HeaderCopyBetweenTextTables) {
    write("in.txt", "# from in\n#k A = 1\n#k B = 'x y'\n1\n");
    write("out.txt", "#k B = 0\n2\n");
    IRAFPointer in = open("in.txt"), out = open("out.txt", TMODE_UPDATE);
    tbhcal(in, out);
    tbtclo(in);
    tbtclo(out);
    EXPECT_EQ(text("out.txt"), "#k B        = 'x y'\n#k A = 1\n# from in\n 2\n");
}

TEST_F(TextWrite, PermissionsKept) {
    write("t.txt", "1\n");
    chmod(path("t.txt").c_str(), 0640);
    IRAFPointer tp = open("t.txt", TMODE_UPDATE);
    tbepti(tp, tbcnum(tp, 1), 1, 2);
    tbtclo(tp);
    struct stat st{};
    ASSERT_EQ(stat(path("t.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(text("t.txt"), " 2\n");
}

TEST_F(TextWrite, FailedWriteKeepsTheOldFile) {
    std::string before;
    for (int r = 1; r <= 2000; r++) before += std::to_string(r) + " some text of a row\n";
    write("t.txt", before);
    IRAFPointer tp = open("t.txt", TMODE_UPDATE);
    tbepti(tp, tbcnum(tp, 1), 1, 7);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 10000;
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    Caught e = catch_tb([&] { tbtclo(tp); });
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_NE(e.code, 0);
    EXPECT_EQ(text("t.txt"), before);
    EXPECT_EQ(entries(), 1u);
    ASSERT_NE(tb_table_or_null(tp), nullptr);  // still open: the close may be tried again
    tbtclo(tp);
    EXPECT_EQ(tp, 0);
    EXPECT_EQ(text("t.txt").substr(0, 6), "    7 ");
}

// A copy that writes the output row by row (a selected text input, a FITS
// input, or a text input over an existing empty file) makes the whole text
// table under its name and leaves no temporary beside it.
TEST_F(TextWrite, CopiesWrittenRowByRow) {
    write("in.txt", "#c a i\n#c s ch*5\n1 x\n2 y\n3 z\n");
    IRAFPointer tp = open("in.fits", TMODE_NEW);
    IRAFPointer ca = 0, cs = 0;
    tbcdef1(tp, ca, X("a"), X(""), X(""), DTYPE_INT, 1);
    tbcdef1(tp, cs, X("s"), X(""), X(""), -5, 1);
    tbtcre(tp);
    for (int r = 1; r <= 3; r++) {
        tbepti(tp, ca, r, r);
        tbeptt(tp, cs, r, X(std::string(1, static_cast<char>('w' + r)).c_str()));
    }
    tbtclo(tp);
    const struct {
        const char* in;       // input name
        bool existing;        // the output exists, empty
        bool clobber;
        std::vector<int> rows;  // values of a in the copy
    } cases[] = {
        {"in.txt[r:a=2:]", false, false, {2, 3}},
        {"in.txt[r:a=2:]", true, true, {2, 3}},
        {"in.fits", true, true, {1, 2, 3}},
        {"in.fits[1]", false, false, {1, 2, 3}},
        {"in.txt", true, true, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in) + (c.existing ? " over an empty file" : ""));
        std::filesystem::remove(path("a.txt"));
        if (c.existing) write("a.txt", "");
        if (c.clobber) setenv("clobber", "yes", 1);
        Caught e = catch_tb([&] { tbtcpy(X(path(c.in).c_str()), X(path("a.txt").c_str())); });
        unsetenv("clobber");
        EXPECT_EQ(e.code, 0) << e.msg;
        EXPECT_EQ(entries(), 3u);  // in.txt, in.fits and the copy: no temporary left
        if (e.code != 0) continue;
        tp = open("a.txt");
        ASSERT_EQ(tbpsta(tp, TPAR_NROWS), static_cast<int>(c.rows.size())) << text("a.txt");
        for (size_t r = 0; r < c.rows.size(); r++) EXPECT_EQ(geti(tp, tbcnum(tp, 1), static_cast<int>(r) + 1), c.rows[r]);
        EXPECT_EQ(gett(tp, tbcnum(tp, 2), 1), std::string(1, static_cast<char>('w' + c.rows[0])));
        tbtclo(tp);
    }
}

}  // namespace
