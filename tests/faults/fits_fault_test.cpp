// Every change of a FITS file broken in turn: run in a child process with a
// file size limit (SIGXFSZ ignored, so each write past it fails, CFITSIO's
// own writes included) at offsets across the whole file, killed (SIGKILL)
// at instants spread over the change, and with each of its writes and syncs
// failing once or killing it in turn (the file layer's fault hook). Once the
// next open through the library has rolled back what a kill left, the file
// must hold, byte for byte, what it held before the change or what the
// change makes of it; a change reported done must have landed, a failed one
// must have left every cell as it was; nothing may be left beside the file.
// Before that rollback, astropy (a reader of its own) must read the file as
// the tables before or after the change, or (bytes appended at the end
// while the change was landing, before the header counting them) as the
// tables before the change once cut to the old size.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_file.h"
#include "lib/tbtables/fits/tests/fits_fixture.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

constexpr long kRows = 6000;  // rows of each extension of the file changed
constexpr int kMore = 6000;   // rows a change adds
constexpr int kKills = 40;    // kill instants per change
constexpr long kStep = 1999;  // bytes between two file size limits

void put_rows(IRAFPointer tp, int from, int count) {
    IRAFPointer cp = tbcnum(tp, 1);
    for (int r = from; r < from + count; r++) tbeptd(tp, cp, r, r * 0.5);
}

// Runs body on the table, then closes it whatever body met, as a program
// does before it reports an error; the first error is raised again.
template <class F>
void on_table(IRAFPointer tp, F body) {
    Caught e = catch_tb([&] { body(tp); });
    Caught c = catch_tb([&] { tbtclo(tp); });
    if (e.code == 0) e = c;
    if (e.code != 0) tb_error(e.code, e.msg.c_str());
}

IRAFPointer create(const std::string& name) {
    IRAFPointer tp = tbtopn(X(name.c_str()), TMODE_NEW, 0);
    IRAFPointer cp = 0;
    tbcdef1(tp, cp, X("N"), X(""), X(""), DTYPE_DOUBLE, 1);
    tbtcre(tp);
    return tp;
}

// One change of the file f.fits (extensions A, B and C) in dir.
struct FitsChange {
    const char* name;
    void (*run)(const std::string& f);
};

const FitsChange kChanges[] = {
    {"rows_appended_to_a_middle_extension",
     [](const std::string& f) {
         on_table(tbtopn(X((f + "[A]").c_str()), TMODE_UPDATE, 0),
                  [](IRAFPointer tp) { put_rows(tp, kRows + 1, kMore); });
     }},
    {"rows_appended_to_the_last_extension",
     [](const std::string& f) {
         on_table(tbtopn(X((f + "[C]").c_str()), TMODE_UPDATE, 0),
                  [](IRAFPointer tp) { put_rows(tp, kRows + 1, kMore); });
     }},
    {"column_added",
     [](const std::string& f) {
         on_table(tbtopn(X((f + "[A]").c_str()), TMODE_UPDATE, 0), [](IRAFPointer tp) {
             IRAFPointer cp = 0;
             tbcdef1(tp, cp, X("NEW"), X(""), X(""), DTYPE_DOUBLE, 2);
         });
     }},
    {"header_grown",
     [](const std::string& f) {
         on_table(tbtopn(X((f + "[B]").c_str()), TMODE_UPDATE, 0), [](IRAFPointer tp) {
             for (int i = 1; i <= 200; i++) tbhadi(tp, X(("P" + std::to_string(i)).c_str()), i);
         });
     }},
    {"new_extension",
     [](const std::string& f) {
         on_table(create(f + "[D]"), [](IRAFPointer tp) { put_rows(tp, 1, kMore); });
     }},
    {"extension_replaced",
     [](const std::string& f) {
         on_table(create(f + "[B,overwrite]"), [](IRAFPointer tp) { put_rows(tp, 1, kMore); });
     }},
    {"extension_deleted", [](const std::string& f) { tbtdel(X((f + "[B]").c_str())); }},
    {"cells_changed",
     [](const std::string& f) {
         on_table(tbtopn(X((f + "[B]").c_str()), TMODE_UPDATE, 0), [](IRAFPointer tp) {
             IRAFPointer cp = tbcnum(tp, 1);
             for (int r = 1; r <= kRows; r += 997) tbeptd(tp, cp, r, -r);
         });
     }},
    {"keyword_added",
     [](const std::string& f) {
         on_table(tbtopn(X((f + "[B]").c_str()), TMODE_UPDATE, 0),
                  [](IRAFPointer tp) { tbhadi(tp, X("ADDED"), 7); });
     }},
};

// What a reader of this library sees in the file: every extension's
// columns and every cell as text. Opening it rolls back what a killed
// change left.
std::string library_view(const std::string& f) {
    std::string out;
    for (int n = 1;; n++) {
        IRAFPointer tp = 0;
        Caught e = catch_tb([&] { tp = tbtopn(X((f + "[" + std::to_string(n) + "]").c_str()), TMODE_READ, 0); });
        if (e.code != 0) {
            if (tp != 0) catch_tb([&] { tbtclo(tp); });
            if (n == 1) out += "ERROR " + e.msg;
            break;
        }
        int rows = tbpsta(tp, TPAR_NROWS), cols = tbpsta(tp, TPAR_NCOLS);
        out += "[" + std::to_string(n) + "] " + std::to_string(rows) + " rows, " +
               std::to_string(tbpsta(tp, TPAR_NPARAMS)) + " keywords\n";
        for (int c = 1; c <= cols; c++) {
            IRAFPointer cp = tbcnum(tp, c);
            for (int r = 1; r <= rows; r++) {
                XCHAR buf[64];
                tbegtt(tp, cp, r, buf, 63);
                out += tbstrto8(buf) + " ";
            }
            out += "\n";
        }
        tbtclo(tp);
    }
    return out;
}

void PrintTo(const FitsChange& c, std::ostream* os) { *os << c.name; }

class FitsFault : public FitsDir, public ::testing::WithParamInterface<FitsChange> {
protected:
    std::string file() const { return path("f.fits"); }
    void setup() {
        make_fits("f.fits", {{{{"A", "1J"}, {"AD", "1D"}}, {"EXTNAME = 'A'"}, kRows},
                             {{{"B", "1E"}}, {"EXTNAME = 'B'"}, kRows},
                             {{{"C", "1D"}}, {"EXTNAME = 'C'"}, kRows}});
    }
    // The file's bytes read whole: these tests read the file after every
    // fault point, and a byte at a time costs most of their run under the
    // sanitizers.
    std::vector<uint8_t> bytes(const std::string& name) const {
        std::vector<uint8_t> out;
        FILE* f = std::fopen(path(name).c_str(), "rb");
        if (f == nullptr) return out;
        uint8_t buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
        return out;
    }
    // The file as setup() makes it, put back before each fault point.
    void restore(const std::vector<uint8_t>& before) {
        std::filesystem::remove(file());
        FILE* f = std::fopen(file().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(before.data(), 1, before.size(), f), before.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
    // Any open through the library first rolls back what a killed change
    // left; the bytes are compared after it.
    void roll_back() {
        catch_tb([&] {
            IRAFPointer tp = tbtopn(X((file() + "[1]").c_str()), TMODE_READ, 0);
            tbtclo(tp);
        });
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename());
        return out;
    }
    // The names a kill may leave: a process killed in the instant between
    // taking its temporary's mark off and the rename (or between the
    // exchange of names and the removal of the old file) leaves a file that
    // no sweep can prove was made here, so it stays, as shared directories
    // require. Such an unmarked leftover is not counted; a marked one is.
    std::vector<std::string> names_after_kill() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            const std::string n = e.path().filename();
            if (n.rfind("tbf", 0) == 0 &&
                ::getxattr(e.path().c_str(), "user.hrt_replace_temp", nullptr, 0) < 0 && errno == ENODATA)
                continue;
            out.push_back(n);
        }
        return out;
    }
    // Runs the change in a child process: after `prepare`, exits 0 when
    // every call succeeded and 3 when one reported an error. Killed after
    // kill_after_ns nanoseconds when that is not negative.
    int in_child(void (*prepare)(long), long arg, long kill_after_ns = -1) {
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            prepare(arg);
            Caught e = catch_tb([&] { GetParam().run(file()); });
            _exit(e.code != 0 ? 3 : 0);
        }
        if (kill_after_ns >= 0) {
            timespec t{kill_after_ns / 1000000000L, kill_after_ns % 1000000000L};
            nanosleep(&t, nullptr);
            kill(pid, SIGKILL);
        }
        int ws = 0;
        waitpid(pid, &ws, 0);
        return ws;
    }
    static void no_prepare(long) {}
    // The next writer clears a killed change's copy away.
    void clear_beside() {
        catch_tb([&] {
            IRAFPointer tp = tbtopn(X((file() + "[1]").c_str()), TMODE_UPDATE, 0);
            tbtclo(tp);
        });
    }
    static constexpr int kFaultOps = HRT_FAULT_WRITE | HRT_FAULT_FLUSH | HRT_FAULT_RENAME;
    static inline int fault_action = HRT_FAULT_FAIL;
    static void fault_at(long k) { hrt_fault_arm(kFaultOps, k, fault_action, EIO); }
    // Keeps the file as a kill left it, before any rollback, for astropy.
    void keep_state(const std::vector<uint8_t>& before) {
        auto now = bytes("f.fits");
        if (now == before) return;
        if (states_.empty()) {
            char tmpl[] = "/tmp/tbfstatesXXXXXX";
            states_ = mkdtemp(tmpl);
        }
        std::string name = states_ + "/s" + std::to_string(kept_.size()) + ".fits";
        std::filesystem::copy_file(file(), name);
        // Bytes past the old end: the file cut there must read as before.
        std::string cut;
        if (now.size() > before.size()) {
            cut = name + ".cut";
            std::filesystem::copy_file(file(), cut);
            std::filesystem::resize_file(cut, before.size());
        }
        kept_.push_back({name, cut});
    }
    // astropy reads every kept state as the tables before or after the
    // change, or (appended bytes only) the old file followed by bytes.
    void check_states(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
        if (kept_.empty()) return;
        write_bytes("before.fits", before);
        write_bytes("after.fits", after);
        std::vector<std::string> files{path("before.fits"), path("after.fits")};
        for (const auto& k : kept_) files.push_back(k.name);
        for (const auto& k : kept_)
            if (!k.cut.empty()) files.push_back(k.cut);
        std::vector<std::string> view = astropy_view(files);
        std::filesystem::remove(path("before.fits"));
        std::filesystem::remove(path("after.fits"));
        std::filesystem::remove_all(states_);
        if (view.empty()) return;  // no astropy here
        ASSERT_EQ(view.size(), files.size());
        ASSERT_EQ(view[0].find("ERROR"), std::string::npos) << view[0];
        ASSERT_EQ(view[1].find("ERROR"), std::string::npos) << view[1];
        size_t next_cut = 2 + kept_.size();
        for (size_t i = 0; i < kept_.size(); i++) {
            const std::string& v = view[i + 2];
            const std::string cut = kept_[i].cut.empty() ? "" : view[next_cut++];
            bool ok = v == view[0] || v == view[1] || (v.rfind("ERROR", 0) == 0 && cut == view[0]);
            EXPECT_TRUE(ok) << "astropy reads a killed change's file as " << v << "\nbefore: " << view[0]
                            << "\nafter: " << view[1];
        }
    }
    struct Kept {
        std::string name;  // the file as the kill left it
        std::string cut;   // the same cut to the old size; empty when not longer
    };
    std::string states_;
    std::vector<Kept> kept_;
    static void size_limit(long bytes) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit r{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        setrlimit(RLIMIT_FSIZE, &r);
    }
    // The bytes before and after the change, and how long it takes.
    void before_and_after(std::vector<uint8_t>& before, std::vector<uint8_t>& after, long& ns) {
        setup();
        before = bytes("f.fits");
        timespec t0{}, t1{};
        clock_gettime(CLOCK_MONOTONIC, &t0);
        int ws = in_child(no_prepare, 0);
        clock_gettime(CLOCK_MONOTONIC, &t1);
        ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
        after = bytes("f.fits");
        ASSERT_NE(after, before);
        ASSERT_EQ(names(), std::vector<std::string>{"f.fits"});
        EXPECT_TRUE(verified("f.fits"));
        ns = (t1.tv_sec - t0.tv_sec) * 1000000000L + (t1.tv_nsec - t0.tv_nsec);
    }
};

TEST_P(FitsFault, WriteErrorAtEveryOffsetLosesNothing) {
    std::vector<uint8_t> before, after;
    long ns = 0;
    before_and_after(before, after, ns);
    ASSERT_FALSE(HasFatalFailure());
    const long most = static_cast<long>(std::max(before.size(), after.size())) + 2880;
    for (long limit = 0; limit <= most; limit += kStep) {
        SCOPED_TRACE("file size limit " + std::to_string(limit));
        restore(before);
        ASSERT_FALSE(HasFatalFailure());
        int ws = in_child(size_limit, limit);
        ASSERT_TRUE(WIFEXITED(ws));
        // A limit below the file's size may keep the change from rolling
        // itself back: the next open does.
        roll_back();
        const auto now = bytes("f.fits");
        if (WEXITSTATUS(ws) == 0)
            EXPECT_EQ(now, after) << "reported done, not landed";
        else
            EXPECT_TRUE(now == before || now == after) << "neither before nor after the change";
        EXPECT_EQ(names(), std::vector<std::string>{"f.fits"});
    }
}

TEST_P(FitsFault, KillAtAnyInstantLosesNothing) {
    std::vector<uint8_t> before, after;
    long ns = 0;
    before_and_after(before, after, ns);
    ASSERT_FALSE(HasFatalFailure());
    int landed = 0;
    for (int k = 0; k < kKills; k++) {
        const long at = ns * k / (kKills - 1);
        SCOPED_TRACE("killed after " + std::to_string(at) + " ns");
        restore(before);
        ASSERT_FALSE(HasFatalFailure());
        in_child(no_prepare, 0, at);
        keep_state(before);
        roll_back();
        const auto now = bytes("f.fits");
        ASSERT_TRUE(now == before || now == after) << "neither before nor after the change";
        clear_beside();
        EXPECT_EQ(names_after_kill(), std::vector<std::string>{"f.fits"});
        if (now == after) {
            landed++;
            continue;
        }
        // The next run of the change lands.
        int ws = in_child(no_prepare, 0);
        ASSERT_TRUE(WIFEXITED(ws));
        EXPECT_EQ(WEXITSTATUS(ws), 0);
        EXPECT_EQ(bytes("f.fits"), after);
        EXPECT_EQ(names_after_kill(), std::vector<std::string>{"f.fits"});
    }
    RecordProperty("landed", landed);
    check_states(before, after);
}

// Each write and sync of the change fails once (EIO), or kills the change,
// in turn. A failed change leaves every byte as it was and says so.
TEST_P(FitsFault, EveryWriteFailingOrKilledInTurnLosesNothing) {
    std::vector<uint8_t> before, after;
    long ns = 0;
    before_and_after(before, after, ns);
    ASSERT_FALSE(HasFatalFailure());
    // The library reads both; each fault point then leaves one of them,
    // byte for byte.
    write_bytes("f.fits", after);
    const std::string after_view = library_view(file());
    setup();
    const std::string before_view = library_view(file());
    ASSERT_EQ(before_view.find("ERROR"), std::string::npos) << before_view;
    ASSERT_EQ(after_view.find("ERROR"), std::string::npos) << after_view;
    ASSERT_NE(before_view, after_view);
    hrt_fault_arm(kFaultOps, 0);
    catch_tb([&] { GetParam().run(file()); });
    const long calls = hrt_fault_count();
    hrt_fault_disarm();
    ASSERT_GT(calls, 0);
    for (int action : {HRT_FAULT_FAIL, HRT_FAULT_KILL}) {
        for (long k = 1; k <= calls; k++) {
            SCOPED_TRACE((action == HRT_FAULT_FAIL ? "failing " : "killed at ") + std::string("call ") +
                         std::to_string(k) + " of " + std::to_string(calls));
            restore(before);
            ASSERT_FALSE(HasFatalFailure());
            fault_action = action;
            int ws = in_child(fault_at, k);
            if (action == HRT_FAULT_KILL) keep_state(before);
            roll_back();
            const auto rolled = bytes("f.fits");
            if (action == HRT_FAULT_FAIL) {
                ASSERT_TRUE(WIFEXITED(ws));
                if (WEXITSTATUS(ws) == 0)
                    EXPECT_EQ(rolled, after) << "reported done, not landed";
                else
                    EXPECT_EQ(rolled, before) << "a failed change reached the file";
            } else {
                EXPECT_TRUE(rolled == before || rolled == after) << "neither before nor after the change";
                clear_beside();
            }
            const auto now = bytes("f.fits");
            EXPECT_TRUE(now == before || now == after);
            EXPECT_EQ(names(), std::vector<std::string>{"f.fits"});
        }
    }
    check_states(before, after);
}

INSTANTIATE_TEST_SUITE_P(Changes, FitsFault, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<FitsChange>& i) { return std::string(i.param.name); });

}  // namespace
