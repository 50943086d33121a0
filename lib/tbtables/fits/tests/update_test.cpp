// Changes to an existing FITS file lose nothing: a write error (a file size
// limit standing in for a full disk) is reported and leaves the file as it
// was, a process killed part way leaves it as it was, a second writer of
// the same file is refused or lands, and a file whose HDUs do not follow one
// another is refused for update.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/fits/tests/fits_fixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

constexpr long ROWS = 8000;

class FitsUpdate : public FitsDir {
protected:
    // Extensions A, B and C of ROWS rows each.
    void abc(const std::string& name) {
        make_fits(name, {{{{"A", "1J"}, {"AD", "1D"}}, {"EXTNAME = 'A'"}, ROWS},
                         {{{"B", "1E"}}, {"EXTNAME = 'B'"}, ROWS},
                         {{{"C", "1J"}}, {"EXTNAME = 'C'"}, ROWS}});
    }
    int rows(const std::string& name) {
        IRAFPointer tp = open(name);
        int n = tbpsta(tp, TPAR_NROWS);
        tbtclo(tp);
        return n;
    }
    // Runs body in a forked child; the child's wait status.
    int in_child(const std::function<void()>& body) {
        pid_t pid = fork();
        if (pid == 0) {
            body();
            _exit(0);
        }
        int ws = 0;
        waitpid(pid, &ws, 0);
        return ws;
    }
    static void append_rows(IRAFPointer tp, int from, int count) {
        IRAFPointer cp = tbcnum(tp, 1);
        for (int r = from; r < from + count; r++) tbepti(tp, cp, r, r);
    }
};

// The changes of one table that can grow it, each as one function of the
// table opened for update.
struct Change {
    const char* label;
    void (*run)(IRAFPointer tp);
};
const Change kChanges[] = {
    {"rows appended", [](IRAFPointer tp) {
         IRAFPointer cp = tbcnum(tp, 1);
         for (int r = ROWS + 1; r <= ROWS + 6000; r++) tbepti(tp, cp, r, r);
     }},
    {"column added", [](IRAFPointer tp) {
         IRAFPointer cp = 0;
         tbcdef1(tp, cp, X("NEW"), X(""), X(""), DTYPE_DOUBLE, 2);
     }},
    {"header grown", [](IRAFPointer tp) {
         for (int i = 1; i <= 300; i++) tbhadi(tp, X(("P" + std::to_string(i)).c_str()), i);
     }},
};

// A write error while A, B or C grows is reported, and the file and its
// directory are left as they were.
TEST_F(FitsUpdate, WriteErrorLeavesTheFileAsItWas) {
    abc("f.fits");
    ASSERT_FALSE(HasFatalFailure());
    const auto before = bytes("f.fits");
    for (const char* table : {"f.fits[A]", "f.fits[B]", "f.fits[C]"}) {
        for (const Change& c : kChanges) {
            SCOPED_TRACE(std::string(table) + " " + c.label);
            for (size_t room : {size_t(0), size_t(4096), size_t(16384)}) {
                int ws = in_child([&] {
                    rlimit r{before.size() + room, before.size() + room};
                    signal(SIGXFSZ, SIG_IGN);
                    setrlimit(RLIMIT_FSIZE, &r);
                    IRAFPointer tp = 0;
                    Caught e = catch_tb([&] { tp = open(table, TMODE_UPDATE); });
                    Caught run = catch_tb([&] {
                        if (tp != 0) c.run(tp);
                    });
                    Caught close = catch_tb([&] {
                        if (tp != 0) tbtclo(tp);
                    });
                    _exit(e.code != 0 || run.code != 0 || close.code != 0 ? 3 : 0);
                });
                ASSERT_TRUE(WIFEXITED(ws));
                EXPECT_EQ(WEXITSTATUS(ws), 3) << "a failed change was reported as done, room " << room;
                EXPECT_EQ(bytes("f.fits"), before) << "room " << room;
                EXPECT_EQ(names(), std::vector<std::string>{"f.fits"});
            }
        }
    }
}

// Killed while rows are appended to a table that is not the last, or while
// a new extension is written: the next open (a read) finds the file as it
// was, with nothing left beside it, and the next change lands with every
// other extension byte for byte.
TEST_F(FitsUpdate, KilledChangeLeavesTheFileAsItWas) {
    abc("f.fits");
    ASSERT_FALSE(HasFatalFailure());
    const auto before = bytes("f.fits");
    const auto b = hdu_bytes("f.fits", 3), c = hdu_bytes("f.fits", 4);
    int ws = in_child([&] {
        IRAFPointer tp = open("f.fits[A]", TMODE_UPDATE);
        append_rows(tp, ROWS + 1, 3000);
        raise(SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(ws));
    EXPECT_EQ(rows("f.fits[B]"), ROWS);
    EXPECT_EQ(bytes("f.fits"), before);
    EXPECT_EQ(names(), std::vector<std::string>{"f.fits"});

    ws = in_child([&] {
        IRAFPointer tp = tbtopn(X(path("f.fits[D]").c_str()), TMODE_NEW, 0);
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X("D"), X(""), X(""), DTYPE_INT, 1);
        tbtcre(tp);
        append_rows(tp, 1, 60000);
        raise(SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(ws));
    EXPECT_EQ(rows("f.fits[B]"), ROWS);
    EXPECT_EQ(bytes("f.fits"), before);
    EXPECT_EQ(names(), std::vector<std::string>{"f.fits"});

    IRAFPointer tp = open("f.fits[A]", TMODE_UPDATE);
    append_rows(tp, ROWS + 1, 3000);
    tbtclo(tp);
    EXPECT_EQ(rows("f.fits[A]"), ROWS + 3000);
    EXPECT_EQ(hdu_bytes("f.fits", 3), b);
    EXPECT_EQ(hdu_bytes("f.fits", 4), c);
    EXPECT_TRUE(verified("f.fits"));
}

// Two writers of one file, in one process or two: the second is refused
// with a message naming the file, or both land.
TEST_F(FitsUpdate, SecondWriterIsRefusedOrLands) {
    struct Writer {
        const char* name;
        bool replace;  // a new table in the place of the named one
    };
    const Writer pairs[][2] = {
        {{"f.fits[A,overwrite]", true}, {"f.fits[C,overwrite]", true}},
        {{"f.fits[A]", false}, {"f.fits[C]", false}},
        {{"f.fits[A]", false}, {"f.fits[C,overwrite]", true}},
        {{"f.fits[C,overwrite]", true}, {"f.fits[A]", false}},
    };
    auto start = [&](const Writer& w) {
        IRAFPointer tp = 0;
        if (w.replace) {
            tp = tbtopn(X(path(w.name).c_str()), TMODE_NEW, 0);
            IRAFPointer cp = 0;
            tbcdef1(tp, cp, X("N"), X(""), X(""), DTYPE_INT, 1);
            Caught e = catch_tb([&] { tbtcre(tp); });
            if (e.code != 0) {
                tbtclo(tp);
                tb_error(e.code, e.msg.c_str());
            }
            append_rows(tp, 1, 7);
        } else {
            tp = open(w.name, TMODE_UPDATE);
            append_rows(tp, ROWS + 1, 5);
        }
        return tp;
    };
    auto want_rows = [](const Writer& w, bool landed) { return !landed ? ROWS : w.replace ? 7 : ROWS + 5; };
    auto table_of = [](const Writer& w) { return std::string(w.name).substr(0, 8) + "]"; };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(pair[0].name) + " then " + pair[1].name);
        abc("f.fits");
        ASSERT_FALSE(HasFatalFailure());
        IRAFPointer first = start(pair[0]);
        IRAFPointer second = 0;
        Caught e = catch_tb([&] { second = start(pair[1]); });
        if (e.code != 0) {
            EXPECT_NE(e.msg.find(path("f.fits")), std::string::npos) << e.msg;
        }
        tbtclo(first);
        Caught close = catch_tb([&] {
            if (second != 0) tbtclo(second);
        });
        EXPECT_EQ(close.code, 0) << close.msg;
        bool second_landed = e.code == 0 && close.code == 0;
        EXPECT_EQ(hdu_count("f.fits"), 4);
        EXPECT_EQ(rows(table_of(pair[0])), want_rows(pair[0], true));
        EXPECT_EQ(rows(table_of(pair[1])), want_rows(pair[1], second_landed));
        EXPECT_EQ(rows("f.fits[B]"), ROWS);
        EXPECT_TRUE(verified("f.fits"));
    }

    // A file still being made: it has no name before its first close.
    {
        IRAFPointer made = tbtopn(X(path("n.fits").c_str()), TMODE_NEW, 0);
        IRAFPointer cp = 0;
        tbcdef1(made, cp, X("N"), X(""), X(""), DTYPE_INT, 1);
        tbtcre(made);
        append_rows(made, 1, 9);
        tbtflu(made);
        IRAFPointer second = 0;
        Caught e = catch_tb([&] { second = open("n.fits", TMODE_UPDATE); });
        EXPECT_NE(e.msg.find("does not exist"), std::string::npos) << e.msg;
        if (second != 0) tbtclo(second);
        tbtclo(made);
        EXPECT_EQ(rows("n.fits"), 9);
    }

    // Another process.
    abc("f.fits");
    IRAFPointer tp = open("f.fits[A]", TMODE_UPDATE);
    append_rows(tp, ROWS + 1, 5);
    int ws = in_child([&] {
        Caught e = catch_tb([&] {
            IRAFPointer t = open("f.fits[C]", TMODE_UPDATE);
            append_rows(t, ROWS + 1, 5);
            tbtclo(t);
        });
        _exit(e.code != 0 ? 3 : 0);
    });
    tbtclo(tp);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(rows("f.fits[A]"), ROWS + 5);
    EXPECT_EQ(rows("f.fits[C]"), WEXITSTATUS(ws) == 0 ? ROWS + 5 : ROWS);
}

// HDUs that do not follow one another as their headers say: stray bytes
// between two of them. Every change is refused before anything is written.
TEST_F(FitsUpdate, FileWhoseHdusDoNotFollowIsRefusedForUpdate) {
    abc("f.fits");
    ASSERT_FALSE(HasFatalFailure());
    const auto whole = bytes("f.fits");
    const size_t primary = hdu_bytes("f.fits", 1).size(), a = hdu_bytes("f.fits", 2).size(),
                 b = hdu_bytes("f.fits", 3).size();
    struct Case {
        const char* label;
        std::vector<uint8_t> file;
        const char* readable;  // a table a read-only open still finds
    };
    std::vector<Case> cases;
    {
        auto f = whole;
        f.insert(f.begin() + static_cast<long>(primary + a + b), 2880, 0);
        cases.push_back({"a block between B and C", f, "g.fits[B]"});
    }
    for (const Case& c : cases) {
        write_bytes("g.fits", c.file);
        for (const char* name : {"g.fits[A]", "g.fits[C]", "g.fits[D]"}) {
            SCOPED_TRACE(std::string(c.label) + ", " + name);
            IRAFPointer tp = 0;
            Caught e = catch_tb([&] {
                if (std::string(name) == "g.fits[D]") {
                    tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
                    IRAFPointer cp = 0;
                    tbcdef1(tp, cp, X("D"), X(""), X(""), DTYPE_INT, 1);
                    tbtcre(tp);
                } else {
                    tp = open(name, TMODE_UPDATE);
                    IRAFPointer cp = 0;
                    tbcdef1(tp, cp, X("NEW"), X(""), X(""), DTYPE_INT, 1);
                }
                tbtclo(tp);
                tp = 0;
            });
            if (tp != 0) catch_tb([&] { tbtclo(tp); });
            EXPECT_EQ(e.code, TERR_GENERAL);
            // C behind stray bytes is not found at all.
            if (e.msg.find("table not found") == std::string::npos) {
                EXPECT_NE(e.msg.find("FITS file `" + path("g.fits") + "' is damaged"), std::string::npos) << e.msg;
            }
            EXPECT_EQ(bytes("g.fits"), c.file);
        }
        // Read as it stands, it still gives what it holds.
        EXPECT_EQ(rows(c.readable), ROWS) << c.label;
    }
}

// The HDUs are where their headers' sizes put them: data whose block starts
// as an extension header does (here a string cell) are data, and the file
// takes every change.
TEST_F(FitsUpdate, DataThatLookLikeAHeaderAreData) {
    make_fits("x.fits", {{{{"S", "80A"}}, {"EXTNAME = 'S'"}, 40}, {{{"N", "1J"}}, {"EXTNAME = 'N'"}, 10}});
    IRAFPointer tp = open("x.fits[S]", TMODE_UPDATE);
    IRAFPointer cp = tbcnum(tp, 1);
    // Row 37 starts the second block of the data.
    tbeptt(tp, cp, 37, X("XTENSION= 'BINTABLE'           / binary table extension"));
    tbtclo(tp);
    ASSERT_TRUE(verified("x.fits"));
    for (const char* name : {"x.fits[S]", "x.fits[N]"}) {
        SCOPED_TRACE(name);
        int n = rows(name);
        tp = open(name, TMODE_UPDATE);
        append_rows(tp, n + 1, 3);
        tbhadi(tp, X("ADDED"), 1);
        tbtclo(tp);
        EXPECT_TRUE(verified("x.fits"));
    }
    EXPECT_EQ(rows("x.fits[S]"), 43);
    EXPECT_EQ(rows("x.fits[N]"), 13);
    tp = open("x.fits[S]");
    EXPECT_EQ(text(tp, 1, 37).substr(0, 20), "XTENSION= 'BINTABLE'");
    tbtclo(tp);
}

}  // namespace
