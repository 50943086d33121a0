// A small calibration database for the component query, served by the
// embedded SQLite client: a directory with velm_ops.db, a password directory
// with calread.dat, a top directory (VELM_TOP) whose catalog sends every file
// to data/thru/, where each throughput file is a small text table with a
// "throughput" column, and the environment that points the tool at them
// (clobber=yes: the runs write the same output over and over).
//
// Components and their throughput files (cut-off dates in brackets):
//   CAM_WIDE1, CAM_WIDE2  CAM_WIDE.FITS  (from 2000-01-01; both share it)
//   FILT                  FILT_A.C0F     (from 2000-03-01)
//   ODD                   ODD.FI'TS      (from 2000-03-01)
//   BANDA                 BANDA.T_F      (from 2000-03-01)
//   BANDB                 BANDB.TXF      (from 2000-03-01)
//   HUGE                  HUGE.TXT       (from 2000-03-01; a comment of 20000 bytes)
//   LAMP                  LAMP_001.FITS  (from 2001-01-01; a long comment)
//                         LAMP_002.FITS  (from 2002-06-01)
//                         LAMP_003.FITS  (from 2002-07-01, rejected)
//                         LAMP_IMG.FITS  (from 2002-08-01, not a throughput file)
//                         LAMP_004.FITS  (from 2003-06-01)
#ifndef GANTREL_TESTS_DBFIXTURE_H
#define GANTREL_TESTS_DBFIXTURE_H

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The comment of LAMP_001.FITS: 200 characters with a line break, a tab and
// runs of blanks.
inline std::string long_comment() {
  std::string text = "First  Lamp   Throughput\n\tMeasured  ";
  while (text.size() < 200) text += "Again  ";
  text.resize(200);
  return text;
}

// The comment of HUGE.TXT: 20000 bytes, longer than the tool keeps.
inline std::string huge_comment() {
  std::string text;
  for (int i = 0; text.size() < 20000; ++i) text += "Word" + std::to_string(i % 10) + " ";
  text.resize(20000);
  return text;
}

struct db_fixture {
  std::string dir;     // QORX_SQLITE_DIR: holds velm_ops.db
  std::string acarea;  // ACAREA: holds calread.dat
  std::string top;     // VELM_TOP: the alias files and the throughput tables
  pid_t owner;         // the process that removes the files

  db_fixture() : owner(getpid()) {
    char name[] = "/tmp/compqryXXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    dir = name;
    acarea = dir + "/acarea";
    mkdir(acarea.c_str(), 0700);
    std::ofstream(acarea + "/calread.dat") << "# server password\nCALSRV Secret\n";
    std::ofstream(acarea + "/empty.dat") << "";

    sqlite3* db = nullptr;
    if (sqlite3_open((dir + "/velm_ops.db").c_str(), &db) != SQLITE_OK) std::abort();
    exec(db,
         "create table lumsim_file(file_name varchar(64), useafter_date datetime,"
         " general_availability_date datetime, reference_file_type varchar(20),"
         " reject_flag char(1), comment text);"
         "create table lumsim_row(file_name varchar(64), compname varchar(32));");
    file(db, "LAMP_001.FITS", "2001-01-01 00:00:00.000", "2001-02-03 10:30:00.000", "THROUGHPUT", "N",
         long_comment().c_str());
    file(db, "LAMP_002.FITS", "2002-06-01 00:00:00.000", "2002-06-05 00:00:00.000", "THROUGHPUT", "N",
         "Later  Lamp");
    file(db, "LAMP_003.FITS", "2002-07-01 00:00:00.000", "2002-07-02 00:00:00.000", "THROUGHPUT", "Y",
         "Rejected");
    file(db, "LAMP_IMG.FITS", "2002-08-01 00:00:00.000", "2002-08-02 00:00:00.000", "IMAGE", "N", "Image");
    file(db, "LAMP_004.FITS", "2003-06-01 00:00:00.000", "2003-06-02 00:00:00.000", "THROUGHPUT", "N",
         "Newest lamp");
    file(db, "CAM_WIDE.FITS", "2000-01-01 00:00:00.000", "2000-01-05 00:00:00.000", "THROUGHPUT", "N",
         nullptr);
    file(db, "FILT_A.C0F", "2000-03-01 00:00:00.000", "2000-03-02 00:00:00.000", "THROUGHPUT", "N",
         "Filter");
    file(db, "ODD.FI'TS", "2000-03-01 00:00:00.000", "2000-03-02 00:00:00.000", "THROUGHPUT", "N", "Odd");
    file(db, "BANDA.T_F", "2000-03-01 00:00:00.000", "2000-03-02 00:00:00.000", "THROUGHPUT", "N", "A");
    file(db, "HUGE.TXT", "2000-03-01 00:00:00.000", "2000-03-02 00:00:00.000", "THROUGHPUT", "N",
         huge_comment().c_str());
    file(db, "BANDB.TXF", "2000-03-01 00:00:00.000", "2000-03-02 00:00:00.000", "THROUGHPUT", "N", "B");
    const char* rows[][2] = {
        {"LAMP_001.FITS", "LAMP"},      {"LAMP_002.FITS", "LAMP"},      {"LAMP_003.FITS", "LAMP"},
        {"LAMP_IMG.FITS", "LAMP"},      {"LAMP_004.FITS", "LAMP"},      {"CAM_WIDE.FITS", "CAM_WIDE2"},
        {"CAM_WIDE.FITS", "CAM_WIDE1"}, {"FILT_A.C0F", "FILT"},         {"ODD.FI'TS", "ODD"},
        {"BANDA.T_F", "BANDA"},         {"BANDB.TXF", "BANDB"},         {"HUGE.TXT", "HUGE"},
    };
    top = dir + "/top";
    std::filesystem::create_directories(top + "/data/thru");
    std::ofstream(top + "/data/thrucat.dat") << "*  thru$\n";
    std::ofstream(top + "/data/directory.dat") << "thru  data/thru/\n";
    for (const auto& r : rows) {
      std::string fname = r[0];
      for (char& c : fname) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::ofstream(top + "/data/thru/" + fname) << "#c wavelength d\n#c throughput d\n1000 0.5\n";
    }
    for (const auto& r : rows) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "insert into lumsim_row values(?, ?)", -1, &st, nullptr);
      sqlite3_bind_text(st, 1, r[0], -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, r[1], -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) != SQLITE_DONE) std::abort();
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
  }

  ~db_fixture() {
    if (getpid() != owner) return;  // a death-test child leaves the files alone
    unlink((acarea + "/calread.dat").c_str());
    unlink((acarea + "/empty.dat").c_str());
    rmdir(acarea.c_str());
    std::filesystem::remove_all(top);
    unlink((dir + "/velm_ops.db").c_str());
    rmdir(dir.c_str());
  }

  // The environment of a run against this database.
  std::vector<std::string> env() const {
    return {"QORX_SQLITE_DIR=" + dir, "ACAREA=" + acarea, "DSQUERY=CALSRV", "VELM_TOP=" + top, "clobber=yes"};
  }

  // Puts that environment into this process.
  void apply() const {
    for (const auto& e : env()) {
      std::size_t eq = e.find('=');
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
  }

 private:
  static void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }

  static void file(sqlite3* db, const char* name, const char* useafter, const char* avail, const char* type,
                   const char* reject, const char* comment) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "insert into lumsim_file values(?, ?, ?, ?, ?, ?)", -1, &st, nullptr);
    const char* v[] = {name, useafter, avail, type, reject, comment};
    for (int i = 0; i < 6; ++i) {
      if (v[i] == nullptr) {
        sqlite3_bind_null(st, i + 1);
      } else {
        sqlite3_bind_text(st, i + 1, v[i], -1, SQLITE_TRANSIENT);
      }
    }
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    sqlite3_finalize(st);
  }
};

// The fixture of this process, made at the first call.
inline const db_fixture& fixture() {
  static db_fixture f;
  return f;
}

#endif
