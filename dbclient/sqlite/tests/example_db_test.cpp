// The example calibration database answers the tool's four statements as its
// rows promise (see examples/db/velm_ops.sql).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "dbclient/sqlite/tests/report_stub.h"

namespace dbc::sqlite_test {
namespace {

// Streams the raw buffer, so newlines and blanks survive. A path that does not open gives an empty
// string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Row {
  std::string date, file, comment, comp;
};

// The tool's statements as the database layer sends them.
std::vector<Row> component_query(Client& c, const std::string& cutoff, const std::string& ext) {
  // Keeps, per compname, the latest useafter_date strictly before the cutoff. The extension plays
  // no part here, so a component whose latest file has another extension gives no row in the later
  // select.
  EXPECT_EQ(c.exec(" select distinct max(a.useafter_date) useafter_date, compname into #temp1 "
                   "from lumsim_file a, lumsim_row b where a.useafter_date < \"" + cutoff +
                   "\" and a.reference_file_type = 'THROUGHPUT' and a.file_name = b.file_name "
                   "and a.reject_flag = 'N' group by b.compname"),
            SUCCEED);
  // Group by leaves one row per compname, so the unique index can be built; a repeated pair would
  // make this fail.
  EXPECT_EQ(c.exec(" create unique nonclustered index tmp_i on #temp1(compname, useafter_date)"),
            SUCCEED);
  const dbc::Backend* be = c.be;
  // Joining on both compname and date picks the in-force file. A file serving two components comes
  // back twice, as OTA_MIRRORS_001_THR.FITS does for mirror_1 and mirror_2.
  be->cmd(c.conn,
          (" select a.general_availability_date availability_date, a.file_name file_name, "
           "a.comment comment, b.compname compname from lumsim_file a, lumsim_row b, #temp1 t "
           "where a.reference_file_type = 'THROUGHPUT' and a.file_name = b.file_name and "
           "a.reject_flag = 'N' and t.compname = b.compname and t.useafter_date = "
           "a.useafter_date and a.file_name like '%." + ext + "' order by b.compname")
              .c_str());
  std::vector<Row> rows;
  EXPECT_EQ(be->sqlexec(c.conn), SUCCEED);
  EXPECT_EQ(be->results(c.conn), SUCCEED);
  char date[64], file[64], comp[64];
  // Binding comes after results and before the first nextrow, which fills these buffers. Column 3
  // stays unbound because its text can outgrow a small fixed buffer.
  be->bind(c.conn, 1, DBC_STRINGBIND, 63, reinterpret_cast<BYTE*>(date));
  be->bind(c.conn, 2, DBC_STRINGBIND, 63, reinterpret_cast<BYTE*>(file));
  be->bind(c.conn, 4, DBC_STRINGBIND, 63, reinterpret_cast<BYTE*>(comp));
  while (be->nextrow(c.conn) == REG_ROW) {
    const BYTE* text = be->data(c.conn, 3);
    // The next nextrow overwrites the buffers, so each row is copied out here. The comment is
    // built from datlen, not from a terminator.
    rows.push_back({date, file,
                    std::string(reinterpret_cast<const char*>(text),
                                static_cast<std::size_t>(be->datlen(c.conn, 3))),
                    comp});
  }
  EXPECT_EQ(be->results(c.conn), NO_MORE_RESULTS);
  // Callers reuse one connection, and the next call's select into needs the name #temp1 free
  // again.
  EXPECT_EQ(c.exec(" drop table #temp1"), SUCCEED);
  return rows;
}

// Keeps the row order, so comparing the result also checks the order by.
std::vector<std::string> files(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.comp + " " + r.file);
  return out;
}

class ExampleDb : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_reports();
    server_.add_database("master", read_file(EXAMPLES_DIR "/db/master.sql").c_str());
  }
  // Built before SetUp runs, so velm_ops is already there when master is added.
  ServerDir server_{"velm_ops", read_file(EXAMPLES_DIR "/db/velm_ops.sql").c_str()};
};

// The password file line is "<server> <password>"; the layer sends it lower-cased.
std::string example_password(std::string* server = nullptr) {
  std::istringstream line(read_file(EXAMPLES_DIR "/acarea/calread.dat"));
  std::string srv, password;
  line >> srv >> password;
  if (server) *server = srv;
  return password;
}

TEST_F(ExampleDb, LoginWithTheExamplePasswordFile) {
  std::string server;
  const std::string password = example_password(&server);
  EXPECT_EQ(server, "embedded");
  const dbc::Backend* be = sqlite_backend();
  LoginSettings login;
  login.user = "calread";
  login.password = password;
  void* conn = be->open(login, "EMBEDDED", nullptr);
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(be->use(conn, "velm_ops"), SUCCEED);
  be->close(conn);
  // One extra character must make open return null, so there is no connection to close.
  login.password = password + "x";
  EXPECT_EQ(be->open(login, "EMBEDDED", nullptr), nullptr);
}

TEST_F(ExampleDb, CutOffsAndExtensions) {
  Client c("velm_ops", example_password().c_str());
  ASSERT_NE(c.conn, nullptr) << (g_msgs.empty() ? "" : g_msgs.back().text);
  using V = std::vector<std::string>;
  // Rows are sorted by compname, which is why index 2 below is cam_wide1.
  EXPECT_EQ(files(component_query(c, "Jan 1 2001", "FITS")),
            (V{"cam_blue CAM_BLUE_001_THR.FITS", "cam_red CAM_RED_001_THR.FITS",
               "cam_wide1 CAM_WIDE1_002_THR.FITS", "mirror_1 OTA_MIRRORS_001_THR.FITS",
               "mirror_2 OTA_MIRRORS_001_THR.FITS"}));
  EXPECT_EQ(files(component_query(c, "Jan 1 2001", "TAB")), (V{"lamp_uv LAMP_UV_001_THR.TAB"}));
  EXPECT_EQ(files(component_query(c, "Jan 1 2001", "fits")), V{});  // case counts
  // The in-force file changes at its useafter date, to the minute.
  EXPECT_EQ(files(component_query(c, "Feb 15 2000 12:00:00 pm", "FITS"))[2],
            "cam_wide1 CAM_WIDE1_001_THR.FITS");
  // The comparison is strict: a cutoff of 12:00 still yields file 001, and one minute later 002
  // takes over.
  EXPECT_EQ(files(component_query(c, "Feb 15 2000 12:01:00 pm", "FITS"))[2],
            "cam_wide1 CAM_WIDE1_002_THR.FITS");
  EXPECT_EQ(files(component_query(c, "Jan 1 2030", "FITS"))[2],
            "cam_wide1 CAM_WIDE1_003_THR.FITS");
  // No date precedes this cutoff, so #temp1 is empty, yet all four statements must still succeed.
  EXPECT_EQ(files(component_query(c, "Jan 1 1990", "FITS")), V{});

  const std::vector<Row> rows = component_query(c, "Apr 1 2000 12:00:00 pm", "FITS");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].date, "Jan 11 1999 11:11AM");
  // The long comment must arrive uncut, with its line breaks and runs of blanks intact.
  EXPECT_GT(rows[0].comment.size(), 200u);
  EXPECT_NE(rows[0].comment.find('\n'), std::string::npos);
  EXPECT_NE(rows[0].comment.find("  "), std::string::npos);
  EXPECT_EQ(rows[4].date, "Oct  1 1997 12:00PM");
}

}  // namespace
}  // namespace dbc::sqlite_test
