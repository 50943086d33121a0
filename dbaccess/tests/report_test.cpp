// Reports: levels, line breaking, the error header, the message buffer and the
// handlers that record the error number of the current query.
#include <string>

#include "dbaccess/tests/layer_fixture.h"

namespace layer_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Pins down how reports are filtered by level, split into lines, printed and buffered, and how the
// two DB-Library callbacks turn errors into a query status. Text enters through qorx_report;
// output() shows what was printed, and messages() reads the buffer until it is empty. Errors reach
// that buffer when a slot is current, so tests set qorx::db_current or call connect() first. The
// routine name "dummy" marks a continuation, which gets no module and query header. The last test
// lets the default handler end the process.
TEST(BreakLines, EightyColumnRule) {
  struct Case {
    std::string text;
    std::vector<size_t> widths;
  };
  std::string x80(80, 'x');
  std::string blank80 = std::string(79, 'y') + " ";
  std::string comma = std::string(50, 'a') + "," + std::string(40, 'b');
  std::string tab = std::string(10, 'a') + "\t" + std::string(75, 'b');
  // The widths of a row add up to the length of its text. In the tab row the break falls after the
  // tab, at 10 + 1 = 11. The last row has 104 characters and its blank is the 101st, too late to
  // help, so it is cut at 80 and 24 remain.
  const Case cases[] = {
      {"", {}},
      {"short", {5}},
      {"a b" + std::string(77, 'c'), {80}},          // exactly 80: one line despite the blank
      {blank80 + "z", {80, 1}},                       // 81 with a blank 80th: split after it
      {x80 + "x", {80, 1}},                           // no separator: cut at 80
      {comma, {51, 40}},                              // the comma stays on its line
      {tab, {11, 75}},
      {std::string(100, 'q') + " end", {80, 24}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = qorx::break_lines(c.text);
    std::vector<size_t> widths;
    std::string joined;
    for (const std::string& l : lines) {
      widths.push_back(l.size());
      joined += l;
    }
    EXPECT_EQ(widths, c.widths) << c.text;
    EXPECT_EQ(joined, c.text) << "no character is dropped";
  }
}

TEST_F(Layer, LevelsAndBanner) {
  qorx_report("t", QORX_INFO, "quiet %d", 1);
  qorx_report("t", QORX_WARN, "quiet too");
  EXPECT_EQ(output(), "") << "nothing printed, so no banner either";
  qorx_report("t", QORX_ERR, "loud %s", "error");
  qorx_set_report_level(QORX_INFO);
  qorx_report("t", QORX_INFO, "now %d", 2);
  // 77 matches no level; the change is still announced, with QORX_UNKNOWN!! in place of a name.
  qorx_set_report_level(77);
  // No slot is in use yet: no error header.
  EXPECT_EQ(output(),
            "---   TessQORX Rev 1.8.E (July 2001)   ---\n\n"
            "loud error\n"
            "report level set to QORX_INFO\n"
            "now 2\n"
            "report level set to QORX_UNKNOWN!!\n");
}

TEST_F(Layer, SuppressDropsErrorsOnlyAtTheDefaultLevel) {
  // A current slot lets errors into the buffer, so the empty messages() below is the work of
  // suppression and not of a missing slot.
  qorx::db_current = 0;
  qorx_suppress(1);
  EXPECT_EQ(qorx_suppress(2), 1) << "2 asks without changing";
  qorx_report("t", QORX_ERR, "dropped");
  EXPECT_EQ(output(), "");
  EXPECT_TRUE(messages().empty());
  // Suppression is still 1 here; leaving the default level is what lets the next error through.
  qorx_set_report_level(QORX_WARN);
  qorx_report("t", QORX_ERR, "kept");
  EXPECT_THAT(output(), HasSubstr("kept"));
  std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 2u);
  // These 34 characters are the fixed part of the header; the time stamp comes after them.
  EXPECT_EQ(m[0].substr(0, 34), "-- Module: unknown,     Query: 0, ");
  EXPECT_EQ(m[1], "kept");
}

// The header belongs to the first error of a query that is not a continuation. "continuation
// first" neither gets it nor uses it up, "second" finds it already given, and the new setup with
// number 8 makes it due again.
TEST_F(Layer, OneHeaderPerQueryAndNoneForContinuations) {
  // The variable is read at the first report of the process.
  qorx::reset_reports_for_tests();
  setenv("QORX_REGRESS", "", 1);
  qorx_set_report_destination(out_, nullptr);
  connect();
  qorx_query_setup(1, "mod", 7);
  qorx_report("dummy", QORX_ERR, "continuation first");
  qorx_report("t", QORX_ERR, "first");
  qorx_report("t", QORX_ERR, "second");
  qorx_close_query(1);
  qorx_query_setup(1, "mod", 8);
  qorx_report("t", QORX_ERR, "third");
  // The buffer spans both queries: closing query 7 does not empty it.
  std::vector<std::string> m = messages();
  std::vector<std::string> want = {"continuation first",
                                   "-- Module: mod,     Query: 7,  <Regress TimeStamp>",
                                   "first",
                                   "second",
                                   "-- Module: mod,     Query: 8,  <Regress TimeStamp>",
                                   "third"};
  EXPECT_EQ(m, want);
}

TEST_F(Layer, MessageBufferOverflowAndRefill) {
  qorx::db_current = 0;  // header first, then the lines
  for (int i = 0; i < 2005; ++i) qorx_report("t", QORX_ERR, "line %d", i);
  std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 2001u);
  EXPECT_EQ(m[1], "line 0");
  EXPECT_EQ(m[1999], "line 1998");
  EXPECT_EQ(m[2000], "***** Error message buffer overflow. Messages will be truncated *****");
  const char* line = nullptr;
  EXPECT_EQ(qorx_get_msg(&line), 1) << "read to the end: empty";
  // Reading to the end makes room again. The new error stands alone because the header for this
  // query was already given.
  qorx_report("t", QORX_ERR, "again");
  m = messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0], "again");
}

TEST_F(Layer, LongErrorsAreBufferedInEightyColumnLines) {
  qorx::db_current = 0;
  // 79 letters and a blank fill exactly one line of 80, so the break after the blank leaves the 30
  // b's for the second line.
  std::string text = std::string(79, 'a') + " " + std::string(30, 'b');
  qorx_report("dummy", QORX_ERR, "%s", text.c_str());
  std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].size(), 80u);
  EXPECT_EQ(m[1], std::string(30, 'b'));
  // With no current slot the error is not stored.
  qorx::db_current = -1;
  qorx_report("t", QORX_ERR, "printed, not buffered: no slot in use");
  EXPECT_TRUE(messages().empty());
}

TEST_F(Layer, ErrorHandlerRecordsTheLibraryErrorUnlessTheSystemErrorIsReal) {
  connect();
  qorx_query_setup(1, "m", 1);
  struct Case {
    int dberr;
    int oserr;
    int status;
  };
  const Case cases[] = {
      {20004, -1, 20004},  // no system error reported
      {20004, 0, 20004},   // "no error" must not wipe the failure
      {20004, 104, 104},   // a real system error replaces it
      {20018, -1, 0},      // the general one that follows a server message
  };
  for (const Case& c : cases) {
    // Cleared for each row, or the last one, which must leave 0, would still find the 104 recorded
    // by the row before it.
    qorx::g_ctx[1].status = 0;
    char dbtext[] = "library text";
    char ostext[] = "system text";
    // 2 is DB-Library's INT_CANCEL: the library call that failed returns failure to its caller,
    // and the program goes on.
    EXPECT_EQ(qorx::error_handler(qorx::g_slot[1].dbproc, 9, c.dberr, c.oserr, dbtext, ostext), 2);
    EXPECT_EQ(qorx_get_status(1), c.status) << c.dberr << " " << c.oserr;
  }
  std::string out = output();
  EXPECT_THAT(out, HasSubstr("*** DB-Library error ***\n     (20004) library text\n"));
  EXPECT_THAT(out, HasSubstr("*** Operating-system error ***\n     (104) system text\n"));
  char t[] = "x";
  qorx::error_handler(nullptr, 1, 20047, -1, t, t);
  qorx_set_report_level(QORX_INFO);
  qorx::error_handler(nullptr, 1, 20047, -1, t, t);
  EXPECT_THAT(output(), HasSubstr("*** DBDEAD or dbproc is NULL ***\n     (20047) x\n"));
}

// The status keeps the first real error: 5701 at severity 10 leaves it 0, 1205 at severity 13 sets
// it, and 3621 does not replace it, even at the higher severity 16. The handle is null in these
// calls, yet slot 1 gets the number, because it holds the current query.
TEST_F(Layer, MessageHandlerKeepsTheFirstServerError) {
  connect();
  qorx_query_setup(1, "m", 1);
  char text[] = "Changed database context";
  char srv[] = "SRV";
  char none[] = "";
  qorx::msg_handler(nullptr, 5701, 1, 10, text, srv, none, 0);
  EXPECT_EQ(qorx_get_status(1), 0) << "information does not count";
  char err[] = "Deadlock";
  qorx::msg_handler(nullptr, 1205, 2, 13, err, srv, none, 3);
  qorx::msg_handler(nullptr, 3621, 1, 16, err, srv, none, 3);
  EXPECT_EQ(qorx_get_status(1), 1205);
  EXPECT_THAT(output(), HasSubstr("Msg 1205, Level 13, State 2\nServer 'SRV', \nLine 3\n     Deadlock\n"));
  EXPECT_THAT(output(), Not(HasSubstr("5701")));
}

// qorx_sig hands its argument back, so callers can return it directly. The last count covers two
// calls: neither the 0 nor the suppressed -1 may add to the 1 from the first failure.
TEST_F(Layer, FailuresCallTheSlotHandlerOrTheDefaultOne) {
  connect();
  EXPECT_EQ(qorx_sig(-1), -1);
  EXPECT_EQ(g_handler_calls, 1);
  EXPECT_EQ(qorx_sig(0), 0);
  qorx_suppress(1);
  qorx_sig(-1);
  EXPECT_EQ(g_handler_calls, 1) << "suppressed";
}

// The slot number is passed in and out. While slot 5 is free the handler goes to slot 0, and the
// caller's variable is changed to say so; once slot 5 is demanded the number stays. 11 is out of
// range and refused.
TEST_F(Layer, EstablishingAHandlerOnAFreeSlotMovesItToTheNextFreeSlot) {
  int slot = 5;
  EXPECT_EQ(qorx_establish_error_handler(&slot, counting_handler), 0);
  EXPECT_EQ(slot, 0);
  qorx_demand_connection(5);
  slot = 5;
  EXPECT_EQ(qorx_establish_error_handler(&slot, counting_handler), 0);
  EXPECT_EQ(slot, 5);
  slot = 11;
  EXPECT_EQ(qorx_establish_error_handler(&slot, counting_handler), -1);
}

using LayerDeathTest = Layer;

TEST_F(LayerDeathTest, DefaultHandlerPrintsTheBufferAndEndsWithStatusOne) {
  // The block runs in a child process, so its changes to db_current and the buffer do not reach
  // this one. The text is a regular expression matched against the child's standard error, where
  // -{80} means a rule of 80 dashes. Reporting as "dummy" keeps the header, with its changing
  // time, out of the match.
  EXPECT_EXIT(
      {
        qorx::db_current = 0;
        qorx_report("dummy", QORX_ERR, "first failure");
        qorx_report("dummy", QORX_ERR, "second failure");
        qorx_sig(-1);
      },
      ::testing::ExitedWithCode(1),
      "\n-{80}\nQORX_DEFAULT_ERROR_HANDLER has been entered.\n\nfirst failure\nsecond failure\n\n"
      "QORX_DEFAULT_ERROR_HANDLER exiting. Program will be terminated due to DB error.\n-{80}\n");
}

}  // namespace
}  // namespace layer_test
