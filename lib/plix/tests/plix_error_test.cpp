/*
 * Exercises plix_call, which turns an error raised inside a wrapped body into a recorded code and
 * message, a zero result and terminated outputs, and notifies the top user handler. The fixture
 * tests run in this process and share the error record, the handler stack and two counters, so
 * each starts from a reset. The PlixErrorAction tests post errors directly, mostly with outcomes
 * that end the process, so each scenario runs in a child and is judged by its exit status and its
 * exact output.
 */
#include "lib/plix/plix_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/tests/hrt_child.h"
#include "lib/plix/plix_entry.h"

namespace {

// The handlers are plain functions without arguments, so namespace-scope counters are how a test
// sees which one was called.
int calls_a = 0;
int calls_b = 0;
void handler_a()
{
    ++calls_a;
}
void handler_b()
{
    ++calls_b;
}

class PlixError : public ::testing::Test {
protected:
    void SetUp() override
    {
        // c_poperr returns how many handlers are left, and a negative value only once the stack
        // was already empty. With two handlers left over the loop sees 1, 0, -1 and stops on an
        // empty stack.
        while (c_poperr() >= 0) {
        }
        calls_a = calls_b = 0;
        clear_plixerr();
    }
};

// An entry point with an output string, for the wrapper's contract.
void c_fake(int fail_code, const char* in, char* out, int maxch)
{
    // The input goes through buffer 1 and the output through buffer 2, the one named in
    // plix_outstr. The caller's array needs maxch + 1 bytes, as in out[16] with 15.
    plix_call({plix_outstr(2, out, maxch)}, [&] {
        const hchar* s = char2iraf(in, 1);
        // The output is filled before the error is raised, so a test can tell that the copy back
        // happens after a failure too.
        hrt_hcopy(CH2I_buffer[2], s, static_cast<size_t>(maxch));
        // A negative fail_code means success. Zero still raises an error, which is how the test of
        // code 0 gets its case.
        if (fail_code >= 0)
            hrt_errorf(fail_code, "c_fake:  failed on `%s'", in);
    });
}

int c_fake_value(int fail)
{
    return plix_call({}, [&] {
        if (fail)
            hrt_error(51, "input row is beyond EOF");
        // Any nonzero value would do here: it tells a real result from the 0 that plix_call
        // returns after an error.
        return 17;
    });
}

}  // namespace

TEST_F(PlixError, FailedCallIsRecordedAndTheNextSuccessClearsIt)
{
    char out[16];
    c_fake(1, "missing.tab", out, 15);
    EXPECT_EQ(c_iraferr(), 1);
    EXPECT_STREQ(c_iraferrmsg(), "c_fake:  failed on `missing.tab'");
    EXPECT_STREQ(out, "missing.tab");  // copied back after the error too
    c_fake(-1, "ok", out, 15);
    EXPECT_EQ(c_iraferr(), 0);
    EXPECT_STREQ(c_iraferrmsg(), "");
    EXPECT_STREQ(out, "ok");
}

TEST_F(PlixError, CodeZeroIsReportedAs99)
{
    char out[4];
    c_fake(0, "x", out, 3);
    // A recorded 0 would look like success to a caller that tests c_iraferr, so the wrapper stores
    // 99 instead.
    EXPECT_EQ(c_iraferr(), 99);
}

TEST_F(PlixError, MessageCutTo255)
{
    // The whole message would have 421 characters: 20 before the name, 400 of the name and the
    // closing quote. The record keeps 255 and a terminator at index 255.
    const std::string longname(400, 'n');
    char out[8];
    c_fake(5, longname.c_str(), out, 7);
    EXPECT_EQ(std::string(c_iraferrmsg()).size(), 255u);
    EXPECT_EQ(plix_errmsg[255], 0);
    EXPECT_STREQ(out, "nnnnnnn");
}

TEST_F(PlixError, FunctionResultIsZeroAfterAnError)
{
    EXPECT_EQ(c_fake_value(0), 17);
    EXPECT_EQ(c_iraferr(), 0);
    EXPECT_EQ(c_fake_value(1), 0);
    EXPECT_EQ(c_iraferr(), 51);
    // The error left the body early, yet the level that plix_call opened must be closed and
    // nothing left pending, or the next call would start from a wrong state.
    EXPECT_EQ(hrt_xercom().depth, 0);
    EXPECT_EQ(hrt_xercom().pending, 0);
}

TEST_F(PlixError, OutputsOfAFailedCallAreTerminatedAndNotStale)
{
    char out[16];
    // Leaves text in buffer 2. The failing calls below never write that buffer, so this text would
    // turn up in their outputs if the wrapper copied it back unchanged.
    c_fake(-1, "earlier text", out, 15);
    char arr0[8] = "zzzzzzz", arr1[8] = "zzzzzzz";
    char* arr[] = {arr0, arr1};
    plix_call({plix_outarr(2, arr, 7, 2)}, [] { hrt_error(3, "can't write to table; it's readonly"); });
    EXPECT_STREQ(arr0, "");
    EXPECT_STREQ(arr1, "");
    plix_call({plix_outstr(2, out, 15)}, [] { hrt_error(3, "x"); });
    EXPECT_STREQ(out, "");
}

TEST_F(PlixError, HandlerStackHolds32AndOnlyTheTopIsCalled)
{
    for (int i = 1; i <= 32; ++i)
        EXPECT_EQ(c_pusherr(handler_a), i);
    // A push returns the new depth, 1 to 32. The 33rd is refused with -1 and leaves the stack as
    // it was; plix_errtop is the index of the top entry, hence 31.
    EXPECT_EQ(c_pusherr(handler_b), -1);
    EXPECT_EQ(plix_errtop, 31);
    for (int i = 31; i >= 0; --i)
        EXPECT_EQ(c_poperr(), i);
    EXPECT_EQ(c_poperr(), -1);

    EXPECT_EQ(c_pusherr(handler_a), 1);
    EXPECT_EQ(c_pusherr(handler_b), 2);
    char out[4];
    c_fake(2, "x", out, 3);
    EXPECT_EQ(calls_a, 0);
    EXPECT_EQ(calls_b, 1);
    EXPECT_EQ(c_poperr(), 1);
    c_fake(2, "x", out, 3);
    EXPECT_EQ(calls_a, 1);
    c_fake(-1, "x", out, 3);
    EXPECT_EQ(calls_a, 1);  // no error, no call
}

TEST_F(PlixError, ValidatorRefusesBadHandlesInsideTheLevel)
{
    // The validator reports a bad handle by raising an error itself, so plix_check has to be
    // called inside the body of plix_call, where the error is caught and recorded. The old
    // validator is kept and put back at the end because the setting outlives this test.
    const plix_validator old = plix_set_validator([](int kind, int handle) {
        if (handle <= 0)
            hrt_errorf(1, "invalid %s handle %d", kind == PLIX_TABLE_HANDLE ? "table" : "column", handle);
    });
    int ran = 0;
    plix_call({}, [&] {
        plix_check(PLIX_TABLE_HANDLE, -3);
        ++ran;
    });
    // The error from plix_check abandons the rest of the body, so the increment after it is not
    // reached.
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(c_iraferr(), 1);
    EXPECT_STREQ(c_iraferrmsg(), "invalid table handle -3");
    plix_call({}, [&] {
        plix_check(PLIX_COLUMN_HANDLE, 4);
        ++ran;
    });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(c_iraferr(), 0);
    plix_set_validator(old);
}

// The layer's action table, in child processes.
TEST(PlixErrorAction, WarningOutsideALevelKeepsItsMessageForTheCaller)
{
    const hrt_child r = hrt_run_child([] {
        hchar msg[32];
        hrt_unpack("careful", msg, 31);
        int code = 4, sev = HRT_EA_WARN;
        plixxt(&code, msg, &sev);
        // A warning returns to the caller. The message can be read and the error is pending, but
        // the recorded code stays 0.
        std::printf("%s|%d|%d", c_iraferrmsg(), c_iraferr(), hrt_xercom().pending);
    });
    EXPECT_EQ(r.err, "IRAF warning: careful (4)\n");
    EXPECT_EQ(r.out, "careful|0|1");
}

TEST(PlixErrorAction, PostingOutsideALevelEndsTheProcess)
{
    const hrt_child r = hrt_run_child([] {
        // The exit handler writes to stderr, so the exact comparison below also proves that the
        // process ends without running exit handlers.
        std::atexit([] { std::fputs("exit handler ran\n", stderr); });
        hchar msg[32];
        hrt_unpack("bad thing", msg, 31);
        // Code 0 is printed as 1 on this path, unlike the 99 that a wrapped call records.
        int code = 0;
        plixer(&code, msg);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "IRAF error: bad thing (1)\nNo user-posted exception handler!  Aborting...\n");
}

TEST(PlixErrorAction, SecondPostWithAnotherCodeIsFatalInsideALevel)
{
    const hrt_child r = hrt_run_child([] {
        hrt_set_erract([](int s) { ceract(&s); });
        hrt_iferr([] {
            hchar m1[8], m2[8];
            hrt_unpack("one", m1, 7);
            hrt_unpack("two", m2, 7);
            int c1 = 10, c2 = 11;
            plixer(&c1, m1);
            plixer(&c1, m2);  // same code: nothing happens
            std::fputs("same code ignored\n", stderr);
            // The fatal message names the first post, "one (10)": that one is still pending, and
            // neither later post replaces its text.
            plixer(&c2, m2);
        });
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "same code ignored\nIRAF fatal error: one (10)\nAborting...\n");
}

TEST(PlixErrorAction, FatalPostEndsInsideAndOutsideALevel)
{
    const hrt_child inside = hrt_run_child([] {
        hrt_iferr([] {
            hchar m[8];
            hrt_unpack("fatal", m, 7);
            int c = 7;
            plixfl(&c, m);
        });
    });
    EXPECT_EQ(inside.status, 255);
    EXPECT_EQ(inside.err, "IRAF fatal error: fatal (7)\nAborting...\n");
    // Without a level the lack of a handler decides the wording: the same post is reported as a
    // plain error, not as a fatal one. The status is 255 both ways.
    const hrt_child outside = hrt_run_child([] {
        hchar m[8];
        hrt_unpack("fatal", m, 7);
        int c = 7;
        plixfl(&c, m);
    });
    EXPECT_EQ(outside.status, 255);
    EXPECT_EQ(outside.err, "IRAF error: fatal (7)\nNo user-posted exception handler!  Aborting...\n");
}
