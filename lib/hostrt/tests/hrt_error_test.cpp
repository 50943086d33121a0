/*
 * Checks how errors are raised, caught by levels and reported when no level catches them.
 * hrt_iferr runs a body as one level and returns true if an error was raised or left pending in
 * it; the code and message are then read from the caller's record or through hrt_errget. Levels
 * nest, and the tests cover errors raised during cleanup, during unwinding and while another error
 * is pending. Cases that may end the process run in a child, whose exit status and standard error
 * are compared.
 */
#include "lib/hostrt/hrt_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/hostrt/tests/hrt_child.h"

namespace {

std::string errmsg()
{
    char buf[HRT_ERRMSG_MAX + 1];
    hrt_errget(buf, HRT_ERRMSG_MAX);
    return buf;
}

// Serves as a marker: its line shows up in a child's standard error only if the process ended
// through exit, which runs exit handlers, and not through _exit.
void print_at_exit()
{
    std::fputs("exit handler ran\n", stderr);
}

}  // namespace

TEST(HostError, LevelCatchesCodeAndMessage)
{
    const bool failed = hrt_iferr([] { hrt_error(32, "tbtflu:  table is not open"); });
    EXPECT_TRUE(failed);
    char buf[64];
    EXPECT_EQ(hrt_errget(buf, 63), 32);
    EXPECT_STREQ(buf, "tbtflu:  table is not open");
    // Closing the level clears the pending state and the depth, yet the code and message can still
    // be read afterwards.
    EXPECT_EQ(hrt_xercom().pending, 0);
    EXPECT_EQ(hrt_xercom().depth, 0);
}

TEST(HostError, LevelWithoutErrorReportsNothing)
{
    int ran = 0;
    EXPECT_FALSE(hrt_iferr([&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    // A level that closes without an error leaves the code at 0.
    EXPECT_EQ(hrt_xercom().code, 0);
}

TEST(HostError, CodeZeroStaysZeroForTheBindingToReport)
{
    // The return value tells of the failure, so an error with code 0 is caught like any other.
    EXPECT_TRUE(hrt_iferr([] { hrt_error(0, "no code"); }));
    char buf[16];
    EXPECT_EQ(hrt_errget(buf, 15), 0);
}

TEST(HostError, FormattedMessageAndLongMessageCut)
{
    EXPECT_TRUE(hrt_iferr([] { hrt_errorf(1, "tbpset:  %d is not a valid table type", 15); }));
    EXPECT_EQ(errmsg(), "tbpset:  15 is not a valid table type");
    const std::string longmsg(2000, 'x');
    EXPECT_TRUE(hrt_iferr([&] { hrt_error(1, longmsg.c_str()); }));
    // The 2000 characters are cut to HRT_ERRMSG_MAX; the buffer in errmsg has one more element for
    // the terminator.
    EXPECT_EQ(errmsg().size(), static_cast<size_t>(HRT_ERRMSG_MAX));
}

TEST(HostError, InnerLevelCatchesAndOuterGoesOn)
{
    int after = 0;
    const bool outer = hrt_iferr([&] {
        EXPECT_TRUE(hrt_iferr([] { hrt_error(5, "inner"); }));
        // The inner level has closed and the outer one is still open, hence 1.
        EXPECT_EQ(hrt_xercom().depth, 1);
        ++after;
    });
    EXPECT_FALSE(outer);
    EXPECT_EQ(after, 1);
}

TEST(HostError, KeptErrorIsRaisedAgainAfterCleanupThatFailsToo)
{
    hrt_errrec outer_caught{};
    const bool failed = hrt_iferr(
        [] {
            hrt_errrec caught{};
            if (hrt_iferr([] { hrt_error(83, "table data file is empty"); }, &caught)) {
                // Cleanup raises and catches an error of its own.
                hrt_iferr([] { hrt_error(706, "close failed"); });
                // Raised from the saved copy, since the cleanup above has meanwhile raised code
                // 706; the outer level must still see 83.
                hrt_error(caught);
            }
        },
        &outer_caught);
    EXPECT_TRUE(failed);
    EXPECT_EQ(outer_caught.code, 83);
    EXPECT_STREQ(outer_caught.message, "table data file is empty");
}

TEST(HostError, CppExceptionsInsideALevelBecomeErrors)
{
    hrt_errrec e{};
    EXPECT_TRUE(hrt_iferr([] { throw std::bad_alloc(); }, &e));
    EXPECT_EQ(e.code, HRT_ERR_NOMEM);
    EXPECT_STREQ(e.message, "Out of memory");
    // at(3) on an empty vector throws std::out_of_range, which has no code of its own here and
    // becomes the internal error, unlike bad_alloc above.
    EXPECT_TRUE(hrt_iferr([] { std::vector<int> v; (void)v.at(3); }, &e));
    EXPECT_EQ(e.code, HRT_ERR_INTERNAL);
}

namespace {
// Cleanup run during unwinding that opens a level and fails inside it.
struct cleanup_that_fails {
    int* seen;
    ~cleanup_that_fails()
    {
        // A record of its own keeps the caught 704 apart from the error that is unwinding past
        // this destructor.
        hrt_errrec e{};
        if (hrt_iferr([] { hrt_error(704, "write error"); }, &e))
            *seen = e.code;
    }
};
}  // namespace

TEST(HostError, LevelOpenedWhileUnwindingKeepsTheOuterError)
{
    int seen = 0;
    hrt_errrec e{};
    EXPECT_TRUE(hrt_iferr(
        [&] {
            // The error raised next destroys this guard on its way out, so the guard's level opens
            // and closes while code 42 is still in flight.
            cleanup_that_fails guard{&seen};
            hrt_error(42, "invalid data type for a table column");
        },
        &e));
    EXPECT_EQ(seen, 704);
    EXPECT_EQ(e.code, 42);
    EXPECT_STREQ(e.message, "invalid data type for a table column");
}

TEST(HostError, SameCodeWhilePendingOnlyContinues)
{
    hrt_errrec e{};
    EXPECT_TRUE(hrt_iferr(
        [] {
            hrt_post(7, "first", HRT_EA_ERROR);  // recorded, left to the level
            hrt_error(7, "second");
        },
        &e));
    EXPECT_EQ(e.code, 7);
    // The second error has the same code as the pending one, so it only starts the unwinding; the
    // first message is kept.
    EXPECT_STREQ(e.message, "first");
}

TEST(HostError, PostedErrorWithoutUnwindingIsCaughtAtClose)
{
    bool after = false;
    EXPECT_TRUE(hrt_iferr([&] {
        hrt_post(9, "posted", HRT_EA_ERROR);
        // hrt_post returns here, so the body runs to its end and the level finds the pending error
        // when it closes.
        after = true;
    }));
    EXPECT_TRUE(after);
}

TEST(HostError, ClearAction)
{
    EXPECT_FALSE(hrt_iferr([] {
        hrt_post(9, "posted", HRT_EA_ERROR);
        // Drops the pending error, so the level has nothing to report and returns false.
        hrt_erract(HRT_EA_CLEAR);
    }));
}

// The action table outside and inside a level, each in a child process.
struct action_case {
    const char* name;       // case
    bool in_level;          // inside a catching level
    int severity;           // severity given to hrt_post
    int status;             // expected exit status (0 = went on)
    const char* err;        // expected standard error
};

// Found by GoogleTest when it prints a parameter, which then shows as the case name.
void PrintTo(const action_case& c, std::ostream* os)
{
    *os << c.name;
}

class HostErrorAction : public ::testing::TestWithParam<action_case> {};

TEST_P(HostErrorAction, EndsOrGoesOnAsTheTableSays)
{
    const action_case c = GetParam();
    const hrt_child r = hrt_run_child([&] {
        std::atexit(print_at_exit);
        if (c.in_level)
            hrt_iferr([&] { hrt_post(12, "the message", c.severity); });
        else
            hrt_post(12, "the message", c.severity);
        // Reached only if hrt_post returned, or the level caught the error; together with status 0
        // it marks the cases that go on.
        std::fputs("went on\n", stderr);
        std::fflush(stderr);
        // Skips the exit handlers, so the marker line can come only from the way hrt_post ends the
        // process.
        _exit(0);
    });
    ASSERT_TRUE(r.exited) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
}

// A warning is printed outside a level and silent inside one. An error is caught only inside,
// while a fatal error ends the process in both places. Severity 7 stands for an unlisted value and
// ends the process even inside a level.
INSTANTIATE_TEST_SUITE_P(
    Table, HostErrorAction,
    ::testing::Values(
        action_case{"clear outside", false, HRT_EA_CLEAR, 0, "went on\n"},
        action_case{"warning outside", false, HRT_EA_WARN, 0, "IRAF warning: the message (12)\nwent on\n"},
        action_case{"error outside", false, HRT_EA_ERROR, 255,
                    "IRAF error: the message (12)\nNo user-posted exception handler!  Aborting...\n"},
        action_case{"fatal outside", false, HRT_EA_FATAL, 255,
                    "IRAF error: the message (12)\nNo user-posted exception handler!  Aborting...\n"},
        action_case{"other outside", false, 7, 255,
                    "IRAF error: the message (12)\nNo user-posted exception handler!  Aborting...\n"},
        action_case{"warning inside", true, HRT_EA_WARN, 0, "went on\n"},
        action_case{"error inside", true, HRT_EA_ERROR, 0, "went on\n"},
        action_case{"fatal inside", true, HRT_EA_FATAL, 255, "IRAF fatal error: the message (12)\nAborting...\n"},
        action_case{"other inside", true, 7, 255,
                    "IRAF error: the message (12)\nNo user-posted exception handler!  Aborting...\n"}),
    [](const ::testing::TestParamInfo<action_case>& i) {
        // GoogleTest allows only letters, digits and underscores in these names, so "clear
        // outside" becomes "clear_outside".
        std::string n = i.param.name;
        for (char& ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

TEST(HostErrorProcess, ErrorOutsideEveryLevelEndsWith255WithoutExitHandlers)
{
    const hrt_child r = hrt_run_child([] {
        std::atexit(print_at_exit);
        std::fputs("buffered output", stdout);  // flushed before the end
        hrt_error(1, "Table `x.tab' does not exist or cannot be opened.");
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err,
              "IRAF error: Table `x.tab' does not exist or cannot be opened. (1)\n"
              "No user-posted exception handler!  Aborting...\n");
    // The child's standard output is a pipe and so fully buffered; the text arrives only because
    // it is flushed before the process ends.
    EXPECT_EQ(r.out, "buffered output");
}

TEST(HostErrorProcess, SecondErrorWithAnotherCodeWhilePendingIsFatal)
{
    const hrt_child r = hrt_run_child([] {
        std::atexit(print_at_exit);
        hrt_iferr([] {
            hrt_post(5, "first", HRT_EA_ERROR);
            hrt_error(6, "second");
        });
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 255);
    // Codes 5 and 6 differ, so the level does not catch the second error. The process ends and the
    // report names the first one.
    EXPECT_EQ(r.err, "IRAF fatal error: first (5)\nAborting...\n");
}

TEST(HostErrorProcess, ErrorSwallowedByForeignCatchMakesTheNextOneFatal)
{
    const hrt_child r = hrt_run_child([] {
        hrt_iferr([] {
            try {
                hrt_error(5, "swallowed");
            } catch (...) {
                // pending error left behind
            }
            // The catch block stopped the exception but not the pending state, so code 6 meets a
            // pending code 5, as in the test above.
            hrt_error(6, "next");
        });
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "IRAF fatal error: swallowed (5)\nAborting...\n");
}
