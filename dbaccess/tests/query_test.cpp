// Query context: statement text, parameter substitution, lowering outside
// quotes, the transaction count and the limits of the lists.
#include <string>

#include "dbaccess/tests/layer_fixture.h"

namespace layer_test {
namespace {

using ::testing::HasSubstr;

// Each test starts with slot 1 connected and query 1 already open, so a test that wants another
// query must close this one first.
class Query : public Layer {
 protected:
  void SetUp() override {
    Layer::SetUp();
    connect();
    ASSERT_EQ(qorx_query_setup(1, "mod", 1), 0);
  }
  // Runs the statement and gives the text the client received.
  std::string sent() {
    // The result is not checked here: if the call fails, the text returned is that of an earlier
    // send.
    qorx_get_exec(1);
    return fake::state().sent.empty() ? "<nothing>" : fake::state().sent.back();
  }
};

// Covers what is left alone (@@ names and markers inside quotes) and what is changed: N matches
// @n, blanks at the end of names and string values are dropped, and the quote in It's is doubled.
// The blank at the start comes from qorx_query.
TEST_F(Query, Substitution) {
  qorx_query(1, "select @@rowcount, @n, \"@n\", '@n' from T where s = @s and z = @z");
  qorx_int_param(1, "N", 5);
  qorx_string_param(1, "s  ", "It's  ");
  qorx_null_param(1, "z");
  EXPECT_EQ(sent(), " select @@rowcount, 5, \"@n\", '@n' from t where s = 'It''s' and z = null");
}

// Doubles are written with 15 decimals and reals with 6. Binary takes two hex digits per byte for
// the given length, so the zero byte at the end shows as 00.
TEST_F(Query, ValueForms) {
  qorx_query(1, "values (@i, @h, @d, @r, @c, @q, @b, @e)");
  qorx_int_param(1, "i", -7);
  qorx_short_param(1, "h", 12);
  qorx_double_param(1, "d", 0.5);
  qorx_real_param(1, "r", 2.0f);
  qorx_single_char_param(1, "c", 'X');
  qorx_single_char_param(1, "q", '\'');
  const unsigned char bytes[] = {0x0a, 0xff, 0x00};
  qorx_binary_param(1, "b", bytes, 3);
  qorx_string_param(1, "e", "");
  // Letters inside quotes keep their case; a lone quote character is doubled.
  EXPECT_EQ(sent(),
            " values (-7, 12, 5.000000000000000e-01, 2.000000e+00, 'X', '''', 0x0aff00, '')");
}

TEST_F(Query, MissingParameterFails) {
  qorx_query(1, "select x from t where a = @nope");
  EXPECT_EQ(qorx_get_exec(1), -1);
  EXPECT_EQ(g_handler_calls, 1);
  EXPECT_THAT(output(), HasSubstr("query parameter <@nope> has no value.  check query against "
                                  "qorx_<type>_param \ncalls\n select x from t where a = @nope\n"));
  // Connecting may already have sent something, so the list need not be empty; what counts is that
  // this statement is not the last entry.
  EXPECT_TRUE(fake::state().sent.size() == 0 || fake::state().sent.back().find("select x") ==
                                                      std::string::npos);
}

TEST_F(Query, MismatchedQuotesFail) {
  qorx_query(1, "select 'open from t");
  EXPECT_EQ(qorx_get_exec(1), -1);
  EXPECT_THAT(output(), HasSubstr("error in query statement\n"
                                  "Syntax error encountered in this query due to mismatched quotes:"));
}

// Needs no connection, so it runs without the fixture. A doubled quote does not end the quoted
// part: B in 'A''B' stays upper case. With an open quote the result is -1, yet the A before it is
// still lowered.
TEST(TolowerQuery, QuotesAndDoubledQuotes) {
  struct Case {
    std::string in;
    std::string out;
    int rc;
  };
  const Case cases[] = {
      {"SELECT 'A''B' FROM \"T\"\"X\" WHERE Y", "select 'A''B' from \"T\"\"X\" where y", 0},
      {"A 'it''s' B \"q\" C", "a 'it''s' b \"q\" c", 0},
      {"NO QUOTES", "no quotes", 0},
      {"A 'open", "a 'open", -1},
  };
  for (const Case& c : cases) {
    // A copy, because tolower_query changes its argument in place.
    std::string s = c.in;
    EXPECT_EQ(qorx::tolower_query(s), c.rc) << c.in;
    EXPECT_EQ(s, c.out);
  }
}

TEST_F(Query, OtherMarker) {
  qorx_close_query(1);
  wqorx_setup(1, QORX_OPT_PARAM_MARKER, "?");
  qorx_query_setup(1, "mod", 2);
  qorx_query(1, "select @x from t where a = ?a");
  qorx_int_param(1, "a", 3);
  EXPECT_EQ(sent(), " select @x from t where a = 3");
  qorx_close_query(1);
  qorx_query_setup(1, "mod", 3);
  // The second marker does not begin a name, so the parameter name is empty. The message puts @
  // before it even though the marker is now a question mark.
  qorx_query(1, "select ??a");
  EXPECT_EQ(qorx_get_exec(1), -1) << "a doubled marker other than @ has no meaning";
  EXPECT_THAT(output(), HasSubstr("query parameter <@> has no value."));
}

TEST_F(Query, TransactionCount) {
  struct Case {
    const char* text;
    int depth_after;
  };
  // The depth carries over from row to row, so the order matters. Case and extra blanks make no
  // difference, quoted text does not count, and "begin work" leaves the depth at 1. The last row
  // shows that the words count in the middle of a text too.
  const Case cases[] = {
      {"begin tran", 1},
      {"BEGIN   TRANSACTION", 2},
      {"select 'begin tran'", 2},
      {"commit tran", 1},
      {"begin work", 1},
      {"rollback tran", 0},
      {"insert t values ('x') begin  tran", 1},
  };
  for (const Case& c : cases) {
    // Closing the query keeps the slot's depth; only the statement is new.
    qorx_close_query(1);
    qorx_query_setup(1, "mod", 1);
    qorx_query(1, c.text);
    qorx_get_exec(1);
    EXPECT_EQ(qorx::g_slot[1].trans_depth, c.depth_after) << c.text;
  }
}

// The refused setup leaves the first query to be closed as usual; only after that does
// qorx_get_exec fail.
TEST_F(Query, SetupWhileOpenFails) {
  EXPECT_EQ(qorx_query_setup(1, "mod", 2), -1);
  EXPECT_THAT(output(), HasSubstr("Failed to close last query connection before starting a new query"));
  EXPECT_EQ(qorx_close_query(1), 0);
  EXPECT_EQ(qorx_close_query(1), 0) << "closing twice changes nothing";
  EXPECT_EQ(qorx_get_exec(1), -1);
  EXPECT_THAT(output(), HasSubstr("cannot execute get_exec after query closed"));
}

TEST_F(Query, CallsOnAFreeSlotChangeNothing) {
  // Slot 4 has no handler: keep the default one from ending the test.
  qorx_suppress(1);
  qorx_set_report_level(QORX_WARN);
  EXPECT_EQ(qorx_query(4, "select 1"), -1);
  int v = 0;
  EXPECT_EQ(qorx_bind_int(4, "a", &v), -1);
  EXPECT_EQ(qorx_int_param(4, "a", 1), -1);
  EXPECT_EQ(g_handler_calls, 0);
  // The calls are refused before anything is stored, so a later user of slot 4 does not inherit
  // entries.
  EXPECT_TRUE(qorx::g_ctx[4].binds.empty());
  EXPECT_TRUE(qorx::g_ctx[4].params.empty());
  EXPECT_THAT(output(), HasSubstr("Invalid DBMS connection"));
}

TEST_F(Query, Limits) {
  // Each piece takes 60001 characters with its leading blank: one fits, two make 120002 and pass
  // the limit of 112640.
  std::string piece(60000, 'x');
  EXPECT_EQ(qorx_query(1, piece.c_str()), 0);
  EXPECT_EQ(qorx_query(1, piece.c_str()), -1) << "the text would pass 112639 characters";
  EXPECT_THAT(output(), HasSubstr("Query size <120002> exceeded maximum command buffer size <112640>"));
  int v = 0;
  // Repeated names are not merged: 250 entries called "c" fill the list, and the next one fails.
  // Parameters behave the same way.
  for (int i = 0; i < 250; ++i) ASSERT_EQ(qorx_bind_int(1, "c", &v), 0);
  EXPECT_EQ(qorx_bind_int(1, "c", &v), -1);
  for (int i = 0; i < 250; ++i) ASSERT_EQ(qorx_int_param(1, "p", i), 0);
  EXPECT_EQ(qorx_int_param(1, "p", 1), -1);
  // Exactly as long as the buffer size, which is already too much for a text parameter.
  std::string big(112640, 't');
  EXPECT_EQ(qorx_text_param(1, "big", big.c_str()), -1);
  EXPECT_THAT(output(), HasSubstr("Text column <big> data size <112640> exceeded maximum command "
                                  "buffer size \n<112640>"));
}

// Statement and value each fit alone. Used twice, the quoted value takes 2 * 60002 characters, and
// with " select " and ", " the text reaches 120014, so the limit has to be tested after
// substitution.
TEST_F(Query, SubstitutedTextTooLongFails) {
  qorx_query(1, "select @a, @a");
  qorx_string_param(1, "a", std::string(60000, 's').c_str());
  EXPECT_EQ(qorx_get_exec(1), -1);
  EXPECT_THAT(output(), HasSubstr("exceeded maximum command buffer size <112640>"));
}

TEST_F(Query, SetNullAndTextSize) {
  qorx_set_report_level(QORX_INFO);
  int n = -99;
  EXPECT_EQ(qorx_set_null(1, QORX_INT_TYPE, 0, &n), 0);
  char s[] = "none";
  EXPECT_EQ(qorx_set_null(1, QORX_STRING_TYPE, 4, s), 0);
  EXPECT_THAT(output(), HasSubstr("set INT null to -99\nno error in setnull\n"));
  EXPECT_THAT(output(), HasSubstr("set STRING null to none\n"));
  // Each entry is the bind type and the length that reached the client: 0 for the int, 4 for the
  // string.
  EXPECT_EQ(fake::state().setnulls, (std::vector<std::string>{"3 0", "12 4"}));
  EXPECT_EQ(qorx_set_textsize(1, 1000), 0);
  EXPECT_EQ(qorx_set_textsize(1, 1000), 0);
  // The whole list is compared, so one more statement sent while connecting or setting nulls would
  // also break this test.
  EXPECT_EQ(fake::state().sent, (std::vector<std::string>{"", "set textsize 1000"}))
      << "the same size is not sent twice";
}

}  // namespace
}  // namespace layer_test
