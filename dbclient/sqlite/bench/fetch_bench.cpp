// Fetch speed of the embedded client: rows of the calibration tables' shape
// delivered into string binds, and the date literal translation of a batch.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dbclient/backend.h"

namespace dbc {

// The dispatcher's handlers, which the client calls; nothing to record here.
int report_msg(DBPROCESS*, DBINT, int, int, const char*, const char*, const char*, int) {
  return 0;
}
int report_err(DBPROCESS*, int, int, int, const char*, const char*) { return INT_CANCEL; }

}  // namespace dbc

namespace {

// Owns a temporary directory holding one database of generated rows, and a connection to it. It is
// built before the timed loop and destroyed after it, so neither setup nor removal counts in the
// timing.
struct Fixture {
  std::string dir;
  const dbc::Backend* be = dbc::sqlite_backend();
  void* conn = nullptr;

  explicit Fixture(long rows) {
    char tmpl[] = "/tmp/sqlite_bench_XXXXXX";
    // mkdtemp fills in the six X's in place, so tmpl has to be a writable array.
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    // Set before init and open, so that the client finds bench.db in this directory.
    setenv("QORX_SQLITE_DIR", dir.c_str(), 1);
    sqlite3* db = nullptr;
    sqlite3_open((dir + "/bench.db").c_str(), &db);
    // The recursion counts from 1 to rows, so 1000 rows run from FILE_1_THR.FITS to
    // FILE_1000_THR.FITS.
    const std::string sql =
        "CREATE TABLE f (file_name varchar(64), useafter_date datetime, comment text);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(rows) +
        ") INSERT INTO f SELECT 'FILE_' || i || '_THR.FITS', '2000-01-01 12:00:00.000', "
        "'a comment of some length for row ' || i FROM n;";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    be->init();
    conn = be->open(dbc::LoginSettings{}, "BENCH", nullptr);
    be->use(conn, "bench");
  }
  ~Fixture() {
    // The connection is closed while its files still exist; the directory goes afterwards.
    be->close(conn);
    std::filesystem::remove_all(dir);
  }
};

void BM_FetchRows(benchmark::State& state) {
  Fixture fx(state.range(0));
  char name[64], date[64];
  for (auto _ : state) {
    // The command is given anew in each pass, so its translation is timed along with the fetch.
    fx.be->cmd(fx.conn,
               "select file_name, useafter_date, comment from f where useafter_date < \"Jan 1 "
               "2001\" and file_name like '%.FITS' order by file_name");
    fx.be->sqlexec(fx.conn);
    fx.be->results(fx.conn);
    fx.be->bind(fx.conn, 1, dbc::DBC_STRINGBIND, 63, reinterpret_cast<dbc::BYTE*>(name));
    fx.be->bind(fx.conn, 2, dbc::DBC_STRINGBIND, 63, reinterpret_cast<dbc::BYTE*>(date));
    long n = 0;
    while (fx.be->nextrow(fx.conn) == dbc::REG_ROW) {
      benchmark::DoNotOptimize(fx.be->data(fx.conn, 3));
      ++n;
    }
    // Uses up the remaining result sets, so that the next pass starts with none pending.
    while (fx.be->results(fx.conn) == dbc::SUCCEED) {
    }
    // Each generated row meets both conditions of the query, so any other count means the fetch
    // went wrong and its speed says nothing.
    if (n != state.range(0)) state.SkipWithError("row count");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FetchRows)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
