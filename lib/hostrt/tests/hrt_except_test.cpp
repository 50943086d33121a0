/*
 * Checks that signals and floating-point traps reach the handler set with hrt_xwhen, and that the
 * floating-point masks put the environment back. Each case that may trap or raise a signal runs in
 * a child process. Its handler writes one line to standard error and ends the process with 255,
 * and the parent compares that line. Values printed before the trap show which statements ran, so
 * they are flushed first: the handler leaves through _exit, which flushes nothing.
 */
#include "lib/hostrt/hrt_except.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>
#include <cstdio>
#include <cstring>

#include "lib/hostrt/hrt_indef.h"
#include "lib/hostrt/tests/hrt_child.h"

namespace {

// Volatile, so that the divisions happen at run time and can trap instead of being worked out by
// the compiler.
volatile double zero = 0.0;

// Reports the exception and its system message with write(2) only.
void report(int code)
{
    char msg[128];
    const int sys = hrt_xgmes(msg, sizeof msg - 1);
    // The number in parentheses is 1 when hrt_xgmes returned a positive code, else 0.
    char line[256];
    const int n = std::snprintf(line, sizeof line, "exception %d (%d) %s in_signal=%d\n", code, sys > 0 ? 1 : 0, msg,
                                hrt_in_signal() ? 1 : 0);
    // The process ends right after this write; going back from a trapped division would run the
    // same instruction again.
    ssize_t w = ::write(2, line, static_cast<size_t>(n));
    (void)w;
    ::_exit(255);
}

}  // namespace

TEST(HostExcept, DivisionByZeroTrapsOnlyWhenTrapsAreOn)
{
    const hrt_child r = hrt_run_child([] {
        hrt_xwhen(HRT_X_ARITH, report);
        // The handler is already set, so the infinity shows that setting it does not by itself
        // turn the traps on.
        volatile double q = 1.0 / zero;  // traps off: infinity
        std::printf("%d ", std::isinf(q) ? 1 : 0);
        hrt_fptraps_enable();
        std::printf("%d\n", hrt_fptraps_on() ? 1 : 0);
        std::fflush(stdout);
        q = 1.0 / zero;
        std::printf("not reached %g\n", q);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "1 1\n");
    EXPECT_EQ(r.err, "exception 502 (1) floating point divide by zero in_signal=1\n");
}

TEST(HostExcept, MaskLetsNaNAndOverflowPassAndRestoresTheTraps)
{
    const hrt_child r = hrt_run_child([] {
        hrt_xwhen(HRT_X_ARITH, report);
        hrt_fptraps_enable();
        {
            hrt_fpmask mask;
            volatile double big = 1e308;
            volatile double nan = zero / zero;
            volatile double inf = big * 10.0;
            // An ordered comparison with a NaN is false and raises the invalid flag, which must
            // not trap under the mask. The third printed value is therefore 0, and so is the
            // fourth, as the traps are off.
            volatile bool cmp = nan > 1.0;
            std::printf("%d %d %d %d|", hrt_isnand(nan) ? 1 : 0, std::isinf(inf) ? 1 : 0, cmp ? 1 : 0,
                        hrt_fptraps_on() ? 1 : 0);
        }
        std::printf("%d\n", hrt_fptraps_on() ? 1 : 0);
        std::fflush(stdout);
        // Built from its bits, because computing a NaN with the traps back on would stop the child
        // before the comparison.
        volatile double nan = std::bit_cast<double>(0x7FF8000000000000ull);
        volatile bool cmp = nan < 1.0;  // an ordered comparison of a NaN traps
        std::printf("not reached %d\n", cmp ? 1 : 0);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.out, "1 1 0 0|1\n");
    EXPECT_EQ(r.err, "exception 502 (1) floating point invalid operation in_signal=1\n");
}

// Both masks leave the environment as they found it: the traps, the
// rounding mode and the flags raised before the mask, but none of the
// flags raised inside. The x87 unit is checked with long doubles (only
// under the whole mask); a mask entered with an x87 flag raised keeps it.
TEST(HostExcept, MasksRestoreTrapsRoundingAndFlags)
{
    const hrt_child r = hrt_run_child([] {
        hrt_xwhen(HRT_X_ARITH, report);
        constexpr int kAll = FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO | FE_UNDERFLOW | FE_INEXACT;
        for (int traps : {0, 1}) {
            for (int sse_only : {0, 1}) {
                if (traps)
                    hrt_fptraps_enable();
                else
                    hrt_fptraps_disable();
                std::feclearexcept(FE_ALL_EXCEPT);
                // The one flag raised before the mask, and so the only one expected after it. It
                // can be raised with the traps on because inexact results are not trapped.
                std::feraiseexcept(FE_INEXACT);
                auto body = [] {
                    volatile double big = 1e308;
                    volatile double inf = big * 10.0;
                    volatile double nan = zero / zero;
                    (void)inf;
                    (void)nan;
                };
                if (sse_only) {
                    hrt_fpmask_sse mask;
                    body();
                } else {
                    hrt_fpmask mask;
                    body();
                    // Changed inside the mask to show that its destructor brings back rounding to
                    // nearest.
                    std::fesetround(FE_UPWARD);  // x87 and SSE alike
                    volatile long double lbig = 1e4000L;
                    // The product, 1e8000, is beyond the x87 long double range and overflows in
                    // that unit.
                    volatile long double linf = lbig * lbig;
                    (void)linf;
                }
                // Runs after the mask has ended. "10:1 1" means traps on and the whole mask used,
                // then traps still on and rounding to nearest, with the flags following.
                std::printf("%d%d:%d %d %d|", traps, sse_only, hrt_fptraps_on() ? 1 : 0,
                            std::fegetround() == FE_TONEAREST ? 1 : 0, std::fetestexcept(kAll));
                std::fesetround(FE_TONEAREST);
            }
        }
        // Turned off first, so that the overflow below sets its flag without trapping.
        hrt_fptraps_disable();
        // An x87 flag raised before the mask survives it.
        volatile long double lbig = 1e4000L;
        volatile long double linf = lbig * lbig;
        (void)linf;
        // The overflow also raised the inexact flag; clearing the others leaves overflow alone as
        // the flag to be kept.
        std::feclearexcept(FE_ALL_EXCEPT & ~FE_OVERFLOW);
        const int before = std::fetestexcept(kAll);
        {
            hrt_fpmask mask;
            volatile double nan = zero / zero;
            (void)nan;
        }
        // 0/0 raised the invalid flag inside the mask; equality shows that it was dropped and the
        // overflow flag kept.
        std::printf("%d\n", std::fetestexcept(kAll) == before ? 1 : 0);
        std::fflush(stdout);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    const int inexact = FE_INEXACT;
    const std::string flags = std::to_string(inexact);
    EXPECT_EQ(r.out, "00:0 1 " + flags + "|01:0 1 " + flags + "|10:1 1 " + flags + "|11:1 1 " + flags + "|1\n");
    EXPECT_EQ(r.err, "");
}

TEST(HostExcept, SignalsMapToTheirExceptions)
{
    struct {
        int exception;
        int signo;
        // A signal sent with raise carries no system message, so the flag is 0 and two blanks
        // stand around the empty text, even for SIGFPE.
        const char* expect;
    } cases[] = {{HRT_X_ACV, SIGSEGV, "exception 501 (0)  in_signal=1\n"},
                 {HRT_X_ACV, SIGBUS, "exception 501 (0)  in_signal=1\n"},
                 {HRT_X_INT, SIGINT, "exception 503 (0)  in_signal=1\n"},
                 {HRT_X_IPC, SIGPIPE, "exception 504 (0)  in_signal=1\n"},
                 {HRT_X_ARITH, SIGFPE, "exception 502 (0)  in_signal=1\n"}};
    for (const auto& c : cases) {
        // One child for each case, because the handler ends the process.
        const hrt_child r = hrt_run_child([&] {
            hrt_xwhen(c.exception, report);
            ::raise(c.signo);
        });
        ASSERT_TRUE(r.exited) << c.signo;
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.expect);
    }
}

TEST(HostExcept, WriteToAPipeWithNoReader)
{
    const hrt_child r = hrt_run_child([] {
        hrt_xwhen(HRT_X_IPC, report);
        int p[2];
        if (pipe(p) != 0)
            _exit(3);
        // With the only read end closed, the write below raises SIGPIPE.
        close(p[0]);
        ssize_t w = ::write(p[1], "x", 1);
        (void)w;
    });
    EXPECT_EQ(r.err, "exception 504 (0)  in_signal=1\n");
}

TEST(HostExcept, NullHandlerRestoresTheDefault)
{
    const hrt_child r = hrt_run_child([] {
        hrt_xwhen(HRT_X_INT, report);
        // Returns the handler it replaces, here the one set on the line before.
        EXPECT_EQ(hrt_xwhen(HRT_X_INT, nullptr), &report);
        ::raise(SIGINT);
    });
    EXPECT_FALSE(r.exited);
    // The default action of SIGINT ends the process by the signal, so there is no exit status to
    // check.
    EXPECT_EQ(r.signo, SIGINT);
    EXPECT_EQ(hrt_xwhen(999, report), nullptr);
}
