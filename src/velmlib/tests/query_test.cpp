#include "src/velmlib/query.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// ---- enquote

TEST(Enquote, QuoteChoice) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"Jan 1 2000", "\"Jan 1 2000\""},
      {"", "\"\""},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      // Both kinds: double quotes, the inner double quotes doubled, the
      // single quotes left alone (they stand for themselves there).
      {"a\"b'c", "\"a\"\"b'c\""},
      {"\"'\"", "\"\"\"'\"\"\""},
      {"back\\slash \" and '", "\"back\\slash \"\" and '\""},
  };
  for (const auto& c : cases) EXPECT_STREQ(enquote(c.text), c.want) << c.text;
}

TEST(Enquote, LongestTexts) {
  std::string plain(501, 'x');
  EXPECT_EQ(std::string(enquote(plain.c_str())), "\"" + plain + "\"");
  // 498 characters and one double quote doubled make 500 escaped characters.
  std::string both = std::string(497, 'y') + "'\"";
  std::string want = "\"" + std::string(497, 'y') + "'\"\"\"";
  EXPECT_EQ(std::string(enquote(both.c_str())), want);
}

TEST(EnquoteDeath, TooLongIsError21) {
  std::string plain(502, 'x');
  EXPECT_EXIT(enquote(plain.c_str()), testing::ExitedWithCode(1),
              "^String too long for internal buffer \\(enquote: x{40}\\)\n$");
  std::string both = "'" + std::string(499, 'y') + "\"";  // 502 escaped characters
  EXPECT_EXIT(enquote(both.c_str()), testing::ExitedWithCode(1),
              "^String too long for internal buffer \\(enquote: \"'y{38}\\)\n$");
}

// ---- the template expander, as a pure function

void collect(void* target, const char* piece) { static_cast<std::vector<std::string>*>(target)->push_back(piece); }

std::vector<std::string> expand(const char* format, std::vector<qry_arg> args) {
  std::vector<std::string> pieces;
  expand_qry(format, args.data(), static_cast<int>(args.size()), collect, &pieces);
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const auto& p : pieces) all += p;
  return all;
}

const char* const kAB[] = {"a", "b", ""};
const char* const kXYZ[] = {"x", "y", "z", ""};
const char* const kOne[] = {"only", ""};
const char* const kEmpty[] = {""};

TEST(BuildQry, Expansion) {
  struct {
    const char* format;
    std::vector<qry_arg> args;
    const char* want;
  } cases[] = {
      {"select 1", {}, "select 1"},
      {"a < ^ and b", {qry_value("\"x\"")}, "a < \"x\" and b"},
      {"^^", {qry_value("p"), qry_value("q")}, "pq"},
      {"{[, ]^}", {qry_value(kAB)}, "a, b"},
      {"{^[, ]}", {qry_value(kAB)}, "ab, "},
      {"in ({[,]'^'})", {qry_value(kXYZ)}, "in ('x','y','z')"},
      {"{^}", {qry_value(kOne)}, "only"},
      {"{^}", {qry_value(kEmpty)}, ""},  // an empty list ends at once
      // Every pass reads the same arguments; the shorter list ends the level.
      {"{[ ]^=^}", {qry_value(kXYZ), qry_value(kAB)}, "x=a y=b"},
      // After the level the next argument follows the level's ones.
      {"{[,]^} ^", {qry_value(kAB), qry_value("end")}, "a,b end"},
      // An inner level runs whole in every pass of the outer one.
      {"{[;]^:{[,]^}}", {qry_value(kAB), qry_value(kXYZ)}, "a:x,y,z;b:x,y,z"},
      {"\\{\\^\\[\\]\\\\", {}, "{^[]\\"},
      {"drop\\", {}, "drop"},  // a backslash at the end is dropped
      {"a]b", {}, "ab"},
      {"like '%.^'", {qry_value("FI''TS")}, "like '%.FI''TS'"},
      // A value is copied as it is: no escapes, no braces read in it.
      {"^", {qry_value("{^}\\[")}, "{^}\\["},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(expand(c.format, c.args)), c.want) << c.format;
}

TEST(BuildQry, PiecesEndAtTemplateBlanks) {
  const char* latest =
      "select distinct max(a.useafter_date) useafter_date, compname into #temp1 "
      "from lumsim_file a, lumsim_row b where a.useafter_date < ^ "
      "and a.reference_file_type = 'THROUGHPUT' and a.file_name = b.file_name "
      "and a.reject_flag = 'N' group by b.compname";
  auto pieces = expand(latest, {qry_value("\"Apr 1 2000 12:00:00 pm\"")});
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0], "select distinct max(a.useafter_date) useafter_date, compname ");
  EXPECT_EQ(pieces[0].size(), 61u);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    EXPECT_GT(pieces[i].size(), 60u) << i;
    EXPECT_EQ(pieces[i].back(), ' ') << i;
  }
  EXPECT_EQ(pieces.back(), "b.compname");
  EXPECT_EQ(expand(latest, {qry_value("\"Jan 1 2003\"")}).size(), 4u);  // blanks of a value end no piece

  // Blanks inside a value and escaped blanks end no piece.
  std::string value(100, 'v');
  value[50] = ' ';
  EXPECT_EQ(expand("a ^ b", {qry_value(value.c_str())}),
            (std::vector<std::string>{"a " + value + " ", "b"}));
  std::string escaped;
  for (int i = 0; i < 40; ++i) escaped += "x\\ ";
  EXPECT_EQ(expand(escaped.c_str(), {}).size(), 1u);

  // No blank after the 60th character: one piece.  A closing blank sends the
  // chunk, and the end of the template sends the (empty) rest.
  std::string run = std::string(59, 'r') + " " + std::string(100, 's');
  EXPECT_EQ(expand(run.c_str(), {}).size(), 1u);
  std::string tail = std::string(70, 't') + " ";
  EXPECT_EQ(expand(tail.c_str(), {}), (std::vector<std::string>{tail, ""}));
  EXPECT_EQ(expand("", {}), (std::vector<std::string>{""}));
}

TEST(BuildQry, ThousandPassesAtMost) {
  std::vector<std::string> words(1000, "w");
  std::vector<const char*> list;
  for (const auto& w : words) list.push_back(w.c_str());
  list.push_back("");
  std::string want = "w";
  for (int i = 1; i < 1000; ++i) want += " w";
  EXPECT_EQ(joined(expand("{[ ]^}", {qry_value(list.data())})), want);
}

TEST(BuildQryDeath, TemplateErrorsAre47) {
  std::vector<std::string> words(1001, "w");
  std::vector<const char*> list;
  for (const auto& w : words) list.push_back(w.c_str());
  list.push_back("");
  const char* const never[] = {"a", "b", ""};
  struct {
    const char* format;
    std::vector<qry_arg> args;
  } cases[] = {
      {"{^{^{^{^{^{^{^{^{^}}}}}}}}}", std::vector<qry_arg>(9, qry_value(kOne))},  // nine levels
      {"a}", {}},                                 // no level to close
      {"{x }", {}},                               // a level without a list never ends
      {"{[ ]^}", {qry_value(list.data())}},       // 1001 passes
      {"^", {}},                                  // missing argument
      {"^", {qry_value(never)}},                  // a list where a string belongs
      {"{^}", {qry_value("s")}},                  // a string where a list belongs
      {"a [b]", {}},                              // separator outside a level
      {"{[^}", {qry_value(kAB)}},                 // separator never closed
      {"{^", {qry_value(kAB)}},                   // level never closed
  };
  for (const auto& c : cases) {
    std::string want = "^Syntax error in query format \\(.*\\)\n$";
    EXPECT_EXIT(expand(c.format, c.args), testing::ExitedWithCode(1), want) << c.format;
  }
  EXPECT_EXIT(expand("a}", {}), testing::ExitedWithCode(1), "^Syntax error in query format \\(a\\}\\)\n$");
  // Eight levels are fine.
  EXPECT_EQ(joined(expand("{^{^{^{^{^{^{^{^}}}}}}}}", std::vector<qry_arg>(8, qry_value(kOne)))),
            "onlyonlyonlyonlyonlyonlyonlyonly");
}

// Nested lists multiply: a statement longer than the database layer takes is
// refused while it is expanded, not built whole first.
TEST(BuildQryDeath, StatementPastTheLayersLimitIsError21) {
  std::vector<std::string> words(400, "w");
  std::vector<const char*> list;
  for (const auto& w : words) list.push_back(w.c_str());
  list.push_back("");
  auto nested = [&](std::size_t n) {
    std::vector<const char*> cut(list.end() - static_cast<long>(n) - 1, list.end());
    std::vector<qry_arg> args{qry_value(cut.data()), qry_value(cut.data())};
    std::size_t pieces = 0, chars = 0;
    auto count = [](void* target, const char* piece) {
      auto* c = static_cast<std::pair<std::size_t*, std::size_t*>*>(target);
      ++*c->first;
      *c->second += std::string(piece).size();
    };
    std::pair<std::size_t*, std::size_t*> target{&pieces, &chars};
    expand_qry("{^{ ^}}", args.data(), 2, count, &target);
    return chars;
  };
  EXPECT_EQ(nested(200), 200u * (1 + 200 * 2));  // 80 200 characters: taken
  EXPECT_EXIT(nested(400), testing::ExitedWithCode(1),
              "^String too long for internal buffer \\(\\{\\^\\{ \\^\\}\\}\\)\n$");
}

TEST(BuildQryDeath, OverlongChunkIsError20) {
  std::string value(QUERY_CHUNKMAX + 1, 'v');
  EXPECT_EXIT(expand("^", {qry_value(value.c_str())}), testing::ExitedWithCode(1),
              "^Can't break query at blank \\(\\^\\)\n$");
  std::string fits(QUERY_CHUNKMAX, 'v');
  EXPECT_EQ(expand("^", {qry_value(fits.c_str())}).size(), 1u);
}

// ---- the query context

struct env_scope {
  std::vector<std::string> names;  // variables to unset at the end
  void set(const char* name, const char* value) {
    names.push_back(name);
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~env_scope() {
    for (const auto& n : names) unsetenv(n.c_str());
  }
};

TEST(InitQuery, FieldsFromEnvironment) {
  struct {
    const char* server;  // VELM_SERVER_2 (null: unset)
    const char* db;      // VELM_DB
    const char* pell;    // PELL_DB
    const char* want_server;
    const char* want_db;
    const char* want_pell;
  } cases[] = {
      {nullptr, nullptr, nullptr, VELM_DEFAULT_SERVER_TEXT, "velm_ops", "pellops"},
      {"", "", "", VELM_DEFAULT_SERVER_TEXT, "velm_ops", "pellops"},
      {"CALSRV", "cal_db", "arch", "CALSRV", "cal_db", "arch"},
  };
  for (const auto& c : cases) {
    env_scope env;
    env.set("VELM_SERVER_2", c.server);
    env.set("VELM_DB", c.db);
    env.set("PELL_DB", c.pell);
    context* qry = init_query();
    EXPECT_EQ(qry->connection, 1);
    EXPECT_STREQ(qry->server, c.want_server);
    EXPECT_STREQ(qry->velm_db, c.want_db);
    EXPECT_STREQ(qry->pell_db, c.want_pell);
    free_query(qry);
  }
  env_scope env;
  std::string longname(80, 'd');
  env.set("VELM_DB", longname.c_str());
  context* qry = init_query();
  EXPECT_EQ(std::string(qry->velm_db), std::string(63, 'd'));
  free_query(qry);
}

TEST(InitQueryDeath, OverlongUserIsRefused) {
  env_scope env;
  std::string user(31, 'u');
  env.set("VELM_USER", user.c_str());
  EXPECT_EXIT(init_query(), testing::ExitedWithCode(1),
              "^String too long for internal buffer \\(VELM_USER: u{31} \\.\\.\\.\\)\n$");
}

}  // namespace
