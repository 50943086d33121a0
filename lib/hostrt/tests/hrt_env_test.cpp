/*
 * Checks how environment files are parsed and where a variable's value is looked up. Each parsing
 * test writes a small file into a scratch directory, scans it and reads the variables back by
 * name. Values set stay in effect between calls, so the fixture clears them before and after each
 * test. The test that changes the process environment does so in a child process, which leaves the
 * test runner's own environment alone.
 */
#include "lib/hostrt/hrt_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/tests/hrt_child.h"

namespace {

class HostEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        hrt_envclear();
        dir = hrt_scratch_dir("env");
    }
    void TearDown() override { hrt_envclear(); }
    std::string write(const char* name, const std::string& text)
    {
        const std::string p = dir + "/" + name;
        std::ofstream(p) << text;
        return p;
    }
    std::string dir;
};

// Turns a null result into a visible text, so that an undefined variable differs from an empty one
// and a failed comparison can be printed.
std::string value(const char* name)
{
    const char* v = hrt_envget(name);
    return v != nullptr ? v : "<undefined>";
}

}  // namespace

TEST_F(HostEnv, SetLinesAreObeyedAndNothingElse)
{
    const std::string p = write("zzsetenv.def",
                                "# a comment\n"
                                "\n"
                                "set tmp = /scratch/\n"
                                "set\thost=/opt/host/\n"
                                "set quoted = \"a b \"\n"
                                "  set spaced   =   value with blanks   \n"
                                "reset other = no\n"
                                "keep\n"
                                "settle = x\n"
                                "set last = end");
    hrt_envscan_file(p.c_str());
    EXPECT_EQ(value("tmp"), "/scratch/");
    EXPECT_EQ(value("host"), "/opt/host/");
    // Quotes keep the trailing blank, while the unquoted value below loses the blanks around it
    // but keeps those inside.
    EXPECT_EQ(value("quoted"), "a b ");
    EXPECT_EQ(value("spaced"), "value with blanks");
    EXPECT_EQ(value("other"), "<undefined>");
    // The last line of the file has no newline and still counts.
    EXPECT_EQ(value("last"), "end");
}

TEST_F(HostEnv, MalformedSetLineRaisesAfterTheLinesBeforeIt)
{
    const std::string p = write("bad.def", "set one = 1\nset @includes.def\nset two = 2\n");
    hrt_errrec e{};
    EXPECT_TRUE(hrt_iferr([&] { hrt_envscan_file(p.c_str()); }, &e));
    EXPECT_EQ(e.code, HRT_ERR_ENVFILE);
    EXPECT_EQ(std::string(e.message), "syntax error in environment file " + p + ", line 2");
    EXPECT_EQ(value("one"), "1");
    EXPECT_EQ(value("two"), "<undefined>");
    // In turn: no value, a quote left open, text after the closing quote, and a name that starts
    // with a digit.
    const char* bad[] = {"set x\n", "set x = \"open\n", "set x = \"a\" b\n", "set 1x = 2\n"};
    for (const char* text : bad) {
        const std::string q = write("b.def", text);
        EXPECT_TRUE(hrt_iferr([&] { hrt_envscan_file(q.c_str()); })) << text;
    }
    EXPECT_TRUE(hrt_iferr([&] { hrt_envscan_file((dir + "/none.def").c_str()); }, &e));
    EXPECT_EQ(e.code, HRT_ERR_OPEN);
}

TEST_F(HostEnv, FileValuesComeBeforeTheProcessEnvironment)
{
    const hrt_child r = hrt_run_child([&] {
        setenv("gantrel_env_probe", "from process", 1);
        std::printf("%s|", value("gantrel_env_probe").c_str());
        hrt_envset("gantrel_env_probe", "from file");
        std::printf("%s|", value("gantrel_env_probe").c_str());
        // With tmp itself unset, the value comes from TMPDIR with a slash added at the end.
        unsetenv("tmp");
        setenv("TMPDIR", "/var/tmp", 1);
        std::printf("%s|%d", value("tmp").c_str(), hrt_envgetb("clobber") ? 1 : 0);
    });
    EXPECT_EQ(r.out, "from process|from file|/var/tmp/|0");
}

TEST_F(HostEnv, BoundedCopyAndBooleans)
{
    hrt_envset("clobber", "yes");
    EXPECT_TRUE(hrt_envgetb("clobber"));
    hrt_envset("clobber", "YES");
    // The comparison is case-sensitive: "yes" is true and "YES" is not.
    EXPECT_FALSE(hrt_envgetb("clobber"));
    hrt_envset("word", "abcdef");
    char out[8];
    EXPECT_EQ(hrt_envgets("word", out, 3), 3);
    EXPECT_STREQ(out, "abc");
    // An undefined variable gives -1 rather than a length, and the buffer is still made an empty
    // string.
    EXPECT_EQ(hrt_envgets("gantrel_never_defined", out, 7), -1);
    EXPECT_STREQ(out, "");
}
