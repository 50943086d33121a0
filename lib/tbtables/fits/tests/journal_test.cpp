// The rollback journal of changes made in a FITS file itself: a change a
// killed process left is rolled back by the next open, read or update,
// before anything is read; a caller who may not roll it back gets an error
// naming the journal; a reader meeting a live writer's journal waits a
// bounded time, then is refused; a program that exits with a change open
// leaves the file as it was and nothing beside it; a new file has its name
// only once whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_file.h"
#include "lib/tbtables/fits/fits.h"
#include "lib/tbtables/fits/tests/fits_fixture.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

constexpr int ROWS = 500;

class FitsJournal : public FitsDir {
protected:
    void SetUp() override {
        FitsDir::SetUp();
        make_fits("f.fits", {{{{"A", "1J"}}, {"EXTNAME = 'A'"}, ROWS},
                             {{{"B", "1D"}}, {"EXTNAME = 'B'"}, ROWS},
                             {{{"C", "1000A"}}, {"EXTNAME = 'C'"}, 3}});
        before_ = bytes("f.fits");
    }
    int rows(const std::string& name) {
        IRAFPointer tp = open(name);
        int n = tbpsta(tp, TPAR_NROWS);
        tbtclo(tp);
        return n;
    }
    static int in_child(const std::function<void()>& body) {
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            body();
            _exit(0);
        }
        int ws = 0;
        waitpid(pid, &ws, 0);
        return ws;
    }
    // A change in B made in the file itself: a cell and a keyword.
    void change_b() {
        IRAFPointer tp = open("f.fits[B]", TMODE_UPDATE);
        tbeptd(tp, tbcnum(tp, 1), 7, 42.0);
        tbhadi(tp, X("ADDED"), 1);
        tbtclo(tp);
    }
    std::string journal() const { return path("f.fits.tbfj"); }
    bool exists(const std::string& p) const { return std::filesystem::exists(p); }
    // Kills the change of B at its write or sync k, for the first k that
    // leaves its journal and a changed file behind.
    void leave_hot_journal() {
        for (long k = 1; k < 100; k++) {
            write_bytes("f.fits", before_);
            in_child([&] {
                hrt_fault_arm(HRT_FAULT_WRITE | HRT_FAULT_FLUSH, k, HRT_FAULT_KILL);
                change_b();
            });
            if (exists(journal()) && bytes("f.fits") != before_) return;
            std::filesystem::remove(journal());
        }
        FAIL() << "no kill left a journal";
    }
    std::vector<uint8_t> before_;
};

TEST_F(FitsJournal, HotJournalIsRolledBackByTheNextOpen) {
    for (int mode : {TMODE_READ, TMODE_UPDATE}) {
        SCOPED_TRACE(mode == TMODE_READ ? "read-only open" : "update open");
        leave_hot_journal();
        ASSERT_FALSE(HasFatalFailure());
        IRAFPointer tp = open("f.fits[B]", mode);
        EXPECT_EQ(getd(tp, 1, 7), 0.0);
        tbtclo(tp);
        EXPECT_EQ(bytes("f.fits"), before_);
        EXPECT_EQ(names(), std::vector<std::string>{"f.fits"});
    }
    // The change then lands whole.
    change_b();
    IRAFPointer tp = open("f.fits[B]");
    EXPECT_EQ(getd(tp, 1, 7), 42.0);
    tbtclo(tp);
    EXPECT_TRUE(verified("f.fits"));
}

// Kills a change at its last write or sync (the file's sync, after every
// block of it is written): the journal stays beside the changed file, as
// it does when a crash loses the journal's removal after the close. The
// next open finds the file as the journal's completion record says the
// change leaves it and keeps the change; the same journal beside a file
// where any one block of the change is as before (a change cut short) rolls
// the whole change back.
TEST_F(FitsJournal, JournalOfAChangeThatLandedKeepsItOthersRollBack) {
    hrt_fault_arm(HRT_FAULT_WRITE | HRT_FAULT_FLUSH, 0);
    change_b();
    const long calls = hrt_fault_count();
    hrt_fault_disarm();
    const auto after = bytes("f.fits");
    ASSERT_NE(after, before_);
    write_bytes("f.fits", before_);
    in_child([&] {
        hrt_fault_arm(HRT_FAULT_WRITE | HRT_FAULT_FLUSH, calls, HRT_FAULT_KILL);
        change_b();
    });
    ASSERT_TRUE(exists(journal()));
    ASSERT_EQ(bytes("f.fits"), after);
    const auto left = bytes("f.fits.tbfj");

    // The blocks the change wrote, each put back as it was in turn.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {{"every block as the change left it", after}};
    for (size_t at = 0; at < after.size(); at += 2880) {
        if (std::equal(after.begin() + at, after.begin() + at + 2880, before_.begin() + at)) continue;
        auto torn = after;
        std::copy(before_.begin() + at, before_.begin() + at + 2880, torn.begin() + at);
        cases.push_back({"block at " + std::to_string(at) + " as before", torn});
    }
    ASSERT_EQ(cases.size(), 3u);  // the header and the data block of B
    for (const auto& [label, file] : cases) {
        SCOPED_TRACE(label);
        write_bytes("f.fits", file);
        write_bytes("f.fits.tbfj", left);
        const bool whole = file == after;
        for (int mode : {TMODE_READ, TMODE_UPDATE}) {
            IRAFPointer tp = open("f.fits[B]", mode);
            EXPECT_EQ(getd(tp, 1, 7), whole ? 42.0 : 0.0);
            tbtclo(tp);
            EXPECT_EQ(bytes("f.fits"), whole ? after : before_);
            EXPECT_EQ(names(), std::vector<std::string>{"f.fits"});
        }
    }
    EXPECT_TRUE(verified("f.fits"));
}

// Small changes made in the file itself (rows in a data unit's padding, a
// cell and a keyword, rows past the old end of the last extension), killed
// at each of their writes and syncs in turn. Before any rollback astropy
// reads the file as the tables before or after the change (or, bytes past
// the old end not yet counted, as before once cut to the old size); after
// the next open the file is, byte for byte, as before or after.
TEST_F(FitsJournal, SmallChangeKilledAtEachStepReadsBeforeOrAfter) {
    auto rows_into = [&](const char* ext, int count) {
        return [&, ext, count] {
            IRAFPointer tp = open(std::string("f.fits[") + ext + "]", TMODE_UPDATE);
            IRAFPointer cp = tbcnum(tp, 1);
            int n = tbpsta(tp, TPAR_NROWS);
            for (int r = n + 1; r <= n + count; r++) {
                if (ext[0] == 'C')
                    tbeptt(tp, cp, r, X("appended"));
                else
                    tbeptd(tp, cp, r, r * 0.5);
            }
            tbtclo(tp);
        };
    };
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a row in the padding of the first extension", rows_into("A", 1)},
        {"a row in the padding of a middle extension", rows_into("B", 1)},
        {"a row in the padding of the last extension", rows_into("C", 1)},
        {"a cell and a keyword", [&] { change_b(); }},
        {"rows past the old end of the last extension", rows_into("C", 4)},
    };
    const int ops = HRT_FAULT_WRITE | HRT_FAULT_FLUSH;
    for (const auto& [label, change] : changes) {
        SCOPED_TRACE(label);
        write_bytes("f.fits", before_);
        hrt_fault_arm(ops, 0);
        change();
        const long calls = hrt_fault_count();
        hrt_fault_disarm();
        const auto after = bytes("f.fits");
        ASSERT_NE(after, before_);
        ASSERT_EQ(names(), std::vector<std::string>{"f.fits"});
        std::vector<std::string> files{path("before.fits"), path("after.fits")};
        std::vector<bool> cut;
        write_bytes("before.fits", before_);
        write_bytes("after.fits", after);
        std::vector<std::string> points;
        for (long k = 1; k <= calls; k++)
            for (int action : {HRT_FAULT_KILL, HRT_FAULT_TEAR}) {
                const std::string point = (action == HRT_FAULT_KILL ? "killed before call " : "killed within call ") +
                                          std::to_string(k) + " of " + std::to_string(calls);
                SCOPED_TRACE(point);
                points.push_back(point);
                write_bytes("f.fits", before_);
                in_child([&] {
                    hrt_fault_arm(ops, k, action);
                    change();
                });
                auto left = bytes("f.fits");
                std::string kept = "k" + std::to_string(points.size()) + ".fits";
                write_bytes(kept, left);
                files.push_back(path(kept));
                cut.push_back(left.size() > before_.size());
                if (cut.back()) {
                    left.resize(before_.size());
                    write_bytes(kept + ".cut", left);
                    files.push_back(path(kept + ".cut"));
                }
                IRAFPointer tp = open("f.fits[1]");
                tbtclo(tp);
                const auto now = bytes("f.fits");
                EXPECT_TRUE(now == before_ || now == after) << "neither before nor after the change";
                EXPECT_FALSE(exists(journal()));
            }
        std::vector<std::string> view = FitsDir::astropy_view(files);
        for (const auto& f : files) std::filesystem::remove(f);
        if (view.empty()) continue;  // no astropy here
        ASSERT_EQ(view.size(), files.size());
        ASSERT_EQ(view[0].find("ERROR"), std::string::npos) << view[0];
        size_t i = 2;
        for (size_t k = 0; k < cut.size(); k++) {
            const std::string v = view[i++];
            const std::string c = cut[k] ? view[i++] : "";
            EXPECT_TRUE(v == view[0] || v == view[1] || (cut[k] && c == view[0]))
                << points[k] << ", astropy reads " << v << " (cut to the old size: " << c << ")\nbefore: " << view[0]
                << "\nafter: " << view[1];
        }
    }
}

// The syncs of the file and of the journal one change makes (the file
// layer's hook counts them): a change within the old size syncs the journal
// and then the file once, data and headers together; one that grows the
// file syncs the new bytes before the header counting them. (The directory
// is synced besides, once, when the journal is made.)
TEST_F(FitsJournal, SyncsOfASmallChange) {
    auto put_rows = [&](const char* ext, int count) {
        IRAFPointer tp = open(std::string("f.fits[") + ext + "]", TMODE_UPDATE);
        IRAFPointer cp = tbcnum(tp, 1);
        int n = tbpsta(tp, TPAR_NROWS);
        for (int r = n + 1; r <= n + count; r++) tbeptt(tp, cp, r, X("appended"));
        tbtclo(tp);
    };
    const struct {
        const char* label;
        std::function<void()> change;
        long syncs;
    } cases[] = {
        {"a cell", [&] {
             IRAFPointer tp = open("f.fits[B]", TMODE_UPDATE);
             tbeptd(tp, tbcnum(tp, 1), 7, 42.0);
             tbtclo(tp);
         }, 2},
        {"a keyword", [&] {
             IRAFPointer tp = open("f.fits[B]", TMODE_UPDATE);
             tbhadi(tp, X("ADDED"), 1);
             tbtclo(tp);
         }, 2},
        {"a cell and a keyword", [&] { change_b(); }, 2},
        {"a row in the padding of the last extension", [&] { put_rows("C", 1); }, 2},
        {"rows past the old end of the last extension", [&] { put_rows("C", 4); }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_bytes("f.fits", before_);
        hrt_fault_arm(HRT_FAULT_FLUSH, 0);
        c.change();
        const long syncs = hrt_fault_count();
        hrt_fault_disarm();
        EXPECT_EQ(syncs, c.syncs);
        EXPECT_NE(bytes("f.fits"), before_);
        EXPECT_EQ(names(), std::vector<std::string>{"f.fits"});
        EXPECT_TRUE(verified("f.fits"));
    }
}

// A caller who may not write the file (another user, in a child) cannot
// roll the journal back: a clear error names it, and nothing changes.
TEST_F(FitsJournal, JournalOnAFileTheCallerCannotWrite) {
    leave_hot_journal();
    ASSERT_FALSE(HasFatalFailure());
    const auto hot = bytes("f.fits");
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(path("f.fits").c_str(), 0644), 0);
    for (int mode : {TMODE_READ, TMODE_UPDATE}) {
        int ws = in_child([&] {
            if (geteuid() == 0) {
                if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            } else {
                chmod(path("f.fits").c_str(), 0444);
            }
            IRAFPointer tp = 0;
            Caught e = catch_tb([&] { tp = open("f.fits[B]", mode); });
            if (tp != 0) _exit(4);
            bool names_journal = e.msg.find(journal()) != std::string::npos;
            _exit(e.code != 0 && names_journal ? 3 : 5);
        });
        ASSERT_TRUE(WIFEXITED(ws));
        EXPECT_EQ(WEXITSTATUS(ws), 3) << (mode == TMODE_READ ? "read" : "update");
        chmod(path("f.fits").c_str(), 0644);
        EXPECT_EQ(bytes("f.fits"), hot);
        EXPECT_TRUE(exists(journal()));
    }
    EXPECT_EQ(rows("f.fits[B]"), ROWS);  // this caller may
    EXPECT_EQ(bytes("f.fits"), before_);
}

// A reader meeting the journal of a writer still at work waits a bounded
// time, then is refused; once the writer is gone it rolls back.
TEST_F(FitsJournal, ReaderDuringAChangeWaitsThenIsRefused) {
    leave_hot_journal();
    ASSERT_FALSE(HasFatalFailure());
    const auto hot = bytes("f.fits");
    int lock = tbf_lock(path("f.fits"), true);  // a writer at work
    int ws = in_child([&] {
        IRAFPointer tp = 0;
        Caught e = catch_tb([&] { tp = open("f.fits[B]"); });
        _exit(tp == 0 && e.msg.find("is being changed by another writer") != std::string::npos ? 3 : 4);
    });
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 3);
    EXPECT_EQ(bytes("f.fits"), hot);
    tbf_unlock(lock);
    EXPECT_EQ(rows("f.fits[B]"), ROWS);
    EXPECT_EQ(bytes("f.fits"), before_);
}

// A reader open while a change lands in the file never puts a value from
// after the change beside one read before it: reads after the landing
// either give the file as the reader opened it or fail, saying why. A
// reader opened after the change sees all of it.
TEST_F(FitsJournal, ReaderOpenWhileAChangeLandsSeesBeforeOrFails) {
    // The last row far from the first: no read-ahead holds both.
    constexpr int MANY = 20000;
    make_fits("g.fits", {{{{"D", "1D"}}, {"EXTNAME = 'VALUES'"}, MANY}, {{{"E", "1000A"}}, {"EXTNAME = 'NAMES'"}, 3}});
    const auto original = bytes("g.fits");
    struct Case {
        const char* what;
        std::function<void()> change;
        double last_after;
    };
    const std::vector<Case> cases = {
        {"cells at both ends of the data",
         [&] {
             IRAFPointer tp = open("g.fits[VALUES]", TMODE_UPDATE);
             tbeptd(tp, tbcnum(tp, 1), 1, 42.0);
             tbeptd(tp, tbcnum(tp, 1), MANY, 42.0);
             tbtclo(tp);
         },
         42.0},
        {"a flush, then more",
         [&] {
             IRAFPointer tp = open("g.fits[VALUES]", TMODE_UPDATE);
             tbeptd(tp, tbcnum(tp, 1), MANY, 42.0);
             tbtflu(tp);
             tbeptd(tp, tbcnum(tp, 1), 1, 42.0);
             tbtclo(tp);
         },
         42.0},
        {"a row appended to another extension",
         [&] {
             IRAFPointer tp = open("g.fits[NAMES]", TMODE_UPDATE);
             tbeptt(tp, tbcnum(tp, 1), 4, X("new"));
             tbtclo(tp);
         },
         0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes("g.fits", original);
        IRAFPointer reader = open("g.fits[VALUES]");
        EXPECT_EQ(getd(reader, 1, 1), 0.0);  // its first data block is read
        c.change();
        double last = -1;
        Caught e = catch_tb([&] { last = getd(reader, 1, MANY); });
        if (e.code == 0) {
            EXPECT_EQ(last, 0.0) << "a value from after the change beside one from before";
        } else {
            EXPECT_NE(e.msg.find("was changed by another writer while it was read"), std::string::npos) << e.msg;
            // It stays failed: CFITSIO may hold a block from after.
            EXPECT_NE(catch_tb([&] { getd(reader, 1, MANY); }).code, 0);
        }
        tbtclo(reader);
        IRAFPointer again = open("g.fits[VALUES]");
        EXPECT_EQ(getd(again, 1, MANY), c.last_after);
        tbtclo(again);
        EXPECT_TRUE(verified("g.fits"));
    }
}

// A program that ends with a change open, by exit or an error exit: the
// file is as it was and nothing is left beside it, whether the change was
// in the file (rows past what is held in memory), on a copy (a column
// added), or a new file.
TEST_F(FitsJournal, ExitWithAChangeOpenLeavesTheFileAsItWas) {
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"rows in the file",
         [&] {
             IRAFPointer tp = open("f.fits[C]", TMODE_UPDATE);
             IRAFPointer cp = tbcnum(tp, 1);
             std::string wide(999, 'w');
             for (int r = 4; r <= 16000; r++) tbeptt(tp, cp, r, X(wide.c_str()));
         }},
        {"a column on a copy",
         [&] {
             IRAFPointer tp = open("f.fits[A]", TMODE_UPDATE);
             IRAFPointer cp = 0;
             tbcdef1(tp, cp, X("NEW"), X(""), X(""), DTYPE_DOUBLE, 1);
             tbeptd(tp, cp, 1, 1.0);
         }},
        {"a new file",
         [&] {
             IRAFPointer tp = tbtopn(X(path("n.fits").c_str()), TMODE_NEW, 0);
             IRAFPointer cp = 0;
             tbcdef1(tp, cp, X("N"), X(""), X(""), DTYPE_INT, 1);
             tbtcre(tp);
             tbepti(tp, cp, 1, 1);
         }},
    };
    for (const auto& [label, change] : changes) {
        for (int code : {0, 1}) {
            SCOPED_TRACE(std::string(label) + (code == 0 ? ", exit 0" : ", exit 1"));
            int ws = in_child([&] {
                change();
                std::exit(code);
            });
            // (The exit status is not looked at: a leak checker reports the
            // table left open.)
            ASSERT_TRUE(WIFEXITED(ws));
            EXPECT_EQ(bytes("f.fits"), before_);
            EXPECT_EQ(names(), std::vector<std::string>{"f.fits"});
        }
    }
}

// Killed at any write while a new file is made: its name appears only
// with the whole file behind it.
TEST_F(FitsJournal, NewFileHasItsNameOnlyWhenWhole) {
    auto make = [&] {
        IRAFPointer tp = tbtopn(X(path("n.fits").c_str()), TMODE_NEW, 0);
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X("N"), X(""), X(""), DTYPE_INT, 1);
        tbtcre(tp);
        for (int r = 1; r <= 2000; r++) tbepti(tp, cp, r, r);
        tbtclo(tp);
    };
    hrt_fault_arm(HRT_FAULT_WRITE | HRT_FAULT_FLUSH | HRT_FAULT_RENAME, 0);
    make();
    const long calls = hrt_fault_count();
    hrt_fault_disarm();
    const auto whole = bytes("n.fits");
    std::filesystem::remove(path("n.fits"));
    for (long k = 1; k <= calls; k++) {
        SCOPED_TRACE("killed at call " + std::to_string(k));
        in_child([&] {
            hrt_fault_arm(HRT_FAULT_WRITE | HRT_FAULT_FLUSH | HRT_FAULT_RENAME, k, HRT_FAULT_KILL);
            make();
        });
        if (exists(path("n.fits"))) {
            EXPECT_EQ(bytes("n.fits"), whole);
            std::filesystem::remove(path("n.fits"));
        }
    }
    make();  // and clears what the killed ones left
    EXPECT_EQ(bytes("n.fits"), whole);
    auto n = names();
    std::sort(n.begin(), n.end());
    EXPECT_EQ(n, (std::vector<std::string>{"f.fits", "n.fits"}));
}

// A table copied into the file as a new extension, with each write and
// sync failing once in turn: a copy that reports failure leaves the file
// as it was, however its own clean-up closes the new table.
TEST_F(FitsJournal, FailedCopyIntoTheFileLeavesItAsItWas) {
    make_fits("in.fits", {{{{"X", "1J"}, {"Y", "20A"}}, {"EXTNAME = 'X'"}, 3000}});
    auto copy = [&] { tbtcpy(X(path("in.fits[1]").c_str()), X(path("f.fits[D]").c_str())); };
    hrt_fault_arm(HRT_FAULT_WRITE | HRT_FAULT_FLUSH | HRT_FAULT_RENAME, 0);
    copy();
    const long calls = hrt_fault_count();
    hrt_fault_disarm();
    const auto after = bytes("f.fits");
    ASSERT_NE(after, before_);
    for (long k = 1; k <= calls; k++) {
        SCOPED_TRACE("call " + std::to_string(k) + " of " + std::to_string(calls) + " failing");
        write_bytes("f.fits", before_);
        hrt_fault_arm(HRT_FAULT_WRITE | HRT_FAULT_FLUSH | HRT_FAULT_RENAME, k, HRT_FAULT_FAIL, EIO);
        Caught e = catch_tb(copy);
        hrt_fault_disarm();
        EXPECT_EQ(bytes("f.fits"), e.code != 0 ? before_ : after) << e.msg;
        auto n = names();
        std::sort(n.begin(), n.end());
        EXPECT_EQ(n, (std::vector<std::string>{"f.fits", "in.fits"}));
    }
}

}  // namespace
