/*
 * Exercises the path from SQL text to SQLite SQL: sql_lex turns the text into tokens or an error
 * number, and translate_statement turns one statement's tokens, with the help of a SchemaInfo,
 * into a Statement that carries a kind, the rewritten SQL and details such as a target table. Most
 * translation tests go through the translate helper, which lexes, supplies the schema below and
 * fails the test on an unexpected error. The tables compare complete output strings, so blanks,
 * letter case and quoting in the expected text all count.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dbclient/sqlite/sql_lexer.h"
#include "dbclient/sqlite/sql_translate.h"

namespace dbc::sqlite {
namespace {

// The dot is an operator token of its own, so a.b gives three tokens, while the trailing comment
// and the newline give none. That makes 19 tokens, and the indexes used further down count from
// select at 0.
TEST(Lexer, TokenKinds) {
  const LexResult r = sql_lex("select a.b, #t1, @p, @@rowcount, 0x0aff, 1.5e3, \"x\" from t -- c\n;");
  ASSERT_EQ(r.error, 0);
  std::vector<TokKind> kinds;
  for (const auto& t : r.toks) kinds.push_back(t.kind);
  const std::vector<TokKind> want = {
      TokKind::word,   TokKind::word,     TokKind::op,     TokKind::word, TokKind::op,
      TokKind::word,   TokKind::op,       TokKind::variable, TokKind::op, TokKind::global,
      TokKind::op,     TokKind::hexblob,  TokKind::op,     TokKind::number, TokKind::op,
      TokKind::string, TokKind::word,     TokKind::word,   TokKind::op};
  EXPECT_EQ(kinds, want);
  EXPECT_EQ(r.toks[5].text, "#t1");
  // A hexblob token drops the 0x prefix but keeps its digits as written, including the leading
  // zero.
  EXPECT_EQ(r.toks[11].text, "0aff");
  EXPECT_EQ(r.toks[15].text, "x");
}

// Inside quotes, a doubled quote of the enclosing kind stands for one quote; the other kind of
// quote, semicolons and comment marks are plain characters.
TEST(Lexer, QuotesHideEverythingInside) {
  const LexResult r = sql_lex(R"(select 'it''s; -- not a comment', "say ""hi"" 'x'" from t)");
  ASSERT_EQ(r.error, 0);
  // The six are select, a string, the comma, a string, from and t; a comment mark honoured inside
  // the first string would swallow the rest.
  ASSERT_EQ(r.toks.size(), 6u);
  EXPECT_EQ(r.toks[1].text, "it's; -- not a comment");
  EXPECT_EQ(r.toks[3].text, "say \"hi\" 'x'");
}

TEST(Lexer, Faults) {
  struct Case {
    const char* text;
    int error;
  };
  // An unclosed quote of either kind gives 105 and an unclosed block comment 113. In the last case
  // the two final quotes read as one escaped quote, so the string is still open at the end of the
  // text.
  const Case cases[] = {
      {"select 'abc", 105},
      {"select \"abc", 105},
      {"select 1 /* open", 113},
      {"select 'a''", 105},
  };
  for (const auto& c : cases) EXPECT_EQ(sql_lex(c.text).error, c.error) << c.text;
}

// A schema with the calibration database's datetime columns.
SchemaInfo calibration_schema() {
  SchemaInfo s;
  // The translator asks by bare column name, without a table, so a name listed here counts as a
  // date in whichever table it appears.
  s.is_datetime_column = [](std::string_view c) {
    // The transparent comparator std::less<> lets count take the string_view directly, without
    // building a std::string for each lookup.
    static const std::set<std::string, std::less<>> kDates = {
        "useafter_date", "general_availability_date", "date_time"};
    return kDates.count(c) > 0;
  };
  // The order of the columns matters: an insert without a column list has only the position to
  // tell which value belongs to a date column. Tables other than qorx_deadlock get an empty list.
  s.table_columns = [](std::string_view t) {
    std::vector<ColumnInfo> cols;
    if (t == "qorx_deadlock") {
      cols = {{"date_time", true}, {"module", false}, {"cmd", false}};
    }
    return cols;
  };
  return s;
}

// Without err_out a failed translation fails the test; with it the error is handed to the caller,
// who must check it, and the Statement returned is then of no interest.
Statement translate(const std::string& text, TranslateError* err_out = nullptr) {
  const LexResult r = sql_lex(text);
  // EXPECT is needed here because the ASSERT macros return without a value and so do not compile
  // in a function that returns a Statement.
  EXPECT_EQ(r.error, 0) << text;
  Statement s;
  TranslateError err;
  const bool ok = translate_statement(r.toks, calibration_schema(), s, err);
  if (err_out) {
    *err_out = err;
  } else {
    EXPECT_TRUE(ok) << text << " -> " << err.msgno << " " << err.arg;
  }
  return s;
}

TEST(Translate, TheToolsFourStatements) {
  // As the database layer sends them: lower-cased outside quotes, pieces joined with blanks.
  const Statement s1 = translate(
      " select distinct max(a.useafter_date) useafter_date, compname into #temp1 from  "
      "lumsim_file a, lumsim_row b where a.useafter_date < \"Apr 1 2000 12:00:00 pm\" and "
      "a.reference_file_type = 'THROUGHPUT' and a.file_name = b.file_name and a.reject_flag = "
      "'N' group by b.compname");
  EXPECT_EQ(s1.kind, StmtKind::select_into);
  // The into clause is taken out of the SQL and its table is handed over separately, already
  // quoted for SQLite.
  EXPECT_EQ(s1.target, "\"#temp1\"");
  EXPECT_TRUE(s1.temp);
  // The column inside max and the one in the comparison are wrapped in qx_date, but the alias
  // useafter_date is not. The double-quoted date becomes an ISO literal in single quotes, since
  // SQLite reads double quotes as a name first.
  EXPECT_EQ(s1.sql,
            "select distinct max(qx_date(a.useafter_date)) useafter_date, compname from "
            "lumsim_file a, lumsim_row b where qx_date(a.useafter_date) < "
            "'2000-04-01 12:00:00.000' and "
            "a.reference_file_type = 'THROUGHPUT' and a.file_name = b.file_name and a.reject_flag "
            "= 'N' group by b.compname");

  const Statement s2 =
      translate(" create unique nonclustered index tmp_i on #temp1(compname, useafter_date)");
  EXPECT_EQ(s2.kind, StmtKind::sql);
  // SQLite keeps index names unique across a whole database rather than per table, so the table
  // name is put in front of the index name. The word nonclustered is dropped, and the indexed
  // columns stay bare.
  EXPECT_EQ(s2.sql, "CREATE UNIQUE INDEX \"#temp1.tmp_i\" ON \"#temp1\" (compname, useafter_date)");

  const Statement s3 = translate(
      " select a.general_availability_date availability_date, a.file_name file_name, a.comment "
      "comment, b.compname compname from lumsim_file a, lumsim_row b, #temp1 t where "
      "t.useafter_date = a.useafter_date and a.file_name like '%.FITS' order by b.compname");
  // Both sides of the date join are wrapped, while the date column in the select list is returned
  // as stored.
  EXPECT_EQ(s3.sql,
            "select a.general_availability_date availability_date, a.file_name file_name, "
            "a.comment comment, b.compname compname from lumsim_file a, lumsim_row b, \"#temp1\" t "
            "where qx_date(t.useafter_date) = qx_date(a.useafter_date) and a.file_name like "
            "'%.FITS' order by b.compname");

  const Statement s4 = translate(" drop table #temp1");
  EXPECT_EQ(s4.sql, "drop table \"#temp1\"");
  EXPECT_EQ(s4.verb, "drop");
  // The object keeps the plain name, whereas the SQL text carries the quoted one.
  EXPECT_EQ(s4.object, "#temp1");
}

// Keywords are recognised in either letter case, as SET ROWCOUNT shows, and the optional tran,
// transaction, work or a transaction name does not change the kind.
TEST(Translate, StatementKinds) {
  struct Case {
    const char* text;
    StmtKind kind;
  };
  const Case cases[] = {
      {"set textsize 500000", StmtKind::textsize},
      {"set nocount on", StmtKind::noop},
      {"set statistics time on", StmtKind::noop},
      {"SET ROWCOUNT 10", StmtKind::noop},
      {"begin tran", StmtKind::begin_tran},
      {"begin transaction t1", StmtKind::begin_tran},
      {"commit", StmtKind::commit_tran},
      {"commit tran", StmtKind::commit_tran},
      {"commit work", StmtKind::commit_tran},
      {"rollback transaction", StmtKind::rollback_tran},
      {"select 1", StmtKind::sql},
  };
  for (const auto& c : cases) EXPECT_EQ(translate(c.text).kind, c.kind) << c.text;
  // For textsize the kind alone is not enough; the number travels in value.
  EXPECT_EQ(translate("set textsize 500000").value, 500000);
}

// SQLite compares text character by character, and as raw text 'Apr 1 2000' sorts before 'Jan 1
// 1999'. Date literals next to a date column are therefore rewritten to the fixed-width,
// year-first form, in which text order is time order.
TEST(Translate, Rewrites) {
  struct Case {
    const char* text;
    const char* sql;
  };
  // A string is treated as a date because of the column it meets, not its looks: 'Jan 1 2000'
  // stays as it is beside compname or in the module column. Hex literals become blob literals,
  // which need whole bytes, so 0x1 is padded to X'01'. In the order by case, d is wrapped too
  // because it is an alias of a date column. The select list of an in subquery is wrapped since
  // its values are compared with the outer column, but that of an insert is not since its values
  // are stored.
  const Case cases[] = {
      {"select \"it's\", 'a\"b'", "select 'it''s', 'a\"b'"},
      {"select @@rowcount num_row", "select qx_rowcount() num_row"},
      {"select @@trancount in_trans", "select qx_trancount() in_trans"},
      {"select object_id('qorx_deadlock') obj_id", "select object_id('qorx_deadlock') obj_id"},
      {"insert t values (0x0aFF, 0x1)", "insert into t values (X'0aFF', X'01')"},
      {"delete t where a = 1", "delete from t where a = 1"},
      {"create table #x (a int null, d datetime)",
       "CREATE TEMP TABLE \"#x\" (a int null, d datetime)"},
      {"drop index t.i", "DROP INDEX \"t.i\""},
      {"select 'select x into #y from z' from t", "select 'select x into #y from z' from t"},
      {"select a from t where useafter_date between 'Jan 1 2000' and \"Feb 1 2000\"",
       "select a from t where qx_date(useafter_date) between '2000-01-01 00:00:00.000' and "
       "'2000-02-01 00:00:00.000'"},
      {"select a from t where t.useafter_date in ('Jan 1 2000', 'Jan 2 2000')",
       "select a from t where qx_date(t.useafter_date) in ('2000-01-01 00:00:00.000', "
       "'2000-01-02 00:00:00.000')"},
      {"select a from t where 'Jan 1 2000' <= x.useafter_date",
       "select a from t where '2000-01-01 00:00:00.000' <= qx_date(x.useafter_date)"},
      {"select a from t where compname = 'Jan 1 2000'",
       "select a from t where compname = 'Jan 1 2000'"},
      {"insert into qorx_deadlock (date_time, module, cmd) values ('17-Dec-2024 05:27:00 ', "
       "'Jan 1 2000', 3)",
       "insert into qorx_deadlock (date_time, module, cmd) values ('2024-12-17 05:27:00.000', "
       "'Jan 1 2000', 3)"},
      {"insert qorx_deadlock values ('Jan 1 2000', 'm', 1)",
       "insert into qorx_deadlock values ('2000-01-01 00:00:00.000', 'm', 1)"},
      {"update lumsim_file set useafter_date = 'Mar 3 1999' where file_name = 'x'",
       "update lumsim_file set useafter_date = '1999-03-03 00:00:00.000' where file_name = 'x'"},
      // Stored dates are read through qx_date wherever they are compared,
      // aggregated, grouped or sorted; a plain date column of the outer
      // select list and the targets of insert and update stay as they are.
      {"select useafter_date, a.useafter_date d, max(useafter_date) m from t "
       "group by useafter_date order by useafter_date desc, d",
       "select useafter_date, a.useafter_date d, max(qx_date(useafter_date)) m from t "
       "group by qx_date(useafter_date) order by qx_date(useafter_date) desc, qx_date(d)"},
      {"select a from t where useafter_date = (select max(useafter_date) from t) "
       "and general_availability_date is null",
       "select a from t where qx_date(useafter_date) = (select max(qx_date(useafter_date)) from "
       "t) and qx_date(general_availability_date) is null"},
      {"select a from t where useafter_date in (select useafter_date from u)",
       "select a from t where qx_date(useafter_date) in (select qx_date(useafter_date) from u)"},
      {"select distinct useafter_date as useafter_date from t",
       "select distinct useafter_date as useafter_date from t"},
      {"update t set useafter_date = general_availability_date, c = 1 where useafter_date < "
       "'Jan 1 2000'",
       "update t set useafter_date = qx_date(general_availability_date), c = 1 where "
       "qx_date(useafter_date) < '2000-01-01 00:00:00.000'"},
      {"delete t where date_time < 'Jan 1 2000'",
       "delete from t where qx_date(date_time) < '2000-01-01 00:00:00.000'"},
      {"insert into u (useafter_date) select useafter_date from t where useafter_date > "
       "general_availability_date",
       "insert into u (useafter_date) select useafter_date from t where qx_date(useafter_date) > "
       "qx_date(general_availability_date)"},
      {"create table u (useafter_date datetime)", "create table u (useafter_date datetime)"},
  };
  for (const auto& c : cases) EXPECT_EQ(translate(c.text).sql, c.sql) << c.text;
}

TEST(Translate, Faults) {
  struct Case {
    const char* text;
    int msgno;
    const char* arg;
  };
  // The argument names the offending piece: the whole literal for a date that is not on the
  // calendar (249), the variable for an unknown global (137), and a word of the statement for a
  // syntax error (102). In begin select 1 that word is begin itself, not the one after it.
  const Case cases[] = {
      {"select a from t where useafter_date < 'Feb 30 2000'", 249, "Feb 30 2000"},
      {"select @@nosuch", 137, "@@nosuch"},
      {"begin select 1", 102, "begin"},
      {"create unique table x (a int)", 102, "table"},
      {"select a into from t", 102, "from"},
      {"set textsize big", 102, "big"},
  };
  for (const auto& c : cases) {
    TranslateError err;
    // Passing err keeps the helper from counting the expected failure as a test failure.
    translate(c.text, &err);
    EXPECT_EQ(err.msgno, c.msgno) << c.text;
    EXPECT_EQ(err.arg, c.arg) << c.text;
  }
}

TEST(Translate, TextColumnsAreComparedOnlyWithLike) {
  SchemaInfo schema = calibration_schema();
  // The name arrives without its qualifier, so a.comment is matched as well.
  schema.is_text_column = [](std::string_view c) { return c == "comment"; };
  struct Case {
    const char* text;
    bool refused;
  };
  // A text column is refused on either side of a comparison and in between and in lists, also
  // within a delete. The equals sign in the set list of an update is an assignment, so it passes,
  // as do like, is null and plain selection.
  const Case cases[] = {
      {"select a from t where comment < 'Jan 1 1999'", true},
      {"select a from t where 'x' = a.comment", true},
      {"select a from t where comment not between 'a' and 'b'", true},
      {"select a from t where comment in ('a')", true},
      {"delete t where comment = 'x'", true},
      {"select a from t where comment like 'x%'", false},
      {"select a from t where comment is null", false},
      {"select a.comment comment, b from t order by b", false},
      {"update t set comment = 'x' where a = 1", false},
      {"insert into t (comment) values ('x')", false},
  };
  for (const auto& c : cases) {
    const LexResult r = sql_lex(c.text);
    Statement out;
    TranslateError err;
    const bool ok = translate_statement(r.toks, schema, out, err);
    EXPECT_EQ(!ok, c.refused) << c.text;
    if (!ok) {
      // Checking the number makes sure the refusal came from the text column rule and not from,
      // say, a syntax error.
      EXPECT_EQ(err.msgno, kTextCompared) << c.text;
    }
  }
}

// Splitting works on tokens, so the semicolon within the string is out of its sight. The empty
// statement between two semicolons and the one after the last are dropped, which leaves two parts.
TEST(Translate, SplitsAtSemicolonsOutsideQuotes) {
  const LexResult r = sql_lex("select 'a;b'; ; select 2;");
  const auto parts = split_statements(r.toks);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0][1].text, "a;b");
}

// Plain names pass unchanged; others are put in double quotes, with an inner double quote doubled,
// so a"b becomes "a""b".
TEST(Translate, QuotesNamesSqliteCannotTake) {
  EXPECT_EQ(sqlite_ident("abc_1"), "abc_1");
  EXPECT_EQ(sqlite_ident("#t"), "\"#t\"");
  EXPECT_EQ(sqlite_ident("a$b"), "\"a$b\"");
  EXPECT_EQ(sqlite_ident("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace dbc::sqlite
