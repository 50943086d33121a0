// The whole gantrel run against generated data on the embedded database:
// 1,000 and 10,000 components, ten components per throughput table (so each
// table is met ten times, a text table of five candidate columns) or one
// (each table opened for one component only, so that opening tables is most
// of the run). Each iteration runs the built program once and writes a
// row-ordered table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A top directory, password directory and database of n components.
struct scale_data {
  // The constructor fills this directory and the destructor deletes it with its contents, so the
  // object must outlive each run that uses the paths in env.
  fs::path dir;
  std::vector<std::string> env;

  scale_data(int n, int per_table) {
    // mkdtemp overwrites the six X characters inside name's own buffer, so dir may only be taken
    // from name after the call.
    std::string name = (fs::temp_directory_path() / "gantrel_scale.XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    dir = name;
    fs::create_directories(dir / "acarea");
    fs::create_directories(dir / "top/data/thru");
    std::ofstream(dir / "acarea/calread.dat") << "benchsrv bench\n";
    fs::permissions(dir / "acarea/calread.dat", fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(dir / "top/data/thrucat.dat") << "*  thru$\n";
    std::ofstream(dir / "top/data/directory.dat") << "thru  data/thru/\n";

    sqlite3* db = nullptr;
    if (sqlite3_open((dir / "velm_ops.db").c_str(), &db) != SQLITE_OK) std::abort();
    // The begin opens one transaction around all the inserts, closed by the commit after the loop.
    // Without it SQLite would commit each inserted row on its own, which makes building 10,000
    // components far slower.
    exec(db,
         "create table lumsim_file(file_name varchar(64), useafter_date datetime,"
         " general_availability_date datetime, reference_file_type varchar(20),"
         " reject_flag char(1), comment text);"
         "create table lumsim_row(file_name varchar(64), compname varchar(18));"
         "begin");
    sqlite3_stmt* file = nullptr;
    sqlite3_stmt* row = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into lumsim_file values(?, '2001-01-01 00:00:00.000',"
                       " '2001-01-02 00:00:00.000', 'THROUGHPUT', 'N', 'generated table')",
                       -1, &file, nullptr);
    sqlite3_prepare_v2(db, "insert into lumsim_row values(?, ?)", -1, &row, nullptr);
    // One pass per table, rounding up: n = 1000 with per_table = 10 gives t = 0 to 99, and with
    // per_table = 1 gives 1,000 tables.
    for (int t = 0; t * per_table < n; ++t) {
      char fname[32];
      std::snprintf(fname, sizeof fname, "T%05d_THR.FITS", t);
      step(file, {fname});
      std::string lower = fname;  // the tool looks for the name in lower case
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::ofstream table(dir / "top/data/thru" / lower);
      table << "#c wavelength d\n";
      // Only even c gets a column, so ten components per table give the five columns comp_0,
      // comp_2 to comp_8, while the database rows below name all ten.
      for (int c = 0; c < per_table; c += 2) table << "#c comp_" << c << "_" << t << " d\n";
      for (int w = 1000; w <= 2000; w += 1000) {
        table << w;
        // A column has the same value at both wavelengths: 0.1 for c = 0, 0.2 for c = 2, up to 0.5
        // for c = 8.
        for (int c = 0; c < per_table; c += 2) table << " 0." << (c / 2 + 1);
        table << "\n";
      }
      // The second condition ends a partly filled last table at n: with n = 25 and per_table = 10,
      // table 2 gets five rows, c = 0 to 4.
      for (int c = 0; c < per_table && t * per_table + c < n; ++c) {
        std::string comp = "comp_" + std::to_string(c) + "_" + std::to_string(t);
        step(row, {fname, comp});
      }
    }
    // Both statements have to be finalized before sqlite3_close, which otherwise refuses with
    // SQLITE_BUSY and leaves the connection open.
    sqlite3_finalize(file);
    sqlite3_finalize(row);
    exec(db, "commit");
    sqlite3_close(db);
    // This is the whole environment of the child, since execve passes on nothing else from the
    // benchmark's own. The server name is the one written to calread.dat above.
    env = {"QORX_SQLITE_DIR=" + dir.string(), "ACAREA=" + (dir / "acarea").string(),
           "VELM_SERVER_2=benchsrv", "VELM_TOP=" + (dir / "top").string(), "clobber=yes"};
  }
  ~scale_data() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  static void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  static void step(sqlite3_stmt* st, const std::vector<std::string>& values) {
    // A statement that has run must be reset before it can be bound again. Parameters count from
    // 1, hence i + 1, and SQLITE_TRANSIENT makes SQLite copy the text, because the binding
    // outlasts the caller's temporary vector.
    sqlite3_reset(st);
    for (std::size_t i = 0; i < values.size(); ++i)
      sqlite3_bind_text(st, static_cast<int>(i + 1), values[i].c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
  }
};

// Runs gantrel once; its exit status.
int run_gantrel(const scale_data& data, const std::string& output) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<std::string> args = {GANTREL_EXE, "date=jan-01-2002", output};
    std::vector<char*> argv;
    // The pointers refer into the strings of args, which must not grow or change from here until
    // execve.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = data.env;
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::freopen("/dev/null", "w", stderr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_GantrelRun(benchmark::State& state) {
  // One data set per size, made once, removed at exit.
  static std::map<std::pair<int, int>, std::unique_ptr<scale_data>> made;
  int n = static_cast<int>(state.range(0));
  int per_table = static_cast<int>(state.range(1));
  auto key = std::make_pair(n, per_table);
  // Building happens before the timed loop. The map holds pointers because a copied scale_data
  // would delete the shared directory when the copy was destroyed.
  if (made.find(key) == made.end()) made[key] = std::make_unique<scale_data>(n, per_table);
  const scale_data& data = *made[key];
  std::string output = (data.dir / "comptab.tab").string();
  for (auto _ : state) {
    if (run_gantrel(data, output) != 0) {
      state.SkipWithError("gantrel failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["components"] = n;
  state.counters["per_table"] = per_table;
}

// The arguments are n and per_table. Real time is used because the work happens in a child
// process, which the benchmark's own CPU time would leave out.
BENCHMARK(BM_GantrelRun)
    ->Args({1000, 10})
    ->Args({10000, 10})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
