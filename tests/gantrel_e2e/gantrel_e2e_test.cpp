// The built gantrel on the example data, end to end: a FITS and a binary
// output read back through the table library (gantrel_dump_table), and the
// messages and exit status of the failures a run can meet. Runs on the
// embedded client, or through FreeTDS and the peer when TDSPEER_SERVER is set.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/gantrel_e2e/run_program.h"
#include "tests/tdspeer/peer_env.h"

namespace fs = std::filesystem;

namespace {

using e2e::run;
using e2e::run_result;
using e2e::slurp;

class GantrelE2E : public testing::Test {
 protected:
  std::string dir;     // scratch directory of this test
  std::string top;     // VELM_TOP: a copy of the example top directory
  std::string acarea;  // password directory
  std::vector<std::string> env;

  void SetUp() override {
    char name[] = "/tmp/gantrel_e2eXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    top = dir + "/top";
    fs::create_directories(top);
    fs::copy(EXAMPLE_TOP "/data", top + "/data", fs::copy_options::recursive);
    acarea = dir + "/acarea";
    fs::create_directories(acarea);
    std::string server = "embedded";
    std::string dbdir = EXAMPLE_DB_DIR;
    if (tdspeer::through_peer()) {
      server = tdspeer::peer_server();
      dbdir = tdspeer::peer_dbdir();
      for (const char* db : {"velm_ops.db", "master.db"})
        fs::copy_file(std::string(EXAMPLE_DB_DIR) + "/" + db, dbdir + "/" + db,
                      fs::copy_options::overwrite_existing);
      env.push_back("DSQUERY=" + server);
      env.push_back("VELM_SERVER_2=" + server);
    } else {
      env.push_back("QORX_SQLITE_DIR=" + dbdir);
      env.push_back("VELM_SERVER_2=" + server);
    }
    std::ofstream(acarea + "/calread.dat") << server << " calread-example\n";
    env.push_back("ACAREA=" + acarea);
    env.push_back("VELM_TOP=" + top);
    for (const char* keep : {"FREETDSCONF", "TDSVER", "HOME"}) {
      if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    }
  }
  void TearDown() override { fs::remove_all(dir); }

  run_result gantrel(const std::string& output, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {GANTREL_EXE, "date=jan-01-2001"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(output);
    return run(args, env, dir);
  }
  run_result dump(const std::string& table) { return run({DUMP_EXE, table}, {}, dir); }
  void write(const std::string& file, const std::string& text) { std::ofstream(top + "/data/" + file) << text; }
};

// Rows of the example run: TIME | COMPNAME | FILENAME (COMMENT checked apart).
const char* const kRows[][3] = {
    {"jan 11 1999 11:11am", "cam_blue", "bindir$cam_blue_001_thr.fits"},
    {"mar 2 1999 8:00am", "cam_red", "fitsdir$cam_red_001_thr.fits"},
    {"feb 20 2000 2:30pm", "cam_wide1", "fitsdir$cam_wide1_002_thr.fits[cam_wide1]"},
    {"oct 1 1997 12:00pm", "mirror_1", "thru$text/ota_mirrors_001_thr.fits[mirror_1]"},
    {"oct 1 1997 12:00pm", "mirror_2", "thru$text/ota_mirrors_001_thr.fits[mirror_2]"},
};

void check_output(const std::string& dumped) {
  for (const char* kw : {"INSTRUME = QVT\n", "DBTABLE = QXCOMPLIST\n",
                         "DESCRIP = The lookup table for the QVT component throughputs\n",
                         "USEAFTER = Apr 1 2000 12:00:00 pm\n", "HISTORY = Created on "})
    EXPECT_NE(dumped.find(kw), std::string::npos) << kw;
  std::string body = dumped.substr(dumped.find("TIME | COMPNAME | FILENAME | COMMENT\n"));
  std::vector<std::string> lines;
  for (size_t p = 0, q; (q = body.find('\n', p)) != std::string::npos; p = q + 1) lines.push_back(body.substr(p, q - p));
  ASSERT_EQ(lines.size(), 6u) << dumped;
  for (int r = 0; r < 5; r++) {
    std::string want = std::string(kRows[r][0]) + " | " + kRows[r][1] + " | " + kRows[r][2] + " | ";
    EXPECT_EQ(lines[static_cast<size_t>(r) + 1].substr(0, want.size()), want);
  }
  // The long comment is squeezed, lower-cased and cut to its 68 characters.
  std::string comment = lines[1].substr(lines[1].rfind(" | ") + 3);
  EXPECT_EQ(comment.substr(0, 57), "blue camera throughput from the 1998 thermal vacuum tests");
  EXPECT_LE(comment.size(), 68u);
}

TEST_F(GantrelE2E, BinaryOutput) {
  std::string out = dir + "/comptab.tab";
  run_result r = gantrel(out);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.status, 0);
  run_result d = dump(out);
  ASSERT_EQ(d.status, 0) << d.err;
  check_output(d.out);
  // Asked again for the same output: error 15 and the table untouched.
  std::string before = slurp(out);
  r = gantrel(out);
  EXPECT_EQ(r.err, "Cannot write to file (" + out + ": file exists and clobber is off)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(slurp(out), before);
}

TEST_F(GantrelE2E, FitsOutput) {
  std::string out = dir + "/comptab.fits";
  run_result r = gantrel(out);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.status, 0);
  run_result d = dump(out);
  ASSERT_EQ(d.status, 0) << d.err;
  check_output(d.out);
  run_result v = run({FITSVERIFY_EXE, "-q", out}, {}, dir);
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  r = gantrel(out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot write to file (" + out), std::string::npos) << r.err;
}

TEST_F(GantrelE2E, NoCandidateColumnIsAWarning) {
  std::string out = dir + "/lamp.tab";
  run_result r = gantrel(out, {"ext=tab"});
  EXPECT_EQ(r.err, "No throughput column found in table (thru$text/lamp_uv_001_thr.tab)\n");
  EXPECT_EQ(r.status, 1);
  run_result d = dump(out);
  EXPECT_NE(d.out.find("| lamp_uv | thru$text/lamp_uv_001_thr.tab[] |"), std::string::npos) << d.out;
}

TEST_F(GantrelE2E, Failures) {
  struct {
    const char* thrucat;    // catalog written for the case
    std::string err;        // standard error expected
  } cases[] = {
      {"cam_blue_*  bindir$\ncam_*  fitsdir$\n", ""},
      {"*  data/nowhere/\n", ""},  // filled in below: the host path
      {"*  nosuch$\n", "No translation for logical name (nosuch)\n"},
  };
  cases[0].err = "Match not found in throughput catalog (ota_mirrors_001_thr.fits)\n";
  cases[1].err = "Cannot open file (" + top + "/data/nowhere/cam_blue_001_thr.fits)\n";
  for (const auto& c : cases) {
    write("thrucat.dat", c.thrucat);
    std::string out = dir + "/fail.tab";
    run_result r = gantrel(out);
    EXPECT_EQ(r.err, c.err) << c.thrucat;
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(out)) << c.thrucat;  // nothing written
  }
}

// Under a file-size limit, whatever phase meets it (the database layer's
// statistics log, written while the database works; the table writer), the
// run ends with error 15 naming the limit, never by the signal, and leaves
// no output.
TEST_F(GantrelE2E, FileSizeLimitIsErrorFifteenInEveryPhase) {
  std::vector<std::string> logged = env;
  logged.push_back("QORX_STAT_ON=T");
  logged.push_back("QORX_STAT_OUT=" + dir + "/stat");
  for (const char* name : {"limited.tab", "limited.fits"}) {
    for (rlim_t limit : {rlim_t{1}, rlim_t{20}, rlim_t{200}, rlim_t{1024}}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(limit));
      std::string out = dir + "/" + name;
      run_result r = run({GANTREL_EXE, "date=jan-01-2001", out}, logged, dir, limit);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("Cannot write to file ("), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("file size limit exceeded"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

}  // namespace
