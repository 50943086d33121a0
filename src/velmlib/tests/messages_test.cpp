/*
 * Tests the message functions: the fixed text for each code, the finished line "text (detail)",
 * the warning flag and the end of the process on errors. Tests that stay in this process read the
 * lines through the hook of capture_scope. Those that end the process or depend on the debug
 * switch run in a child, where the exit status and standard error are checked.
 */
#include "src/velmlib/messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "src/velmlib/tests/capture.h"

namespace {

TEST(Messages, FixedTexts) {
  struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "Unrecognized error code"},
      {1, "Cannot open file"},
      {12, "Error in date format"},
      {21, "String too long for internal buffer"},
      {23, "Wrong number of arguments to task"},
      {42, "VELM task installation date"},
      {44, "Could not parse option"},
      {64, "Invalid keyword value"},
  };
  for (const auto& c : cases) EXPECT_STREQ(velm_msgtext(c.code), c.text) << c.code;
  // Valid codes run from 0 to 64; on either side the lookup gives null, so a caller must check
  // before using the text.
  EXPECT_EQ(velm_msgtext(-1), nullptr);
  EXPECT_EQ(velm_msgtext(65), nullptr);
}

TEST(Messages, LineFormatAndFlags) {
  capture_scope scope;
  velm_info(42, "%s", "Mon Feb  4 2002");
  EXPECT_EQ(velm_errorflag, 0);
  velm_warn(25, "%s", "/ref/x.fits");
  EXPECT_EQ(velm_errorflag, 1);
  velm_info(9, "%d-%s", 7, "x");
  EXPECT_EQ(velm_errorflag, 1);  // only ever goes from 0 to 1
  ASSERT_EQ(captured().size(), 3u);
  EXPECT_EQ(captured()[0].flag, VELM_INFO);
  EXPECT_EQ(captured()[0].text, "VELM task installation date (Mon Feb  4 2002)\n");
  EXPECT_EQ(captured()[1].flag, VELM_WARN);
  EXPECT_EQ(captured()[1].text, "No throughput column found in table (/ref/x.fits)\n");
  EXPECT_EQ(captured()[2].text, "Wrote file (7-x)\n");
}

TEST(Messages, OverlongDetailIsCutAt511) {
  capture_scope scope;
  std::string detail(600, 'x');
  velm_warn(1, "%s", detail.c_str());
  ASSERT_EQ(captured().size(), 1u);
  const std::string& line = captured()[0].text;
  // The fixed part takes 18 characters, so 493 of the 600 x's remain. The closing parenthesis and
  // newline are lost because the limit applies to the whole line and not to the detail.
  EXPECT_EQ(line.size(), 511u);
  EXPECT_EQ(line.substr(0, 18), "Cannot open file (");
  EXPECT_EQ(line.back(), 'x');  // no closing parenthesis, no newline
}

TEST(MessagesDeath, ErrorEndsProcessWithStatus1) {
  EXPECT_EXIT(velm_error(12, "%s", "feb-30-2000"), testing::ExitedWithCode(1),
              "^Error in date format \\(feb-30-2000\\)\n$");
}

TEST(MessagesDeath, ErrorEndsProcessEvenWhenHookTakesLine) {
  // The hook swallows the text, so standard error stays empty, yet the exit status is still 1: a
  // hook can redirect an error but can't prevent the exit.
  EXPECT_EXIT(
      {
        velm_errhandler = [](int, const char*) {};
        velm_error(23, "%d", 0);
      },
      testing::ExitedWithCode(1), "^$");
}

TEST(MessagesDeath, OutOfRangeCodeIsError0) {
  // A bad code ends the run even from velm_warn or velm_info. The code itself takes the place of
  // the detail, so the "x" is not shown.
  EXPECT_EXIT(velm_warn(99, "%s", "x"), testing::ExitedWithCode(1),
              "^Unrecognized error code \\(99\\)\n$");
  EXPECT_EXIT(velm_info(-1, "%s", "x"), testing::ExitedWithCode(1),
              "^Unrecognized error code \\(-1\\)\n$");
}

// The debug switch is fixed at the first debug call of a process, so every
// case runs in a freshly started child of its own.
TEST(MessagesDeath, DebugLines) {
  // The threadsafe style starts the test program anew for each child. A child that was merely
  // forked would inherit a switch already fixed in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An empty value turns debugging on: what counts is that the variable is set, not what it holds.
  EXPECT_EXIT(
      {
        setenv("VELM_DEBUG", "", 1);
        velm_debug("a=%d", 5);
        unsetenv("VELM_DEBUG");
        velm_debug("still %s", "on");  // later changes of the environment do nothing
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^-DEBUG- \\(a=5\\)\n-DEBUG- \\(still on\\)\n$");
  // The detail is not trimmed, so its own newline comes out before the closing parenthesis.
  EXPECT_EXIT(
      {
        setenv("VELM_DEBUG", "1", 1);
        velm_debug("defaulting TopDir to %s\n", "/t");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^-DEBUG- \\(defaulting TopDir to /t\n\\)\n$");
  // The first call finds the variable unset and fixes the switch to off, so setting it later
  // brings no output.
  EXPECT_EXIT(
      {
        unsetenv("VELM_DEBUG");
        velm_debug("x");
        setenv("VELM_DEBUG", "", 1);
        velm_debug("y");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^$");
}

TEST(MessagesDeath, DebugDoesNotSetErrorFlag) {
  // A fresh process: the debug switch may already be fixed in this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The restarted child runs this test from its beginning, so it installs the hook too.
  capture_scope scope;
  // Lines captured in the child never reach the parent, so the child checks them itself and
  // reports by its status: 0 for good, 2 for bad. The empty pattern accepts any output.
  EXPECT_EXIT(
      {
        setenv("VELM_DEBUG", "", 1);
        velm_debug("x");
        std::exit(velm_errorflag == 0 && captured().size() == 1 && captured()[0].flag == VELM_DEBUG ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
