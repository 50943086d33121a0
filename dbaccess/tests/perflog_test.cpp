// Performance log: decided at the first closed query, one line per query,
// renamed when the process ends (also through the default error handler).
// Each case runs in a child process, because the rename happens at exit.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dbaccess/tests/layer_fixture.h"

namespace layer_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// The child writes the log and the parent reads it afterwards, so both must use the same
// directory, which is made before the child starts.
class PerfLogDeathTest : public Layer {
 protected:
  void SetUp() override {
    Layer::SetUp();
    // The process id keeps test runs at the same time apart; clearing the directory first removes
    // what an earlier process with the same id left.
    dir_ = fs::temp_directory_path() / ("qorx_perf_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    Layer::TearDown();
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Two queries, then the end of the process.
  void run_queries_and_exit() {
    connect();
    qorx_query_setup(1, "perf_mod", 1);
    qorx_query(1, "create table t (a int)");
    qorx_get_exec(1);
    qorx_close_query(1);
    qorx_query_setup(1, "perf_mod", 2);
    qorx_query(1, "drop table t");
    qorx_get_exec(1);
    qorx_close_query(1);
    // A normal exit runs the exit handlers, where the rename happens, but not TearDown, so the
    // directory is still there for the parent.
    std::exit(0);
  }
  fs::path dir_;
};

TEST_F(PerfLogDeathTest, LiveNameAndClosedNameWithADot) {
  setenv("QORX_STAT_ON", "true", 1);
  setenv("QORX_STAT_OUT", (dir_ / "perf.log").c_str(), 1);
  EXPECT_EXIT(run_queries_and_exit(), ::testing::ExitedWithCode(0), "");
  std::vector<std::string> names = files();
  ASSERT_EQ(names.size(), 1u);
  // The part from the dot on is replaced: "perf.log" with its unique characters ends as
  // "perf.CLOSED_" and six characters.
  EXPECT_THAT(names[0], MatchesRegex("perf\\.CLOSED_[A-Za-z0-9]{6}"));
  std::string text = read(names[0]);
  // The pattern must match the whole text, so the header has to come once at the top, before the
  // first query's line. The rec field may carry a minus sign.
  EXPECT_THAT(text, MatchesRegex("date-time/image/module/cmd#/wall/rec/hash/err/stored\n"
                                 "@@\t[0-9]{2}-[A-Z][a-z]{2}-[0-9]{4}\t[0-9]{2}:[0-9]{2}:[0-9]{2}\t"
                                 "[^\t]+\tperf_mod\t1\t +[0-9]+\\.[0-9]{3}\t-?[0-9]+\t0\t0\t0\n"
                                 "@@\t.*\tperf_mod\t2\t.*\n"));
}

// Without a dot nothing is cut off, so the six characters added at opening stay in front of
// ".CLOSED_".
TEST_F(PerfLogDeathTest, ClosedNameWithoutADotKeepsTheUniquePart) {
  setenv("QORX_STAT_ON", "T", 1);
  setenv("QORX_STAT_OUT", (dir_ / "perflog").c_str(), 1);
  EXPECT_EXIT(run_queries_and_exit(), ::testing::ExitedWithCode(0), "");
  std::vector<std::string> names = files();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_THAT(names[0], MatchesRegex("perflog[A-Za-z0-9]{6}\\.CLOSED_[A-Za-z0-9]{6}"));
}

// The first closed query opens the log under the counting handler. The second has a parameter
// without a value, and with no handler set the default one ends the process with code 1. The block
// has no exit of its own, so the test fails if that handler returns.
TEST_F(PerfLogDeathTest, RenamedAfterTheDefaultErrorHandler) {
  setenv("QORX_STAT_ON", "true", 1);
  setenv("QORX_STAT_OUT", (dir_ / "perf.log").c_str(), 1);
  EXPECT_EXIT(
      {
        connect();
        qorx_query_setup(1, "perf_mod", 1);
        qorx_close_query(1);
        qorx::g_slot[1].error_handler = nullptr;
        qorx_query_setup(1, "perf_mod", 2);
        qorx_query(1, "select @missing");
        qorx_get_exec(1);
      },
      ::testing::ExitedWithCode(1), "QORX_DEFAULT_ERROR_HANDLER");
  std::vector<std::string> names = files();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_THAT(names[0], MatchesRegex("perf\\.CLOSED_.*"));
}

// "true" and "T" turn the log on in the other cases; "yes" does not, and no file appears.
TEST_F(PerfLogDeathTest, OffUnlessAskedWithT) {
  setenv("QORX_STAT_ON", "yes", 1);
  setenv("QORX_STAT_OUT", (dir_ / "perf.log").c_str(), 1);
  EXPECT_EXIT(run_queries_and_exit(), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(files().empty());
}

// In all three cases the queries still run and the child exits with 0: a log that cannot be opened
// costs only the statistics.
TEST_F(PerfLogDeathTest, MissingOrBadOutputIsReported) {
  setenv("QORX_STAT_ON", "true", 1);
  EXPECT_EXIT(run_queries_and_exit(), ::testing::ExitedWithCode(0),
              "QORX_STAT_OUT not defined, even though QORX_STAT_ON is.\n"
              "Query performance statistics will NOT be collected.\n");
  // The directories "no" and "such" do not exist. The six characters after "perf.log" in the
  // message are the unique part.
  setenv("QORX_STAT_OUT", (dir_ / "no" / "such" / "perf.log").c_str(), 1);
  EXPECT_EXIT(run_queries_and_exit(), ::testing::ExitedWithCode(0),
              "Failed to open query performance statistics file .*perf\\.log.{6}\n"
              "Query performance statistics will NOT be collected.\n");
  // 250 characters and the six added ones make 256, one more than the 255 bytes that common file
  // systems allow for a name.
  setenv("QORX_STAT_OUT", (dir_ / std::string(250, 'x')).c_str(), 1);
  EXPECT_EXIT(run_queries_and_exit(), ::testing::ExitedWithCode(0), "will NOT be collected");
  EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace layer_test
