// Faults of the core and the binary formats that callers met: extreme
// arguments, header texts with quotes, failed calls that must change
// nothing, read-only tables, null flags, full file systems and the
// temporary copies a killed rewrite leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_replace.h"
#include "lib/hostrt/tests/hrt_leftover.h"
#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/tests/tbfixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

class Faults : public TbScratchDir {
protected:
    IRAFPointer open_new(const std::string& name, int type = TKIND_ROW_ORDERED) {
        IRAFPointer tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
        if (type != TKIND_ROW_ORDERED) tbpset(tp, TPAR_TABLE_TYPE, type);
        return tp;
    }
    IRAFPointer open(const std::string& name, int mode) { return tbtopn(X(path(name).c_str()), mode, 0); }
    IRAFPointer def(IRAFPointer tp, const char* name, int type, int nelem = 1) {
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X(name), X(""), X(""), type, nelem);
        return cp;
    }
    int geti(IRAFPointer tp, IRAFPointer cp, int row) {
        int v;
        tbegti(tp, cp, row, v);
        return v;
    }
    // Lowers the file-size limit for the life of the object, as a full
    // file system would stop writes.
    struct SizeLimit {
        struct rlimit old;
        explicit SizeLimit(rlim_t bytes) {
            getrlimit(RLIMIT_FSIZE, &old);
            struct rlimit small = old;
            small.rlim_cur = bytes;
            signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &small);
        }
        ~SizeLimit() {
            setrlimit(RLIMIT_FSIZE, &old);
            signal(SIGXFSZ, SIG_DFL);
        }
    };
};

// A string width or a row range at the ends of int is either served or
// refused; its arithmetic never overflows.
TEST_F(Faults, ExtremeWidthsAndRowRanges) {
    for (int type : {TKIND_ROW_ORDERED, TKIND_COLUMN_ORDERED}) {
        std::string name = type == TKIND_ROW_ORDERED ? "r.tab" : "c.tab";
        IRAFPointer tp = open_new(name, type);
        IRAFPointer s = def(tp, "s", -5);
        tbtcre(tp);
        tbeptt(tp, s, 1, X("abc"));
        tbeptt(tp, s, 2, X("de"));
        XCHAR buf[8];
        EXPECT_EQ(tbagtt(tp, s, 1, buf, INT_MAX, 1, 1), 1);
        EXPECT_EQ(s8(buf), "abc");
        int nul[4];
        tbcgtt(tp, s, buf, nul, INT_MAX, 2, 2);
        EXPECT_EQ(s8(buf), "de");
        tbrgtt(tp, &s, buf, nul, INT_MAX, 1, 1);
        EXPECT_EQ(s8(buf), "abc");
        tbtclo(tp);

        tp = c_tbtopn(path(name).c_str(), TMODE_READ, 0);
        IRAFPointer cp = c_tbcnum(tp, 1);
        char one[8] = {}, two[8] = {};
        char* strs[2] = {one, two};
        Bool flags[4];
        for (auto range : {std::pair{INT_MIN, INT_MAX}, std::pair{-2, INT_MAX}, std::pair{INT_MAX, INT_MIN}}) {
            c_tbcgtt(tp, cp, strs, flags, 5, range.first, range.second);
            EXPECT_NE(c_iraferr(), 0) << range.first << " " << range.second;
        }
        c_tbcgtt(tp, cp, strs, flags, 5, 1, 2);
        EXPECT_EQ(c_iraferr(), 0);
        EXPECT_STREQ(one, "abc");
        EXPECT_STREQ(two, "de");
        c_tbtclo(tp);
    }
}

// A row-ordered string array read with the widest width the binding takes.
TEST_F(Faults, ArrayOfStringsWithAHugeWidth) {
    IRAFPointer tp = open_new("a.tab");
    IRAFPointer s = def(tp, "s", -5, 3);
    tbtcre(tp);
    XCHAR in[3 * 6] = {'a', 0, 0, 0, 0, 0, 'b', 'c', 0, 0, 0, 0, 'd', 0, 0, 0, 0, 0};
    tbaptt(tp, s, 1, in, 5, 1, 3);
    tbtclo(tp);
    tp = c_tbtopn(path("a.tab").c_str(), TMODE_READ, 0);
    char e1[8] = "x", e2[8] = "x", e3[8] = "x";
    char* strs[3] = {e1, e2, e3};
    int n = c_tbagtt(tp, c_tbcnum(tp, 1), 1, strs, INT_MAX, 1, 3);
    // Served whole, or refused with an error; never a wild write.
    if (c_iraferr() == 0) {
        EXPECT_EQ(n, 3);
        EXPECT_STREQ(e2, "bc");
    } else {
        EXPECT_STREQ(e1, "x");
    }
    n = c_tbagtt(tp, c_tbcnum(tp, 1), 1, strs, 7, 1, 3);
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(e3, "d");
    c_tbtclo(tp);
}

// A text parameter holding a quote reads back whole, before and after
// reopening; records of the old form still read.
TEST_F(Faults, QuoteInATextParameter) {
    IRAFPointer tp = open_new("q.tab");
    tbtcre(tp);
    tbhadt(tp, X("QUOTE"), X("it's"));
    tbhadt(tp, X("PLAIN"), X("no quotes"));
    tbhpcm(tp, X("QUOTE"), X("a comment"));
    XCHAR text[100];
    tbhgtt(tp, X("QUOTE"), text, 99);
    EXPECT_EQ(s8(text), "it's");
    tbtclo(tp);

    auto b = bytes("q.tab");
    EXPECT_EQ(std::string(b.begin() + 48, b.begin() + 48 + 26), "QUOTE   t'it''s' a comment");
    // An old record: the value in quotes, no quote inside, then a comment.
    const char old[] = "OLD     t'old value' its comment";
    std::memcpy(b.data() + 48 + 2 * 80, old, sizeof old);
    b[3] = 3;  // nparams
    write_bytes("q.tab", b);

    tp = open("q.tab", TMODE_READ);
    tbhgtt(tp, X("QUOTE"), text, 99);
    EXPECT_EQ(s8(text), "it's");
    tbhgcm(tp, X("QUOTE"), text, 99);
    EXPECT_EQ(s8(text), "a comment");
    tbhgtt(tp, X("PLAIN"), text, 99);
    EXPECT_EQ(s8(text), "no quotes");
    tbhgtt(tp, X("OLD"), text, 99);
    EXPECT_EQ(s8(text), "old value");
    tbhgcm(tp, X("OLD"), text, 99);
    EXPECT_EQ(s8(text), "its comment");
    tbtclo(tp);
}

// A comment put on a text parameter never costs the value: a record holds
// a value with a comment only in quotes, so a value whose quoted form does
// not leave room stays as it is, without the comment. A copy from a text
// table puts the source's comment the same way.
TEST_F(Faults, CommentNeverCutsATextParameter) {
    const std::string x50(50, 'x'), x60(60, 'x');
    const struct {
        std::string value;
        const char* comment;  // what a binary record keeps of "a comment"
    } cases[] = {
        {"short", "a comment"},
        {x50 + "''", "a comment"},     // 56 characters in quotes, the comment after
        {x60 + "''''", ""},            // 70 in quotes: no room for the comment
        {x60 + "'''''''", ""},         // 74 in quotes: written as it is
        {"z" + x60 + "''''''''", ""},  // 77 in quotes (the comment used to cut it to 71)
        {std::string(69, 'y'), ""},    // 71 in quotes
        {std::string(70, 'y'), ""},    // written as it is
    };
    for (int type : {TKIND_ROW_ORDERED, TKIND_COLUMN_ORDERED, TKIND_TEXT}) {
        std::string name = type == TKIND_ROW_ORDERED ? "c.tab" : type == TKIND_TEXT ? "c.txt" : "c.cd";
        IRAFPointer tp = open_new(name, type);
        tbtcre(tp);
        int k = 0;
        for (const auto& c : cases) {
            std::string key = "K" + std::to_string(++k);
            tbhadt(tp, X(key.c_str()), X(c.value.c_str()));
            tbhpcm(tp, X(key.c_str()), X("a comment"));
        }
        tbtclo(tp);
        for (const std::string& from : {name, std::string("copy.tab")}) {
            if (from == "copy.tab") {
                std::remove(path("copy.tab").c_str());
                tbtcpy(X(path(name).c_str()), X(path("copy.tab").c_str()));
            }
            tp = open(from, TMODE_READ);
            k = 0;
            for (const auto& c : cases) {
                std::string key = "K" + std::to_string(++k);
                XCHAR text[200];
                tbhgtt(tp, X(key.c_str()), text, 199);
                EXPECT_EQ(s8(text), c.value) << name << " -> " << from << " " << key;
                tbhgcm(tp, X(key.c_str()), text, 199);
                if (type != TKIND_TEXT || from != name) {
                    EXPECT_EQ(s8(text), c.comment) << name << " -> " << from << " " << key;
                }
            }
            tbtclo(tp);
        }
    }
}

// Text parameters made only of quote characters read back as they were
// put, in both binary formats and text tables, before and after reopening,
// whether added or put over an old value; so do other texts with quotes
// that do not enclose a value.
TEST_F(Faults, QuotesOnlyTextParameters) {
    const char* values[] = {"'", "''", "'''", "''''", "\"", "\"\"", "'\"", "\"'", "' '", "'a", "a'", "it's",
                            "'' a"};
    for (int type : {TKIND_ROW_ORDERED, TKIND_COLUMN_ORDERED, TKIND_TEXT}) {
        std::string name = type == TKIND_ROW_ORDERED ? "q.tab" : type == TKIND_TEXT ? "q.txt" : "q.cd";
        IRAFPointer tp = open_new(name, type);
        tbtcre(tp);
        int k = 0;
        auto key = [](const char* how, int n) { return how + std::to_string(n); };
        for (const char* v : values) {
            k++;
            tbhadt(tp, X(key("A", k).c_str()), X(v));
            tbhadt(tp, X(key("P", k).c_str()), X("old"));
            tbhptt(tp, X(key("P", k).c_str()), X(v));
        }
        for (int pass = 0; pass < 2; pass++) {
            k = 0;
            for (const char* v : values) {
                k++;
                for (const char* how : {"A", "P"}) {
                    XCHAR text[100];
                    tbhgtt(tp, X(key(how, k).c_str()), text, 99);
                    EXPECT_EQ(s8(text), v) << name << " " << how << " pass " << pass;
                }
            }
            tbtclo(tp);
            tp = open(name, TMODE_READ);
        }
        tbtclo(tp);
    }
}

// A binary table's parameter record holds a text value of at most 71
// characters (one of at most 69 in quotes): a longer value, or one that
// would read back without its opening quote, is refused with the keyword
// named, by every add and put, and the header stays as it was. Values that
// fit read back whole.
TEST_F(Faults, OverlongTextParametersAreRefused) {
    std::string v71(71, 'x'), v72(72, 'y'), v150(150, 'z');
    std::string q70 = "'" + std::string(69, 'q');  // fits only unquoted, and would lose its quote
    for (int type : {TKIND_ROW_ORDERED, TKIND_COLUMN_ORDERED}) {
        std::string name = type == TKIND_ROW_ORDERED ? "l.tab" : "l.cd";
        SCOPED_TRACE(name);
        IRAFPointer tp = open_new(name, type);
        tbtcre(tp);
        tbhadt(tp, X("KEEP"), X("short"));
        tbhpcm(tp, X("KEEP"), X("its comment"));
        tbhadt(tp, X("FITS71"), X(v71.c_str()));
        tbhadt(tp, X("HISTORY"), X(v71.c_str()));
        tbtclo(tp);
        auto before = bytes(name);
        tp = open(name, TMODE_UPDATE);
        int nparams = tbpsta(tp, TPAR_NPARAMS);
        struct Case {
            const char* what;
            std::string keyword;
            std::function<void(const std::string& kw, const std::string& v)> call;
        };
        std::vector<Case> cases = {
            {"tbhadt new", "NEWKEY", [&](auto& kw, auto& v) { tbhadt(tp, X(kw.c_str()), X(v.c_str())); }},
            {"tbhadt over", "KEEP", [&](auto& kw, auto& v) { tbhadt(tp, X(kw.c_str()), X(v.c_str())); }},
            {"tbhptt", "KEEP", [&](auto& kw, auto& v) { tbhptt(tp, X(kw.c_str()), X(v.c_str())); }},
            {"tbhanp", "NEWKEY",
             [&](auto& kw, auto& v) {
                 int parnum = 0;
                 tbhanp(tp, X(kw.c_str()), DTYPE_CHAR, X(v.c_str()), parnum);
             }},
            {"tbhpnp", "KEEP", [&](auto& kw, auto& v) { tbhpnp(tp, 1, X(kw.c_str()), DTYPE_CHAR, X(v.c_str())); }},
            {"tbhpnp new", "NEWKEY",
             [&](auto& kw, auto& v) { tbhpnp(tp, 1, X(kw.c_str()), DTYPE_CHAR, X(v.c_str())); }},
        };
        for (const Case& c : cases) {
            for (const std::string& v : {v72, v150, q70}) {
                SCOPED_TRACE(std::string(c.what) + " " + std::to_string(v.size()));
                Caught e = catch_tb([&] { c.call(c.keyword, v); });
                EXPECT_EQ(e.code, TERR_GENERAL);
                EXPECT_NE(e.msg.find(c.keyword), std::string::npos) << e.msg;
                EXPECT_NE(e.msg.find("can't hold"), std::string::npos) << e.msg;
                EXPECT_EQ(tbpsta(tp, TPAR_NPARAMS), nparams);
            }
        }
        XCHAR text[200];
        tbhgtt(tp, X("KEEP"), text, 199);
        EXPECT_EQ(s8(text), "short");
        tbhgcm(tp, X("KEEP"), text, 199);
        EXPECT_EQ(s8(text), "its comment");
        tbhgtt(tp, X("FITS71"), text, 199);
        EXPECT_EQ(s8(text), v71);
        tbtclo(tp);
        EXPECT_EQ(bytes(name), before);
    }
}

// History and comment texts longer than a record go on in further records
// of the same keyword, in order, so nothing of them is lost.
TEST_F(Faults, LongHistoryAndCommentTextsGoOnInFurtherRecords) {
    std::string v72 = std::string(71, 'a') + "b";
    std::string v150 = std::string(71, 'c') + std::string(71, 'd') + "eight...";
    for (int type : {TKIND_ROW_ORDERED, TKIND_COLUMN_ORDERED}) {
        std::string name = type == TKIND_ROW_ORDERED ? "h.tab" : "h.cd";
        SCOPED_TRACE(name);
        IRAFPointer tp = open_new(name, type);
        tbtcre(tp);
        tbhadt(tp, X("HISTORY"), X(v72.c_str()));
        tbhadt(tp, X("COMMENT"), X(v150.c_str()));
        tbtclo(tp);
        tp = open(name, TMODE_READ);
        std::vector<std::pair<std::string, std::string>> got;
        for (int i = 1; i <= tbpsta(tp, TPAR_NPARAMS); i++) {
            XCHAR kw[100], val[100];
            int dt;
            tbhgnp(tp, i, kw, dt, val);
            got.push_back({s8(kw), s8(val)});
        }
        tbtclo(tp);
        std::vector<std::pair<std::string, std::string>> want = {
            {"HISTORY", std::string(71, 'a')}, {"HISTORY", "b"},
            {"COMMENT", std::string(71, 'c')}, {"COMMENT", std::string(71, 'd')}, {"COMMENT", "eight..."}};
        EXPECT_EQ(got, want);
    }
}

// A header add refused because the table is not created yet leaves the
// header as it was.
TEST_F(Faults, FailedHeaderAddCountsNothing) {
    IRAFPointer tp = c_tbtopn(path("h.tab").c_str(), TMODE_NEW, 0);
    c_tbhadt(tp, "NOTE", "x");
    EXPECT_EQ(c_iraferr(), TERR_NOT_OPEN);
    EXPECT_EQ(c_tbpsta(tp, TPAR_NPARAMS), 0);
    c_tbtcre(tp);
    c_tbtclo(tp);
    auto b = bytes("h.tab");
    EXPECT_EQ(b[3], 0);  // nparams in the size record
    tp = c_tbtopn(path("h.tab").c_str(), TMODE_READ, 0);
    EXPECT_EQ(c_tbpsta(tp, TPAR_NPARAMS), 0);
    c_tbtclo(tp);
}

// Size changes on a read-only table are refused and change nothing.
TEST_F(Faults, SizeChangesOnAReadOnlyTable) {
    for (int type : {TKIND_ROW_ORDERED, TKIND_COLUMN_ORDERED}) {
        std::string name = "ro" + std::to_string(type) + ".tab";
        IRAFPointer tp = open_new(name, type);
        IRAFPointer i = def(tp, "i", DTYPE_INT);
        tbtcre(tp);
        tbepti(tp, i, 1, 1001);
        tbtclo(tp);
        auto before = bytes(name);
        tp = open(name, TMODE_READ);
        i = tbcnum(tp, 1);
        int start = tb_table_or_null(tp)->data_start;
        struct {
            const char* what;
            std::function<void()> call;
        } calls[] = {
            {"maxpar", [&] { tbpset(tp, TPAR_MAXPAR, 30); }},
            {"alloc_cols", [&] { tbpset(tp, TPAR_ALLOC_COLS, 30); }},
            {"rowlen", [&] { tbpset(tp, TPAR_ROWLEN_CHARS, 40); }},
            {"tbtchs", [&] { tbtchs(tp, 20, 20, 20, 200); }},
        };
        for (auto& c : calls) {
            Caught e = catch_tb(c.call);
            EXPECT_EQ(e.code, TERR_READONLY) << c.what;
            EXPECT_EQ(tb_table_or_null(tp)->data_start, start) << c.what;
            EXPECT_EQ(geti(tp, i, 1), 1001) << c.what;
        }
        tbtclo(tp);
        EXPECT_EQ(bytes(name), before);
    }
}

// Row- and column-ordered column and row gets flag the same nulls: a text
// that is no Boolean, a double beyond the float range read as real.
TEST_F(Faults, NullFlagsAgreeBetweenFormats) {
    for (int type : {TKIND_ROW_ORDERED, TKIND_COLUMN_ORDERED}) {
        std::string name = type == TKIND_ROW_ORDERED ? "r.tab" : "c.tab";
        IRAFPointer tp = open_new(name, type);
        IRAFPointer t = def(tp, "t", -8);
        IRAFPointer d = def(tp, "d", DTYPE_DOUBLE);
        tbtcre(tp);
        const char* texts[] = {"INDEF", "abc", "yes", "no"};
        for (int r = 1; r <= 4; r++) tbeptt(tp, t, r, X(texts[r - 1]));
        tbeptd(tp, d, 1, 1.0e300);
        tbeptd(tp, d, 2, 2.0);
        int b[4], nul[4];
        tbcgtb(tp, t, b, nul, 1, 4);
        EXPECT_EQ(nul[0], 1) << name;
        EXPECT_EQ(nul[1], 1) << name;
        EXPECT_EQ(nul[2], 0) << name;
        EXPECT_EQ(b[2], 1) << name;
        EXPECT_EQ(nul[3], 0) << name;
        EXPECT_EQ(b[3], 0) << name;
        for (int r = 1; r <= 2; r++) {
            tbrgtb(tp, &t, b, nul, 1, r);
            EXPECT_EQ(nul[0], 1) << name << " row " << r;
        }
        float f[2];
        tbcgtr(tp, d, f, nul, 1, 2);
        EXPECT_EQ(nul[0], 1) << name;
        EXPECT_EQ(f[0], INDEF_REAL) << name;
        EXPECT_EQ(nul[1], 0) << name;
        tbrgtr(tp, &d, f, nul, 1, 1);
        EXPECT_EQ(nul[0], 1) << name;
        tbtclo(tp);
    }
}

// Rows appended until the file system is full: the table opens afterwards
// with its original rows and, at most, the rows that reached the disk.
TEST_F(Faults, AppendOnAFullFileSystemKeepsTheTable) {
    IRAFPointer tp = open_new("f.tab");
    IRAFPointer i = def(tp, "i", DTYPE_INT);
    def(tp, "pad", -200);
    tbtcre(tp);
    for (int r = 1; r <= 10; r++) tbepti(tp, i, r, r);
    tbtclo(tp);
    size_t size = bytes("f.tab").size();
    tp = open("f.tab", TMODE_UPDATE);
    i = tbcnum(tp, 1);
    {
        SizeLimit limit(size + 3000);
        for (int r = 11; r <= 200; r++)
            if (catch_tb([&] { tbepti(tp, i, r, r); }).code != 0) break;
        catch_tb([&] { tbtclo(tp); });
        if (tb_table_or_null(tp) != nullptr) catch_tb([&] { tbtclo(tp); });
    }
    IRAFPointer again = 0;
    Caught e = catch_tb([&] { again = open("f.tab", TMODE_READ); });
    ASSERT_EQ(e.msg, "");
    int nrows = tbpsta(again, TPAR_NROWS);
    EXPECT_GE(nrows, 10);
    for (int r = 1; r <= nrows; r++) EXPECT_EQ(geti(again, tbcnum(again, 1), r), r);
    tbtclo(again);
}

// A column added in place (spare column slots) whose data cannot all be
// written: the file on disk stays a whole table of the old columns.
TEST_F(Faults, ColumnAddedInPlaceOnAFullFileSystem) {
    IRAFPointer tp = open_new("c.tab", TKIND_COLUMN_ORDERED);
    tbpset(tp, TPAR_ALLOC_ROWS, 1000);
    IRAFPointer i = def(tp, "i", DTYPE_INT);
    tbtcre(tp);
    for (int r = 1; r <= 10; r++) tbepti(tp, i, r, r);
    tbtclo(tp);
    size_t size = bytes("c.tab").size();
    tp = open("c.tab", TMODE_UPDATE);
    EXPECT_GT(tbpsta(tp, TPAR_ALLOC_COLS), 1);
    Caught e;
    {
        SizeLimit limit(size + 20000);  // the new column needs 200 000 bytes
        e = catch_tb([&] { def(tp, "s", -200); });
    }
    EXPECT_NE(e.code, 0);
    // What a kill at this moment would leave:
    IRAFPointer other = 0;
    Caught o = catch_tb([&] { other = open("c.tab", TMODE_READ); });
    ASSERT_EQ(o.msg, "");
    EXPECT_EQ(tbpsta(other, TPAR_NCOLS), 1);
    EXPECT_EQ(geti(other, tbcnum(other, 1), 10), 10);
    tbtclo(other);
    catch_tb([&] { tbtclo(tp); });
    if (tb_table_or_null(tp) != nullptr) catch_tb([&] { tbtclo(tp); });
    other = open("c.tab", TMODE_READ);
    EXPECT_EQ(geti(other, tbcnum(other, 1), 10), 10);
    tbtclo(other);
}

// A rewrite removes the temporary copies that rewrites of killed processes
// left in the table's directory, and nothing else.
TEST_F(Faults, RewriteRemovesStaleTemporaries) {
    pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    std::string dead = hrt_left_by_killed({path("t.tab"), "tbl", "", HRT_REPLACE_FILE, std::string(5000, '\1')});
    ASSERT_FALSE(dead.empty());
    std::string live = hrt_replace_temp_name("tbl", getpid(), "");
    write_bytes(live, std::vector<uint8_t>(10, 1));
    write_bytes("tblnotes", std::vector<uint8_t>(10, 1));
    write_bytes("tbl" + std::to_string(child) + "_short", std::vector<uint8_t>(10, 1));

    IRAFPointer tp = open_new("t.tab");
    IRAFPointer i = def(tp, "i", DTYPE_INT);
    tbtcre(tp);
    tbepti(tp, i, 1, 1);
    tbpset(tp, TPAR_MAXPAR, 20);  // rewrites the table
    tbtclo(tp);
    EXPECT_FALSE(std::filesystem::exists(path(dead)));
    EXPECT_TRUE(std::filesystem::exists(path(live)));
    EXPECT_TRUE(std::filesystem::exists(path("tblnotes")));
    EXPECT_TRUE(std::filesystem::exists(path("tbl" + std::to_string(child) + "_short")));
    tp = open("t.tab", TMODE_READ);
    EXPECT_EQ(geti(tp, tbcnum(tp, 1), 1), 1);
    tbtclo(tp);
}

}  // namespace
