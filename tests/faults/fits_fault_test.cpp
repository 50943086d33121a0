// Every change of a FITS file broken in turn: run in a child process with a
// file size limit (SIGXFSZ ignored, so each write past it fails, CFITSIO's
// own writes included) at offsets across the whole file, and killed
// (SIGKILL) at instants spread over the change. The file must then hold,
// byte for byte, what it held before the change or what the change makes of
// it; a change reported done must have landed; a later change must work and
// leave no temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "lib/tbtables/fits/tests/fits_fixture.h"
#include "lib/tbtables/tberr.h"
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
};

void PrintTo(const FitsChange& c, std::ostream* os) { *os << c.name; }

class FitsFault : public FitsDir, public ::testing::WithParamInterface<FitsChange> {
protected:
    std::string file() const { return path("f.fits"); }
    void setup() {
        make_fits("f.fits", {{{{"A", "1J"}, {"AD", "1D"}}, {"EXTNAME = 'A'"}, kRows},
                             {{{"B", "1E"}}, {"EXTNAME = 'B'"}, kRows},
                             {{{"C", "1D"}}, {"EXTNAME = 'C'"}, kRows}});
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename());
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
        setup();
        int ws = in_child(size_limit, limit);
        ASSERT_TRUE(WIFEXITED(ws));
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
        setup();
        in_child(no_prepare, 0, at);
        const auto now = bytes("f.fits");
        ASSERT_TRUE(now == before || now == after) << "neither before nor after the change";
        if (now == after) {
            landed++;
            continue;
        }
        // The next run of the change lands and sweeps the killed one's
        // temporary file away.
        int ws = in_child(no_prepare, 0);
        ASSERT_TRUE(WIFEXITED(ws));
        EXPECT_EQ(WEXITSTATUS(ws), 0);
        EXPECT_EQ(bytes("f.fits"), after);
        EXPECT_EQ(names(), std::vector<std::string>{"f.fits"});
    }
    RecordProperty("landed", landed);
}

INSTANTIATE_TEST_SUITE_P(Changes, FitsFault, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<FitsChange>& i) { return std::string(i.param.name); });

}  // namespace
