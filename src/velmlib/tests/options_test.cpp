/*
 * Tests the option table: recognising an argument as an option, storing pairs, filling in defaults
 * and looking names up. The table is shared by the whole process, so the fixture creates it before
 * each test and frees it afterwards. The first definition of a name wins, so options of the user
 * must be put before the defaults.
 */
#include "src/velmlib/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/velmlib/tests/capture.h"

namespace {

// The member scope is built before the constructor body and destroyed after the destructor body,
// so the hook is in place while the table is created and freed.
struct Options : testing::Test {
  capture_scope scope;
  Options() { init_option(); }
  ~Options() override { free_option(); }

  // Every pair of the list, in order, as "name=value".
  static std::vector<std::string> all() {
    std::vector<std::string> out;
    const char *name, *value;
    // A nonzero return marks the end of the list and also sets both pointers to null, which the
    // checks below rely on.
    for (int i = 0; each_option(i, &name, &value) == 0; ++i) out.push_back(std::string(name) + "=" + value);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(value, nullptr);
    return out;
  }
};

TEST(OptionsRecognition, IsOption) {
  struct {
    const char* arg;
    // A closing + or - is enough by itself. Otherwise the argument needs a = and must hold no
    // blank, so "a=b c" is no option but "a=b c+" is.
    int want;
  } cases[] = {
      {"v+", 1},    {"v-", 1},     {"v", 0},          {"date=", 1},      {"a=b c", 0},
      {"a=b c+", 1}, {"out.tab", 0}, {"+", 1},        {"", 0},           {"x=\ty", 0},
      {"=x", 1},    {"a=b=c", 1},  {"-", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(is_option(c.arg), c.want) << c.arg;
}

TEST_F(Options, ParsingAndFirstDefinitionWins) {
  put_option("v+");
  put_option("quiet-");
  put_option("date=");
  put_option("ext=fit");
  put_option("ext=fits");
  put_option("q=a=b");
  // Here the = decides and not the closing sign: the name is a and the value "b c+".
  put_option("a=b c+");
  def_option("date=jan-1-2000,ext=fits,new=1");
  EXPECT_EQ(all(), (std::vector<std::string>{"v=yes", "quiet=no", "date=", "ext=fit", "q=a=b", "a=b c+",
                                             "new=1"}));
  EXPECT_STREQ(get_option("date"), "");
  EXPECT_STREQ(get_option("ext"), "fit");
  // Repeated definitions are ignored without a warning.
  EXPECT_EQ(velm_errorflag, 0);
  EXPECT_TRUE(captured().empty());
}

TEST_F(Options, DefaultsSplitAtCommas) {
  def_option("a=1,,b=2,");  // runs of commas make no empty field
  // The quotes keep the comma inside the value and are removed themselves.
  def_option("'c=x,y',d+");
  def_option("");
  EXPECT_EQ(all(), (std::vector<std::string>{"a=1", "b=2", "c=x,y", "d=yes"}));
}

TEST_F(Options, UnparsableDefaultIsWarning) {
  // "bad" has neither a = nor a closing sign. It is skipped with a warning, and the entries after
  // it are still read.
  def_option("bad,ok=1");
  EXPECT_EQ(all(), (std::vector<std::string>{"ok=1"}));
  EXPECT_EQ(velm_errorflag, 1);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].text, "Could not parse option (bad)\n");
}

TEST_F(Options, VersionMessage) {
  struct {
    const char* arg;  // option given before print_ver, or null
    bool printed;
  } cases[] = {{"v+", true}, {"v=yes", true}, {"v=YES", false}, {"v-", false}, {nullptr, false}};
  for (const auto& c : cases) {
    // The table must be emptied for each case, or the v of an earlier case would win over the new
    // one.
    free_option();
    init_option();
    captured().clear();
    if (c.arg != nullptr) put_option(c.arg);
    // Only the exact value yes prints the line: v+ is stored as yes, while YES does not count.
    print_ver();
    if (c.printed) {
      ASSERT_EQ(captured().size(), 1u) << c.arg;
      EXPECT_EQ(captured()[0].flag, VELM_INFO);
      EXPECT_EQ(captured()[0].text, "VELM task installation date (Mon Feb  4 2002)\n");
    } else {
      EXPECT_TRUE(captured().empty()) << (c.arg ? c.arg : "none");
    }
  }
  EXPECT_EQ(velm_errorflag, 0);
}

TEST_F(Options, UnknownNameIsFatal) {
  // The hook of the fixture takes the message here, so only the status can be checked; without the
  // hook the text reaches standard error.
  EXPECT_EXIT(get_option("nosuch"), testing::ExitedWithCode(1), "");
  velm_errhandler = nullptr;
  EXPECT_EXIT(get_option("nosuch"), testing::ExitedWithCode(1), "^Option name not recognized \\(nosuch\\)\n$");
}

}  // namespace
