// Connections: slots, server names, password files and login.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dbaccess/tests/layer_fixture.h"

namespace layer_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// Checks how a slot gets from its settings to an open connection: names are trimmed, translated
// through the environment and checked for length, the password comes from the slot or from a file,
// and failures free the slot. The fixture gives each test a temporary directory for password
// files. password_file writes a file there and also sets ACAREA, so tests that need the variable
// unset connect before calling it. connect_as sets the user of slot 1 and connects; the fake
// client's state then shows what reached the server.
class Connect : public Layer {
 protected:
  void SetUp() override {
    Layer::SetUp();
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("qorx_pw_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    Layer::TearDown();
  }
  void password_file(const std::string& user, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // connect reads it.
    std::ofstream(dir_ / (user + ".dat")) << text;
    setenv("ACAREA", dir_.c_str(), 1);
  }
  // Connects slot 1 as `user` with the password from the file.
  int connect_as(const std::string& user, const char* server = "SRV") {
    wqorx_setup(1, QORX_OPT_USER, user.c_str());
    return wqorx_connect(1, QORX_SYBASE, server, "db", counting_handler);
  }
  fs::path dir_;
};

// The user is given as "Reader" but the file is reader.dat: the file name uses the lowered user,
// while the login keeps the case that was set.
TEST_F(Connect, PasswordFileLines) {
  struct Case {
    std::string file;
    const char* server;
    int rc;
    const char* password;
  };
  // Blanks and tabs around both words are dropped. The 120-character line must not be read in
  // pieces, and a password of 32 characters is refused, not cut.
  const Case cases[] = {
      {"other pw1\nsrv Secret\n", "SRV", 0, "Secret"},   // servers compare passwords by case
      {"SRV MiXeD9\n", "srv", 0, "MiXeD9"},               // names match without case
      {"srv NULL\n", "SRV", 0, ""},                       // null in any case: empty
      {"SRV null\nsrv later\n", "srv", 0, ""},           // null: empty; first line wins
      {"  srv\t  tabbed  \n", "SRV", 0, "tabbed"},
      {"srv\n", "SRV", -1, nullptr},                     // no password on the line
      {"other x\n", "SRV", -1, nullptr},
      {std::string(120, 'z') + "\nsrv ok\n", "SRV", 0, "ok"},  // overlong line skipped whole
      {"srv " + std::string(32, 'p') + "\n", "SRV", -1, nullptr},
  };
  for (const Case& c : cases) {
    // A successful case leaves slot 1 connected, and connecting it again would be refused, so
    // every case starts from a clean layer and a clean fake.
    qorx::reset_for_tests();
    fake::reset();
    qorx_init_connection();
    qorx_set_report_destination(out_, nullptr);
    password_file("reader", c.file);
    EXPECT_EQ(connect_as("Reader", c.server), c.rc) << c.file;
    // The password pointer is null for failing cases, so it may be compared only after a success.
    if (c.rc == 0) {
      EXPECT_EQ(fake::state().last_login.password, c.password) << c.file;
      EXPECT_EQ(fake::state().last_login.user, "Reader") << "the slot's user goes as set";
    } else {
      EXPECT_EQ(fake::state().opens, 0);
      EXPECT_EQ(qorx_connected(1), QORX_NOT_CONNECTED) << "a failed connect frees the slot";
    }
  }
}

TEST_F(Connect, PasswordFileFailures) {
  // Runs before password_file has set ACAREA, which is what produces the message about the logical
  // name.
  EXPECT_EQ(connect_as("reader"), -1);
  EXPECT_THAT(output(), HasSubstr("Couldn't translate logical name for password files directory."));
  password_file("reader", "srv x\n");
  EXPECT_EQ(connect_as("nobody"), -1);
  EXPECT_THAT(output(), HasSubstr("Couldn't open password file for user (nobody)."));
  // The file has a line for srv but none for this server; the message shows the lowered name that
  // was compared.
  EXPECT_EQ(connect_as("reader", "OTHER"), -1);
  EXPECT_THAT(output(), HasSubstr("Couldn't find password in password file for user (reader) on this "
                                  "server (other)"));
  // A user name must not reach a file outside the password directory.
  fs::create_directories(dir_ / "sub");
  // The file exists and holds a matching line, so the failure must come from the slash in the user
  // name and not from a missing file.
  std::ofstream(dir_ / "sub" / "evil.dat") << "srv pw\n";
  EXPECT_EQ(connect_as("sub/evil"), -1);
  EXPECT_THAT(output(), HasSubstr("Couldn't open password file for user (sub/evil)."));
  EXPECT_EQ(connect_as("../x"), -1);
  EXPECT_EQ(fake::state().opens, 0);
}

TEST_F(Connect, PasswordFileDirectoryAndPathLimits) {
  // Set but empty is reported differently from not set at all.
  setenv("ACAREA", "", 1);
  EXPECT_EQ(connect_as("reader"), -1);
  EXPECT_THAT(output(), HasSubstr("Password files directory (ACAREA) is set but empty."));
  EXPECT_THAT(output(), Not(HasSubstr("Couldn't translate logical name")));
  // 100 characters of path: the file exists but its name does not fit.
  fs::path deep = dir_ / std::string(99 - dir_.string().size() - 11, 'd');
  fs::create_directories(deep);
  std::ofstream(deep / "reader.dat") << "srv pw\n";
  setenv("ACAREA", deep.c_str(), 1);
  ASSERT_EQ((deep / "reader.dat").string().size(), 100u);
  EXPECT_EQ(connect_as("reader"), -1);
  EXPECT_THAT(output(), HasSubstr("Password file path for user (reader) is longer than 99 characters"));
  EXPECT_EQ(fake::state().opens, 0);
  // One letter less makes 99. No such file exists, so the different message proves that the length
  // check passed.
  EXPECT_EQ(connect_as("reade"), -1) << "99 characters: the file is looked for";
  EXPECT_THAT(output(), HasSubstr("Couldn't open password file for user (reade)."));
}

TEST_F(Connect, PasswordFileOthersCanReadIsWarnedOnce) {
  qorx_set_report_level(QORX_WARN);
  password_file("reader", "srv pw\n");
  // The mode of a new file depends on the umask, so it is set explicitly before the case without a
  // warning.
  fs::permissions(dir_ / "reader.dat", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(connect_as("reader"), 0);
  EXPECT_THAT(output(), Not(HasSubstr("readable only by its owner")));
  // The slot must be free again before the next connect on it.
  qorx_disconnect_dbms(1);
  fs::permissions(dir_ / "reader.dat", fs::perms::group_read, fs::perm_options::add);
  EXPECT_EQ(connect_as("reader"), 0) << "only a warning";
  qorx_disconnect_dbms(1);
  EXPECT_EQ(connect_as("reader"), 0);
  const std::string text = output();
  const std::string warning = "Password file (reader.dat) should be readable only by its owner";
  ASSERT_THAT(text, HasSubstr(warning));
  // The first and last positions agree only if the text occurs once, although two connects saw the
  // group-readable file.
  EXPECT_EQ(text.find(warning), text.rfind(warning)) << "warned once per process";
}

// An overlong value is not just dropped: the slot remembers the refusal, and the connect fails
// instead of going on with the default.
TEST_F(Connect, RefusedSetupValueMakesTheConnectFail) {
  struct Case {
    int option;
    const char* what;
  };
  const Case cases[] = {{QORX_OPT_USER, "user name"},
                        {QORX_OPT_PASSWORD, "password"},
                        {QORX_OPT_APP_NAME, "application name"}};
  for (const Case& c : cases) {
    qorx::reset_for_tests();
    fake::reset();
    qorx_init_connection();
    qorx_set_report_destination(out_, nullptr);
    // With a file for the preset user and password files also switched off, a login under the
    // defaults would succeed, so the failure can come only from the refused value.
    password_file(qorx::g_slot[1].user, "srv ownerpw\n");
    wqorx_setup(1, QORX_OPT_NO_PASSWORD_FILE, "TRUE");
    wqorx_setup(1, c.option, std::string(40, 'x').c_str());
    EXPECT_EQ(wqorx_connect(1, QORX_SYBASE, "SRV", "db", counting_handler), -1) << c.what;
    EXPECT_THAT(output(), HasSubstr(std::string("The ") + c.what +
                                    " set for this connection was refused; not connecting"));
    EXPECT_EQ(fake::state().opens, 0) << "never logs in as someone else";
    EXPECT_EQ(qorx_connected(1), QORX_NOT_CONNECTED);
    // A later value that fits clears the refusal.
    wqorx_setup(1, c.option, "fits");
    EXPECT_EQ(wqorx_connect(1, QORX_SYBASE, "SRV", "db", counting_handler), 0) << c.what;
  }
  // A name given to the connect itself does not use the refused one.
  qorx::reset_for_tests();
  fake::reset();
  qorx_init_connection();
  qorx_set_report_destination(out_, nullptr);
  wqorx_setup(2, QORX_OPT_NO_PASSWORD_FILE, "TRUE");
  // 31 characters is one more than a user name may have.
  wqorx_setup(2, QORX_OPT_USER, std::string(31, 'u').c_str());
  int slot = 2;
  // Claims slot 2 so that the connect below works on the slot whose user name was refused.
  qorx_demand_connection(2);
  EXPECT_EQ(qorx_connect_dbms(QORX_SYBASE, "db", "SRV", "given", "", &slot), 0);
  EXPECT_EQ(fake::state().last_login.user, "given");
}

// 31 characters are accepted and 32 refused, for server and database alike. The server is printed
// in upper case because it is converted before the check.
TEST_F(Connect, OverlongServerNameIsNamed) {
  wqorx_setup(1, QORX_OPT_NO_PASSWORD_FILE, "TRUE");
  EXPECT_EQ(wqorx_connect(1, QORX_SYBASE, std::string(32, 's').c_str(), "velm_ops", counting_handler),
            -1);
  EXPECT_THAT(output(), HasSubstr("Server name is longer than 31 characters: " + std::string(32, 'S')));
  EXPECT_THAT(output(), HasSubstr("Unable to QORX connect to: velm_ops"));
  EXPECT_EQ(wqorx_connect(1, QORX_SYBASE, "SRV", std::string(32, 'd').c_str(), counting_handler), -1);
  EXPECT_THAT(output(), HasSubstr("Database name is longer than 31 characters: " + std::string(32, 'd')));
  // Checked before the last connect, which does open a connection.
  EXPECT_EQ(fake::state().opens, 0);
  EXPECT_EQ(wqorx_connect(1, QORX_SYBASE, std::string(31, 's').c_str(), "db", counting_handler), 0);
}

TEST_F(Connect, NoPasswordFileMeansEmptyPassword) {
  // Any value switches password files off; the text itself does not matter.
  wqorx_setup(1, QORX_OPT_NO_PASSWORD_FILE, "anything");
  EXPECT_EQ(connect_as("reader"), 0) << "ACAREA is not even set";
  EXPECT_EQ(fake::state().last_login.password, "");
}

TEST_F(Connect, GivenPasswordWinsAndIsNeverPrinted) {
  // The lowest-priority reports are turned on and a query is run, so that the search for the
  // password covers what those steps print.
  qorx_set_report_level(QORX_INFO);
  // The trailing blanks are not part of the password that reaches the login.
  wqorx_setup(1, QORX_OPT_PASSWORD, "Sekr1t   ");
  wqorx_setup(1, QORX_OPT_APP_NAME, "comptab");
  EXPECT_EQ(connect_as("reader"), 0);
  EXPECT_EQ(fake::state().last_login.password, "Sekr1t");
  EXPECT_EQ(fake::state().last_login.app, "comptab");
  qorx_query_setup(1, "m", 1);
  qorx_get_exec(1);
  qorx_close_query(1);
  EXPECT_THAT(output(), HasSubstr("Setting process name to: comptab"));
  EXPECT_THAT(output(), Not(HasSubstr("Sekr1t")));
}

TEST_F(Connect, EncryptionRefusedIsOnlyAWarning) {
  qorx_set_report_level(QORX_WARN);
  wqorx_setup(1, QORX_OPT_NO_PASSWORD_FILE, "TRUE");
  EXPECT_EQ(connect_as("reader"), 0);
  EXPECT_THAT(output(), HasSubstr("Error on sending enrypted password request to the server"));
  // The refusal goes to the report alone; the application's handler must not see it, since the
  // connect succeeds.
  EXPECT_EQ(g_handler_calls, 0);
}

// An empty name and SYBASE_10 both stand for the server named by DSQUERY, which is converted to
// upper case. SYBASE_2 is taken as an ordinary name.
TEST_F(Connect, DefaultServerNames) {
  struct Case {
    const char* server;
    const char* dsquery;
    const char* opened;
  };
  const Case cases[] = {
      {"SYBASE_10", "realsrv", "REALSRV"},
      {"", "realsrv", "REALSRV"},
      {"SYBASE_2", "realsrv", "SYBASE_2"},
  };
  for (const Case& c : cases) {
    qorx::reset_for_tests();
    qorx_init_connection();
    qorx_set_report_destination(out_, nullptr);
    setenv("DSQUERY", c.dsquery, 1);
    // -1 asks for a free slot; after the reset that is slot 0, the one prepared on the next line.
    int slot = -1;
    wqorx_setup(0, QORX_OPT_NO_PASSWORD_FILE, "TRUE");
    ASSERT_EQ(qorx_connect_dbms(QORX_SYBASE, "db", c.server, "", "", &slot), 0) << c.server;
    EXPECT_EQ(fake::state().last_server, c.opened);
  }
  qorx::reset_for_tests();
  qorx_set_report_destination(out_, nullptr);
  // With no server name and no DSQUERY there is nothing to connect to, and the claimed slot 3 must
  // be released again.
  unsetenv("DSQUERY");
  int slot = 3;
  qorx_demand_connection(3);
  qorx_establish_error_handler(&slot, counting_handler);
  EXPECT_EQ(qorx_connect_dbms(QORX_SYBASE, "db", "", "", "", &slot), -1);
  EXPECT_THAT(output(),
              HasSubstr("Couldn't translate default server name environment variable (DSQUERY)"));
  EXPECT_EQ(qorx_connected(3), QORX_NOT_CONNECTED);
}

// Slots 0 to 10 give eleven connections. The twelfth fails, and once slot 4 is released the next
// request gets exactly that one.
TEST_F(Connect, SlotsFillFromTheLowestAndRunOut) {
  // All slots are prepared first, because the connects choose their slots themselves.
  for (int i = 0; i < 11; ++i) wqorx_setup(i, QORX_OPT_NO_PASSWORD_FILE, "TRUE");
  for (int i = 0; i < 11; ++i) {
    int slot = -1;
    ASSERT_EQ(qorx_connect_dbms(QORX_SYBASE, "db", "SRV", "", "", &slot), 0);
    EXPECT_EQ(slot, i);
  }
  int slot = -1;
  qorx_suppress(1);
  qorx_set_report_level(QORX_WARN);
  EXPECT_EQ(qorx_connect_dbms(QORX_SYBASE, "db", "SRV", "", "", &slot), -1);
  EXPECT_THAT(output(), HasSubstr("Too many database connections"));
  EXPECT_EQ(qorx_disconnect_dbms(4), 0);
  EXPECT_EQ(qorx_connected(4), QORX_NOT_CONNECTED);
  EXPECT_EQ(qorx_connect_dbms(QORX_SYBASE, "db", "SRV", "", "", &slot), 0);
  EXPECT_EQ(slot, 4);
  // Slot numbers end at 10, so 11 gives -1 and not the "not connected" answer.
  EXPECT_EQ(qorx_connected(11), -1);
  EXPECT_THAT(output(), HasSubstr("11 is an invalid process number"));
}

TEST_F(Connect, MissingDatabaseClosesTheConnection) {
  // The fake lists the name in lower case and the call passes it in upper case, so the match
  // depends on the conversion.
  fake::state().missing_databases = {"nodb"};
  wqorx_setup(1, QORX_OPT_NO_PASSWORD_FILE, "TRUE");
  EXPECT_EQ(wqorx_connect(1, QORX_SYBASE, "SRV", "NODB", counting_handler), -1);
  EXPECT_THAT(output(), HasSubstr("Cannot access database <nodb> on server <SRV>"));
  EXPECT_THAT(output(), HasSubstr("Unable to QORX connect to: nodb"));
  // The login itself succeeds and choosing the database fails afterwards, so the open connection
  // has to be closed again.
  EXPECT_EQ(fake::state().opens, 1);
  EXPECT_EQ(fake::state().closes, 1);
  EXPECT_EQ(qorx_connected(1), QORX_NOT_CONNECTED);
}

// The size is checked too, so a second option sent during connect would fail here.
TEST_F(Connect, ConnectSetsTheTextSize) {
  connect();
  ASSERT_EQ(fake::state().options.size(), 1u);
  EXPECT_EQ(fake::state().options[0], "17 500000");
  EXPECT_EQ(fake::state().last_database, "db");
}

TEST_F(Connect, OuterConnectChecksAndTranslatesNames) {
  // Names are trimmed and looked up in upper case: "mysrv  " finds MYSRV. The translation is then
  // converted as well, servers to upper case and databases to lower case.
  setenv("MYSRV", "realserver", 1);
  setenv("MYDB", "Real_DB", 1);
  wqorx_setup(2, QORX_OPT_NO_PASSWORD_FILE, "TRUE");
  EXPECT_EQ(wqorx_connect(2, QORX_SYBASE, "mysrv  ", "mydb", counting_handler), 0);
  EXPECT_EQ(fake::state().last_server, "REALSERVER");
  EXPECT_EQ(fake::state().last_database, "real_db");
  // Slot 2 is still connected, so the call is refused before anything is opened.
  EXPECT_EQ(wqorx_connect(2, QORX_SYBASE, "X", "Y", counting_handler), -1);
  EXPECT_THAT(output(), HasSubstr("connection already exists"));
  EXPECT_EQ(fake::state().opens, 1) << "the open connection is left alone";
  EXPECT_EQ(wqorx_connect(12, QORX_SYBASE, "X", "Y", counting_handler), -1);
  EXPECT_THAT(output(), HasSubstr("use QORX_CONN_1 .. QORX_CONN_10"));
  // A database name is printed as it is, never read as a format.
  fake::state().bad_server = "BAD";
  wqorx_setup(3, QORX_OPT_NO_PASSWORD_FILE, "TRUE");
  EXPECT_EQ(wqorx_connect(3, QORX_SYBASE, "bad", "db%s%n", counting_handler), -1);
  EXPECT_THAT(output(), HasSubstr("Unable to QORX connect to: db%s%n"));
  EXPECT_THAT(output(), HasSubstr("Couldn't connect with server <BAD>"));
  EXPECT_THAT(output(), HasSubstr("*** DBDEAD or dbproc is NULL ***"));
}

TEST_F(Connect, SetupValues) {
  wqorx_setup(1, QORX_OPT_USER, "Someone   ");
  EXPECT_STREQ(qorx::g_slot[1].user, "Someone");
  // A refused value leaves the previous one in the slot, so "Someone" is still there.
  wqorx_setup(1, QORX_OPT_USER, std::string(31, 'u').c_str());
  EXPECT_STREQ(qorx::g_slot[1].user, "Someone") << "too long: refused";
  EXPECT_THAT(output(), HasSubstr("Value of option 1 is longer than 30 characters"));
  // Leading digits are taken and the rest ignored: "42abc" gives 42, and "x", having none, gives
  // 0.
  wqorx_setup(1, 5, "42abc");
  wqorx_setup(1, 6, "x");
  EXPECT_EQ(qorx::g_slot[1].option5, 42);
  EXPECT_EQ(qorx::g_slot[1].option6, 0);
  // The marker is a single character, so what follows the '?' is dropped.
  wqorx_setup(1, QORX_OPT_PARAM_MARKER, "?x");
  EXPECT_EQ(qorx::g_slot[1].param_marker, '?');
  EXPECT_EQ(wqorx_setup(1, 99, "ignored"), 1);
}

TEST_F(Connect, ReportSettingsFromTheEnvironment) {
  struct Case {
    const char* level;
    bool warn_printed;
  };
  // Level names are matched by case, so "qorx_warn" does not take effect and the warning stays
  // out. QORX_INFO includes warnings.
  const Case cases[] = {{"QORX_WARN", true}, {"qorx_warn", false}, {"QORX_INFO", true}};
  for (const Case& c : cases) {
    // The cases share one path, so the second passes only if opening the report starts the file
    // empty.
    fs::path file = dir_ / "report.txt";
    qorx::reset_for_tests();
    // The environment is read by qorx_init_connection, so both variables must be set between the
    // reset and that call.
    setenv("QORX_REPORT_LEVEL", c.level, 1);
    setenv("QORX_REPORT_FILE", file.c_str(), 1);
    qorx_init_connection();
    qorx_report("t", QORX_WARN, "a warning");
    qorx::reset_for_tests();  // closes nothing: flush by reading after the stream is done
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("a warning") != std::string::npos, c.warn_printed) << c.level << text;
  }
}

using ConnectDeathTest = Connect;

// The query setup connects the slot itself, and without a handler a failed login ends the process
// with status 1. EXPECT_EXIT runs the block in a child process and matches the message against its
// standard error, so the test process survives.
TEST_F(ConnectDeathTest, FailedLoginOnTheToolsRoadEndsTheProcess) {
  fake::state().bad_server = "NOWHERE";
  EXPECT_EXIT(
      {
        wqorx_setup(1, QORX_OPT_USER, "reader");
        wqorx_setup(1, QORX_OPT_NO_PASSWORD_FILE, "TRUE");
        wqorx_query_setup(1, "comptab_qry", 1, QORX_SQL, "nowhere", "db", nullptr);
      },
      ::testing::ExitedWithCode(1), "Couldn't connect with server <NOWHERE>");
}

}  // namespace
}  // namespace layer_test
