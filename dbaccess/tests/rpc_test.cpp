// Stored-procedure calls: parameters handed to the library, the call's
// description, the procedure status and the return values.
#include <cstring>
#include <string>

#include "dbaccess/tests/layer_fixture.h"

namespace layer_test {
namespace {

using ::testing::HasSubstr;

// Drives stored-procedure calls through the layer against a fake client. SetUp connects, opens a
// query on slot 1 and names the procedure, so a test only adds parameters. A test that runs the
// call first queues a batch in fake::state().script, then lets qorx_get_exec send the call and
// consume the batch. Results are checked in the caller's variables and in what the fake recorded:
// rpc_params for the parameters handed over, sent for the call itself.
class Rpc : public Layer {
 protected:
  void SetUp() override {
    Layer::SetUp();
    connect();
    ASSERT_EQ(qorx_query_setup(1, "procs", 1), 0);
    // Capitals and trailing blanks are deliberate: the call must go out as "get_stuff".
    ASSERT_EQ(qorx_stored_command(1, "Get_Stuff  "), 0);
  }
  static fake::Ret ret_string(const std::string& name, const std::string& value) {
    return fake::Ret{name, dbc::SYBCHAR, value};
  }
  template <typename T>
  static fake::Ret ret_number(const std::string& name, int type, T value) {
    // The value travels as its raw bytes, so T must have the size the server type implies. That is
    // why callers write short(-3) for SYBINT2: a plain -3 would supply four bytes instead of two.
    return fake::Ret{name, type, std::string(reinterpret_cast<const char*>(&value), sizeof value)};
  }
};

TEST_F(Rpc, ProcedureWithoutRowsDeliversReturnValues) {
  fake::Batch b = fake::no_rows();
  b.rets = {ret_number("@count", dbc::SYBINT4, 12), ret_number("@ratio", dbc::SYBFLT8, 0.25),
            ret_number("@small", dbc::SYBINT2, short(-3)), ret_number("@f", dbc::SYBREAL, 1.5f),
            ret_string("@name", "a longer name"), ret_string("@short", "ab"),
            ret_string("@c", "xyz"), fake::Ret{"@odd", dbc::SYBDATETIME, "12345678"}};
  fake::state().script.push_back(b);
  qorx_int_param(1, "id", 5);
  qorx_string_param(1, "who", "Ann");
  int count = 0;
  double ratio = 0;
  short small = 0;
  float f = 0;
  // Declared length 6 plus one byte for the terminator.
  char name[7];
  char shortname[7];
  char c = 0;
  int odd = 99;
  // The filler shows which bytes were written: a terminator that was not stored would still read
  // as '#'.
  std::memset(name, '#', sizeof name);
  std::memset(shortname, '#', sizeof shortname);
  ASSERT_EQ(qorx_int_ret_param(1, "count", &count), 0);
  qorx_double_ret_param(1, "ratio", &ratio);
  // The name is matched in lower case with "@" in front, so "SMALL" finds "@small".
  qorx_short_ret_param(1, "SMALL", &small);
  qorx_float_ret_param(1, "f", &f);
  qorx_string_ret_param(1, "name", name, 6);
  qorx_string_ret_param(1, "short", shortname, 6);
  qorx_single_char_ret_param(1, "c", &c);
  qorx_int_ret_param(1, "odd", &odd);
  EXPECT_EQ(qorx_get_exec(1), 1) << "no rows: the first call ends the query";
  EXPECT_EQ(count, 12);
  EXPECT_EQ(ratio, 0.25);
  EXPECT_EQ(small, -3);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(std::string(name, 7), std::string("a long") + '\0') << "cut to the declared length";
  EXPECT_EQ(std::string(shortname, 3), std::string("ab") + '\0');
  EXPECT_EQ(c, 'x');
  EXPECT_EQ(odd, 99) << "an unknown server type leaves the variable alone";
  EXPECT_EQ(fake::state().sent.back(), "rpc get_stuff");
  // Entries follow the arguments of dbrpcparam: name, status (1 for a return parameter), type,
  // maxlen, datalen, then any text. "Ann" gives datalen 3; a string return parameter passes its
  // declared 6 as both lengths, and a single character passes 1.
  std::vector<std::string> want = {"@id 0 56 -1 -1",          "@who 0 47 -1 3 [Ann]",
                                   "@count 1 56 -1 -1",        "@ratio 1 62 -1 -1",
                                   "@small 1 52 -1 -1",        "@f 1 59 -1 -1",
                                   "@name 1 47 6 6",           "@short 1 47 6 6",
                                   "@c 1 47 1 1",              "@odd 1 56 -1 -1"};
  EXPECT_EQ(fake::state().rpc_params, want);
  EXPECT_EQ(qorx_close_query(1), 0);
}

TEST_F(Rpc, PaddedStringsAreBlankFilled) {
  fake::Batch b = fake::no_rows();
  b.rets = {ret_string("@s", "ab")};
  fake::state().script.push_back(b);
  qorx::g_ctx[1].padded_strings = 1;
  char s[6];
  std::memset(s, '#', sizeof s);
  qorx_string_ret_param(1, "s", s, 5);
  EXPECT_EQ(qorx_get_exec(1), 1);
  // Padding fills the declared 5 characters with blanks and writes no terminator, so the sixth
  // byte keeps its filler.
  EXPECT_EQ(std::string(s, 6), "ab   #");
}

TEST_F(Rpc, NonzeroProcedureStatusFails) {
  fake::Batch b = fake::batch_of({fake::rows_of({"a"}, {{"1"}})});
  // The batch also holds a good row for "a"; the nonzero status still makes the first
  // qorx_get_exec return -1 and calls the error handler.
  b.retstatus = -6;
  fake::state().script.push_back(b);
  int a = 0;
  qorx_bind_int(1, "a", &a);
  EXPECT_EQ(qorx_get_exec(1), -1);
  EXPECT_EQ(g_handler_calls, 1);
}

TEST_F(Rpc, DescriptionPrintsOneItemPerLine) {
  qorx_int_param(1, "id", 5);
  qorx_null_param(1, "gone");
  qorx_set_report_level(QORX_STAT);
  char text[] = "bad thing";
  char srv[] = "SRV";
  char proc[] = "get_stuff";
  qorx::msg_handler(nullptr, 50000, 1, 16, text, srv, proc, 4);
  EXPECT_THAT(output(), HasSubstr("Procedure get_stuff:\n"
                                  "stored procedure: get_stuff" + std::string(53, ' ') + "\n"
                                  "int input param @id = 5" + std::string(57, ' ') + "\n"
                                  "input param @gone = NULL" + std::string(56, ' ') + "\n"
                                  "Line 4\n     bad thing\n"));
  // A null is passed as data length 0.
  EXPECT_EQ(fake::state().rpc_params.back(), "@gone 0 45 -1 0");
}

TEST_F(Rpc, TextParameterIsRefused) {
  EXPECT_EQ(qorx_text_param(1, "t", "x"), -1);
  EXPECT_THAT(output(), HasSubstr("Text column cannot be used as parameter to stored procedures"));
}

TEST_F(Rpc, InputValuesStayValidUntilTheCallIsSent) {
  // The library keeps pointers to the values until it sends the call.
  for (int i = 0; i < 40; ++i) qorx_int_param(1, ("p" + std::to_string(i)).c_str(), i);
  const std::deque<std::string>& values = qorx::g_ctx[1].rpc_values;
  ASSERT_EQ(values.size(), 40u);
  // Short texts usually live inside the std::string object itself, so moving the object would move
  // the bytes. Adding at the end of a deque leaves existing elements in place, which a growing
  // vector would not.
  const char* first = values.front().data();
  for (int i = 0; i < 200; ++i) qorx_short_param(1, "more", short(i));
  EXPECT_EQ(values.front().data(), first);
  EXPECT_EQ(qorx_string_param(1, "last", "x"), 0);
  for (int i = 0; i < 16; ++i) qorx_int_param(1, "x", i);
  // 256 copies is the limit: the next value that needs a copy is refused, while a null still
  // passes.
  EXPECT_EQ(values.size(), 256u);
  EXPECT_EQ(qorx_null_param(1, "n"), 0) << "a null has no copy";
  EXPECT_EQ(qorx_int_param(1, "over", 1), -1);
}

}  // namespace
}  // namespace layer_test
