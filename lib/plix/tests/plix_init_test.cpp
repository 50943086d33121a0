/*
 * Checks c_irafinit and the state it leaves behind: which environment file is read, that the
 * floating-point traps are on, and how exceptions and errors then end the process or are recorded
 * by plix_call. Each scenario is a lambda run in a child, which prints what it saw; the parent
 * compares status, stdout and stderr exactly. Directories and variables are set before c_irafinit
 * is called, since it reads the environment file during that call.
 */
#include "lib/plix/plix_init.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "lib/hostrt/hrt_env.h"
#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_except.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/tests/hrt_child.h"
#include "lib/plix/plix_entry.h"
#include "lib/plix/plix_error.h"

// Every test starts the layer in a child process: the start-up turns the
// floating-point traps on, which the test runner itself must never run with.

namespace {

// Volatile, so that the divisions happen at run time and raise the trap instead of being folded by
// the compiler.
volatile double zero = 0.0;

// Registered before a fatal event; its line would show up in the compared stderr if the process
// ended through the normal exit path.
void print_at_exit()
{
    std::fputs("exit handler ran\n", stderr);
}

std::string value(const char* name)
{
    // An undefined name gets a visible marker, so that it can't be confused with a variable set to
    // an empty value.
    const char* v = hrt_envget(name);
    return v != nullptr ? v : "<undefined>";
}

void make_env_file(const std::string& dir, const std::string& text)
{
    // Creates every leading directory in turn: for "/a/b" it makes "/a" at i = 2 and "/a/b" at i =
    // 4. Starting at 1 skips the root, and a directory that exists already just makes mkdir fail
    // harmlessly.
    for (size_t i = 1; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '/')
            mkdir(dir.substr(0, i).c_str(), 0755);
    std::ofstream(dir + "/zzsetenv.def") << text;
}

}  // namespace

TEST(PlixInit, VersionText)
{
    EXPECT_STREQ(PLIX_VERSION, "PLIX Version 3.5 (10-April-2001)");
    // The two flags exclude each other: one is 1 and the other 0.
    EXPECT_EQ(iraf_native_task + os_host_task, 1);
}

TEST(PlixInit, WorkingDirectoryFileWinsOverTheHostOne)
{
    const std::string dir = hrt_scratch_dir("init");
    make_env_file(dir + "/work", "set where = work\n");
    // hostonly is set in this file alone. Its absence after start-up shows that the search stops
    // at the first file found and does not merge the two.
    make_env_file(dir + "/host/hlib", "set where = host\nset hostonly = yes\n");
    const hrt_child r = hrt_run_child([&] {
        setenv("host", (dir + "/host/").c_str(), 1);
        // The child changes its own directory, not the runner's. Status 3 marks a failed set-up,
        // distinct from the 0 and 255 that the tests expect.
        if (chdir((dir + "/work").c_str()) != 0)
            _exit(3);
        c_irafinit(0, nullptr);
        std::printf("%s %s", value("where").c_str(), value("hostonly").c_str());
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "work <undefined>");
    EXPECT_EQ(r.err, "");
}

TEST(PlixInit, HostFileIsReadWhenTheWorkingDirectoryHasNone)
{
    const std::string dir = hrt_scratch_dir("init");
    mkdir((dir + "/work").c_str(), 0755);
    make_env_file(dir + "/host/hlib", "set where = host\n");
    const hrt_child r = hrt_run_child([&] {
        // No trailing slash here, while the previous test has one; the file under hlib must be
        // found with both forms.
        setenv("host", (dir + "/host").c_str(), 1);
        if (chdir((dir + "/work").c_str()) != 0)
            _exit(3);
        c_irafinit(0, nullptr);
        std::printf("%s", value("where").c_str());
    });
    EXPECT_EQ(r.out, "host");
}

TEST(PlixInit, NoFileAndABadFileBothLetStartUpComplete)
{
    const std::string dir = hrt_scratch_dir("init");
    mkdir((dir + "/none").c_str(), 0755);
    // The second line is malformed. The setting before it is kept, reading stops there so that
    // late stays undefined, and the error is swallowed with nothing pending.
    make_env_file(dir + "/bad", "set early = 1\nset = nothing\nset late = 2\n");
    for (const char* sub : {"none", "bad"}) {
        const hrt_child r = hrt_run_child([&] {
            // Removes a value inherited from the runner's environment, which could otherwise lead
            // start-up to a host file.
            unsetenv("host");
            if (chdir((dir + "/" + sub).c_str()) != 0)
                _exit(3);
            c_irafinit(0, nullptr);
            std::printf("started %s %s %d", value("early").c_str(), value("late").c_str(),
                        hrt_xercom().pending);
        });
        ASSERT_TRUE(r.exited) << sub;
        EXPECT_EQ(r.status, 0) << sub;
        EXPECT_EQ(r.err, "") << sub;
        if (std::string(sub) == "none") {
            EXPECT_EQ(r.out, "started <undefined> <undefined> 0");
        } else {
            EXPECT_EQ(r.out, "started 1 <undefined> 0");
        }
    }
}

TEST(PlixInit, NothingIsReadFromStandardInput)
{
    // On an open pipe or a terminal without input a read would block, so a start-up that tried to
    // read would show up as a timeout.
    for (hrt_child_stdin in : {HRT_CHILD_OPEN_PIPE, HRT_CHILD_TERMINAL}) {
        const hrt_child r = hrt_run_child(
            [] {
                c_irafinit(0, nullptr);
                std::printf("started");
            },
            in, 10);
        EXPECT_FALSE(r.timed_out) << in;
        EXPECT_EQ(r.out, "started") << in;
    }
}

TEST(PlixInit, StartUpTurnsTheTrapsOnAndSecondCallDoesNothing)
{
    const hrt_child r = hrt_run_child([] {
        c_irafinit(0, nullptr);
        c_irafinit(0, nullptr);
        // The traps must still be on after the second call, which may neither fail nor undo the
        // first.
        std::printf("%d", hrt_fptraps_on() ? 1 : 0);
    });
    EXPECT_EQ(r.out, "1");
}

TEST(PlixInit, ArithmeticExceptionInsideACallIsAFatalError)
{
    const hrt_child r = hrt_run_child([] {
        c_irafinit(0, nullptr);
        std::atexit(print_at_exit);
        hrt_putstr(HRT_STDOUT, "dropped");  // the run-time's pending output is cancelled
        // Being inside a call does not help here: an arithmetic exception is not recorded as
        // hrt_error is, but ends the process.
        plix_call({}, [] {
            volatile double q = 1.0 / zero;
            (void)q;
        });
        std::fputs("not reached\n", stderr);
    });
    // The child must have exited by itself. Death by the signal would mean that the exception was
    // not turned into an error.
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "IRAF fatal error: floating point divide by zero (502)\nAborting...\n");
    EXPECT_EQ(r.out, "");
}

TEST(PlixInit, ArithmeticExceptionOutsideEveryCallHasNoHandler)
{
    const hrt_child r = hrt_run_child([] {
        c_irafinit(0, nullptr);
        std::atexit(print_at_exit);
        // Zero over zero is an invalid operation, not a division by zero: the text differs from
        // the previous test, but the code is 502 again.
        volatile double q = zero / zero;
        (void)q;
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err,
              "IRAF error: floating point invalid operation (502)\n"
              "No user-posted exception handler!  Aborting...\n");
}

TEST(PlixInit, ExceptionsWithoutASystemCodeUseTheirOwnTexts)
{
    // A signal sent with raise carries no arithmetic cause, so SIGFPE gives the general text here
    // instead of the divide or invalid wording above, still with code 502.
    struct {
        int signo;
        const char* line;
    } cases[] = {{SIGSEGV, "IRAF error: Access violation (501)\n"},
                 {SIGFPE, "IRAF error: Arithmetic exception (502)\n"},
                 {SIGINT, "IRAF error: Keyboard interrupt (503)\n"},
                 {SIGPIPE, "IRAF error: Write to IPC with no reader (504)\n"}};
    for (const auto& c : cases) {
        const hrt_child r = hrt_run_child([&] {
            c_irafinit(0, nullptr);
            ::raise(c.signo);
        });
        ASSERT_TRUE(r.exited) << c.signo;
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, std::string(c.line) + "No user-posted exception handler!  Aborting...\n");
    }
}

TEST(PlixInit, TableErrorAfterStartUpOutsideACallEnds255)
{
    const hrt_child r = hrt_run_child([] {
        c_irafinit(0, nullptr);
        std::atexit(print_at_exit);
        // No plix_call surrounds this, so there is no level to catch the error, and even an
        // ordinary table error ends the process.
        hrt_error(32, "tbtflu:  table is not open");
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "IRAF error: tbtflu:  table is not open (32)\nNo user-posted exception handler!  Aborting...\n");
}

TEST(PlixInit, FailureDuringStartUpIsAPanicWithStatus255)
{
    const hrt_child r = hrt_run_child([] {
        std::atexit(print_at_exit);
        // Installs the start-up action by hand to stand for a failure inside c_irafinit. The code
        // and text of the error do not appear in the output; the panic line replaces them.
        hrt_set_erract(plix_startup_erract);
        hrt_error(1, "kernel interface");
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "\nPANIC in ` ': fatal error during process startup\n");
}

TEST(PlixInit, CallsAfterStartUpRecordErrorsQuietly)
{
    const hrt_child r = hrt_run_child([] {
        c_irafinit(0, nullptr);
        // The counterpart of the table error outside a call: within plix_call it is only recorded,
        // nothing is printed, and the process goes on to exit with 0.
        plix_call({}, [] { hrt_error(83, "table data file is empty"); });
        std::printf("%d %s", c_iraferr(), c_iraferrmsg());
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "83 table data file is empty");
    EXPECT_EQ(r.err, "");
}
