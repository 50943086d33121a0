/*
 * Rewrites one statement of the server's dialect, given as tokens, into SQLite text plus a
 * Statement that tells the caller what kind it is. translate_statement first completes the token
 * list, then rejects comparisons of text columns, then has DateContext mark literals that stand
 * for dates and DateRefs mark column references to wrap in qx_date. Both sets of marks are indexed
 * by token position, so the list must not change once they are made. The create, drop and select
 * paths pick token ranges, and emit writes those ranges with the marks applied. Failures travel
 * back as false with the TranslateError filled in.
 */
#include "dbclient/sqlite/sql_translate.h"

#include <algorithm>
#include <cctype>

#include "dbclient/sqlite/server_date.h"

namespace dbc::sqlite {
namespace {

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool is_op(const Token& t, std::string_view op) { return t.kind == TokKind::op && t.text == op; }

bool is_comparison(const Token& t) {
  return t.kind == TokKind::op && (t.text == "=" || t.text == "<" || t.text == ">" ||
                                   t.text == "<=" || t.text == ">=" || t.text == "<>" ||
                                   t.text == "!=");
}

// Whichever quote the source used, the result is single-quoted with inner single quotes doubled:
// it's becomes 'it''s'.
std::string quote_string(std::string_view v) {
  std::string r = "'";
  for (char c : v) {
    if (c == '\'') r += '\'';
    r += c;
  }
  r += '\'';
  return r;
}

using Toks = std::vector<Token>;

// Column name of a reference `col` or `tab.col` that ends at token j; empty when none.
std::string colref_ending_at(const Toks& t, std::ptrdiff_t j) {
  // The index is signed so that callers can step back past the first token and get an empty name.
  // In tab.col the last token is already the column, so no qualifier needs skipping.
  if (j < 0 || t[static_cast<std::size_t>(j)].kind != TokKind::word) return {};
  return lower(t[static_cast<std::size_t>(j)].text);
}

// Column name of a reference that starts at token j; empty when none.
std::string colref_starting_at(const Toks& t, std::size_t j) {
  if (j >= t.size() || t[j].kind != TokKind::word) return {};
  // Going forward, the first word may be the qualifier, so for tab.col the name is two tokens on.
  if (j + 2 < t.size() && is_op(t[j + 1], ".") && t[j + 2].kind == TokKind::word) {
    return lower(t[j + 2].text);
  }
  return lower(t[j].text);
}

// Marks the string literals of a statement that stand for datetime values.
class DateContext {
 public:
  // Holds references to the tokens and the schema, so both must outlive the object.
  DateContext(const Toks& t, const SchemaInfo& s) : t_(t), s_(s), mark_(t.size(), false) {}

  std::vector<bool> run() {
    for (std::size_t i = 0; i < t_.size(); ++i) {
      if (t_[i].kind == TokKind::string && is_datetime_partner(i)) mark_[i] = true;
    }
    mark_insert_values();
    return mark_;
  }

 private:
  bool is_dt(const std::string& col) const {
    // Without a schema callback no column counts as a date, and the literals beside it stay as
    // written.
    return !col.empty() && s_.is_datetime_column && s_.is_datetime_column(col);
  }

  bool is_datetime_partner(std::size_t i) const {
    const auto si = static_cast<std::ptrdiff_t>(i);
    // col op 'lit'
    if (i >= 2 && is_comparison(t_[i - 1]) && is_dt(colref_ending_at(t_, si - 2))) return true;
    // 'lit' op col
    if (i + 2 < t_.size() && is_comparison(t_[i + 1]) && is_dt(colref_starting_at(t_, i + 2))) {
      return true;
    }
    // col [not] between 'lit' and 'lit'
    std::size_t b = i;
    // From the second literal, steps back over "and" to the first. In d between 'a' and 'b', i = 4
    // moves b to 2, finds between at 1 and the column at 0; the first literal gets there without
    // the step.
    if (b >= 2 && is_word(t_[b - 1], "and") && t_[b - 2].kind == TokKind::string) b -= 2;
    if (b >= 2 && is_word(t_[b - 1], "between")) {
      std::ptrdiff_t c = static_cast<std::ptrdiff_t>(b) - 2;
      if (c >= 0 && is_word(t_[static_cast<std::size_t>(c)], "not")) --c;
      if (is_dt(colref_ending_at(t_, c))) return true;
    }
    // col [not] in ('lit', 'lit', ...)
    std::ptrdiff_t k = si - 1;
    // Walks back over pairs of literal and comma to the opening parenthesis. In d in ('a', 'b')
    // the second literal has k = 4, then 2, which is the parenthesis, with in at 1 and the column
    // at 0. An element that is not a string literal stops the walk.
    while (k >= 1 && is_op(t_[static_cast<std::size_t>(k)], ",") &&
           t_[static_cast<std::size_t>(k - 1)].kind == TokKind::string) {
      k -= 2;
    }
    if (k >= 1 && is_op(t_[static_cast<std::size_t>(k)], "(") &&
        is_word(t_[static_cast<std::size_t>(k - 1)], "in")) {
      std::ptrdiff_t c = k - 2;
      if (c >= 0 && is_word(t_[static_cast<std::size_t>(c)], "not")) --c;
      if (is_dt(colref_ending_at(t_, c))) return true;
    }
    return false;
  }

  // insert [into] T [(c1, ...)] values (v1, ...): each single-literal value
  // takes the type of its column.
  void mark_insert_values() {
    if (t_.empty() || !is_word(t_[0], "insert") || !s_.table_columns) return;
    std::size_t i = 1;
    if (i < t_.size() && is_word(t_[i], "into")) ++i;
    if (i >= t_.size() || t_[i].kind != TokKind::word) return;
    const std::vector<ColumnInfo> cols = s_.table_columns(t_[i].text);
    ++i;
    std::vector<std::string> names;
    // Values pair with the listed columns when there is a list, otherwise with the table's columns
    // in the order the schema gives. Listed names are lower-cased and c.name is compared as it
    // stands, so the schema has to supply lower-case names.
    if (i < t_.size() && is_op(t_[i], "(")) {
      for (++i; i < t_.size() && !is_op(t_[i], ")"); ++i) {
        if (t_[i].kind == TokKind::word) names.push_back(lower(t_[i].text));
      }
      ++i;
    } else {
      for (const auto& c : cols) names.push_back(c.name);
    }
    if (i >= t_.size() || !is_word(t_[i], "values")) return;
    ++i;
    if (i >= t_.size() || !is_op(t_[i], "(")) return;
    std::size_t value_no = 0;
    // Commas inside nested parentheses do not end a value: in values (f(1, 2), 'x') the literal is
    // value 1, not 2.
    int depth = 0;
    std::size_t value_start = i + 1;
    for (std::size_t j = i + 1; j < t_.size(); ++j) {
      const bool close = is_op(t_[j], ")") && depth == 0;
      if ((is_op(t_[j], ",") && depth == 0) || close) {
        // True when the value is exactly one token. A literal inside a longer expression keeps its
        // own text.
        if (j == value_start + 1 && t_[value_start].kind == TokKind::string &&
            value_no < names.size()) {
          for (const auto& c : cols) {
            if (c.name == names[value_no] && c.is_datetime) mark_[value_start] = true;
          }
        }
        ++value_no;
        value_start = j + 1;
        if (close) break;
        continue;
      }
      if (is_op(t_[j], "(")) ++depth;
      if (is_op(t_[j], ")")) --depth;
    }
  }

  const Toks& t_;
  const SchemaInfo& s_;
  std::vector<bool> mark_;
};

// Words after which a column reference begins an expression; after any other
// word (a table name, an expression) a name is an alias.
bool opens_expression(const Token& k) {
  static constexpr std::string_view kWords[] = {
      "select", "distinct", "all", "where", "and", "or", "not", "by", "on", "having",
      "when", "then", "else", "case", "between", "like", "is", "return"};
  // After ")" a name is an alias, as in max(d) d, and after "." it is the second half of a
  // qualified name. Other operators, the comma and "(" included, can precede an expression.
  if (k.kind == TokKind::op) return k.text != ")" && k.text != ".";
  if (k.kind != TokKind::word) return false;
  for (std::string_view w : kWords) {
    if (is_word(k, w)) return true;
  }
  return false;
}

// Stored date-time values may be in any form the server reads, so the
// statement reads them through qx_date, which gives the ISO text whose order
// is time order: comparisons, max, min, group by and order by then work on
// dates. Left as they are: a plain date column of the outermost select list
// (its value goes to the caller, who gets it converted per row), the column
// lists of insert, and the targets of update's set.
class DateRefs {
 public:
  // All the work happens here; open and close then mark the first and last token of each
  // reference. For t.d the mark opens at t and closes at d, which emit writes as qx_date(t.d).
  DateRefs(const Toks& t, const SchemaInfo& s, const std::string& verb)
      : t_(t), s_(s), open_(t.size(), false), close_(t.size(), false) {
    if (verb != "select" && verb != "insert" && verb != "update" && verb != "delete") return;
    if (!s_.is_datetime_column) return;
    std::vector<bool> exempt(t.size(), false);
    std::vector<std::string> aliases;  // of plain date columns in the select list
    mark_select_lists(exempt, aliases);
    int depth = 0;
    bool in_order_by = false;
    // Stays true for an insert until its select begins, so the column list and a values list are
    // passed over.
    bool before_select = verb == "insert";  // insert's column list and values
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (is_op(t[i], "(")) ++depth;
      if (is_op(t[i], ")")) --depth;
      if (is_word(t[i], "select")) before_select = false;
      // An alias of a plain date column stands for the raw stored value, so order by has to wrap
      // it: select d as x from t order by x sorts by qx_date(x). The flag stays set to the end of
      // the statement.
      if (depth == 0 && is_word(t[i], "by") && i > 0 && is_word(t[i - 1], "order")) {
        in_order_by = true;
      }
      if (before_select || exempt[i] || t[i].kind != TokKind::word) continue;
      // A word before "(" is a function name and one before "." a qualifier; the column after the
      // dot is handled on its own turn.
      if (i + 1 < t.size() && (is_op(t[i + 1], "(") || is_op(t[i + 1], "."))) continue;
      const std::string name = lower(t[i].text);
      std::size_t start = i;
      if (i >= 2 && is_op(t[i - 1], ".") && t[i - 2].kind == TokKind::word) start = i - 2;
      const bool alias_ref = in_order_by && start == i &&
                             std::find(aliases.begin(), aliases.end(), name) != aliases.end();
      if (!alias_ref && !s_.is_datetime_column(name)) continue;
      // Leaves alone a table or column alias that happens to share its name with a date column, as
      // in from t d.
      if (start > 0 && !opens_expression(t[start - 1])) continue;
      // Wrapping the left side of an assignment would make it a function call, which SQLite does
      // not accept there. A column after where or and is a comparison and still gets wrapped.
      if (verb == "update" && depth == 0 && i + 1 < t.size() && is_op(t[i + 1], "=") &&
          start > 0 && (is_word(t[start - 1], "set") || is_op(t[start - 1], ","))) {
        continue;  // an assignment's target
      }
      open_[start] = true;
      close_[i] = true;
    }
  }

  const std::vector<bool>& open() const { return open_; }
  const std::vector<bool>& close() const { return close_; }

 private:
  // Items of every outermost select list that are a plain date column,
  // [q.]col [[as] alias].
  void mark_select_lists(std::vector<bool>& exempt, std::vector<std::string>& aliases) const {
    // Each select at depth 0 gets its own scan, so every branch of a union is covered, while
    // subqueries in parentheses are not.
    int depth = 0;
    for (std::size_t i = 0; i < t_.size(); ++i) {
      if (is_op(t_[i], "(")) ++depth;
      if (is_op(t_[i], ")")) --depth;
      if (depth != 0 || !is_word(t_[i], "select")) continue;
      std::size_t j = i + 1;
      if (j < t_.size() && (is_word(t_[j], "distinct") || is_word(t_[j], "all"))) ++j;
      while (j < t_.size()) {
        std::size_t end = j;
        // Depth within the item, so that the commas of a call such as f(a, b) do not split it. An
        // item also ends at from, into, union or the end of the tokens.
        int d = 0;
        for (; end < t_.size(); ++end) {
          if (is_op(t_[end], "(")) ++d;
          if (is_op(t_[end], ")")) --d;
          if (d == 0 && (is_op(t_[end], ",") || is_word(t_[end], "from") ||
                         is_word(t_[end], "into") || is_word(t_[end], "union"))) {
            break;
          }
          if (d < 0) break;
        }
        mark_plain_item(j, end, exempt, aliases);
        // A comma means another item follows; anything else closes the list.
        if (end >= t_.size() || !is_op(t_[end], ",")) break;
        j = end + 1;
      }
    }
  }

  void mark_plain_item(std::size_t b, std::size_t e, std::vector<bool>& exempt,
                       std::vector<std::string>& aliases) const {
    // The item is tokens [b, e). For t.d as x, col lands on d, the alias is x and k reaches e, so
    // d is exempt. For d + 1, k stops at the plus sign, so the column stays open to wrapping.
    std::size_t col = b;
    if (b + 2 < e && t_[b].kind == TokKind::word && is_op(t_[b + 1], ".")) col = b + 2;
    if (col >= e || t_[col].kind != TokKind::word || t_[b].kind != TokKind::word) return;
    std::size_t k = col + 1;
    std::string alias;
    if (k < e && is_word(t_[k], "as")) ++k;
    if (k < e && t_[k].kind == TokKind::word) alias = lower(t_[k++].text);
    // The callback can be called without a test, because the constructor returns early when it is
    // not set.
    if (k != e || !s_.is_datetime_column(lower(t_[col].text))) return;
    exempt[col] = true;
    if (!alias.empty()) aliases.push_back(alias);
  }

  const Toks& t_;
  const SchemaInfo& s_;
  std::vector<bool> open_, close_;
};

// The server compares no text or image value except with like: a text
// column next to a comparison is message 306, never a comparison of
// whatever text it holds.
bool compares_text(const Toks& t, const SchemaInfo& s, const std::string& verb) {
  if (!s.is_text_column) return false;
  if (verb != "select" && verb != "insert" && verb != "update" && verb != "delete") return false;
  int depth = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (is_op(t[i], "(")) ++depth;
    if (is_op(t[i], ")")) --depth;
    if (t[i].kind != TokKind::word) continue;
    if (i + 1 < t.size() && (is_op(t[i + 1], "(") || is_op(t[i + 1], "."))) continue;
    std::size_t start = i;
    if (i >= 2 && is_op(t[i - 1], ".") && t[i - 2].kind == TokKind::word) start = i - 2;
    if (start > 0 && !opens_expression(t[start - 1])) continue;
    if (!s.is_text_column(lower(t[i].text))) continue;
    // Looks at both sides of the reference, using start for the left one so that a qualifier is
    // stepped over. With like or is after it, the column passes.
    const bool before = start > 0 && is_comparison(t[start - 1]);
    std::size_t n = i + 1;
    // Steps over not, so that not in and not between count the same as in and between.
    if (n < t.size() && is_word(t[n], "not")) ++n;
    const bool after = n < t.size() && (is_comparison(t[n]) || is_word(t[n], "between") ||
                                        is_word(t[n], "in"));
    // In update T set c = 'x' the equals sign assigns, so it must not count as a comparison. The
    // same column after where does count.
    const bool target = verb == "update" && depth == 0 && start > 0 &&
                        (is_word(t[start - 1], "set") || is_op(t[start - 1], ",")) &&
                        i + 1 < t.size() && is_op(t[i + 1], "=");
    if ((before || after) && !target) return true;
  }
  return false;
}

// What emit changes on the way: the date literals, and where qx_date( and
// its closing parenthesis go.
struct Marks {
  // Each vector has one entry per token. An empty open or close means no wrapping, but dates is
  // read without such a test and must be full length.
  std::vector<bool> dates;
  std::vector<bool> open;
  std::vector<bool> close;
};

// Writes tokens [from, to) as SQLite text.
bool emit(const Toks& t, std::size_t from, std::size_t to, const Marks& marks,
          std::string& out, TranslateError& err) {
  const std::vector<bool>& dates = marks.dates;
  for (std::size_t i = from; i < to; ++i) {
    const Token& k = t[i];
    // Keeps the spacing of the source, and parts the first token of the range from text already in
    // out, such as a CREATE prefix.
    if (!out.empty() && (k.space_before || i == from)) out += ' ';
    if (!marks.open.empty() && marks.open[i]) out += "qx_date(";
    switch (k.kind) {
      case TokKind::string:
        // Date literals become ISO text, the same form qx_date gives for columns, so that both
        // sides compare as strings in time order. One that cannot be read ends the translation
        // with error 249, leaving out partly written.
        if (dates[i]) {
          DateParts d;
          if (!parse_server_date(k.text, d)) {
            err = TranslateError{249, k.text, "DATETIME"};
            return false;
          }
          out += quote_string(format_iso_date(d));
        } else {
          out += quote_string(k.text);
        }
        break;
      case TokKind::word:
        out += sqlite_ident(k.text);  // #name and names with $ need quotes in SQLite
        break;
      case TokKind::hexblob:
        out += "X'";
        // SQLite wants whole bytes in a blob literal, so an odd count of digits gets a leading
        // zero: 0xabc becomes X'0abc'.
        if (k.text.size() % 2) out += '0';
        out += k.text;
        out += '\'';
        break;
      case TokKind::global: {
        const std::string g = lower(k.text);
        // These globals become calls to the registered functions and are read when the statement
        // runs; any other name is error 137.
        if (g == "@@rowcount") {
          out += "qx_rowcount()";
        } else if (g == "@@trancount") {
          out += "qx_trancount()";
        } else if (g == "@@error") {
          out += "qx_error()";
        } else {
          err = TranslateError{137, k.text};
          return false;
        }
        break;
      }
      // A variable keeps its at sign, a form SQLite takes as a named parameter.
      case TokKind::variable:
      case TokKind::number:
      case TokKind::op:
        out += k.text;
        break;
    }
    if (!marks.close.empty() && marks.close[i]) out += ')';
  }
  return true;
}

bool syntax_error(const Toks& t, std::size_t at, TranslateError& err) {
  // Past the end of the tokens there is nothing to quote, so the text is empty. Returning false
  // lets callers return this call directly.
  err = TranslateError{102, at < t.size() ? t[at].text : std::string()};
  return false;
}

bool translate_create(const Toks& t, const Marks& dates, Statement& out,
                      TranslateError& err) {
  std::size_t i = 1;
  bool unique = false;
  if (i < t.size() && is_word(t[i], "unique")) {
    unique = true;
    ++i;
  }
  // The storage hint is accepted and left out of the SQLite text.
  if (i < t.size() && (is_word(t[i], "clustered") || is_word(t[i], "nonclustered"))) ++i;
  if (i < t.size() && is_word(t[i], "index")) {
    // Requires name, on and table, each in its place, before any of those tokens is read.
    if (i + 3 >= t.size() || t[i + 1].kind != TokKind::word || !is_word(t[i + 2], "on") ||
        t[i + 3].kind != TokKind::word) {
      return syntax_error(t, i + 1, err);
    }
    const std::string& index = t[i + 1].text;
    const std::string& table = t[i + 3].text;
    out.sql = unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
    // SQLite index names are unique within a database, not per table, so the table's name goes in
    // front: create index ix on t (c) becomes CREATE INDEX "t.ix" ON t (c). translate_drop must
    // build the same name.
    out.sql += sqlite_ident(table + "." + index) + " ON " + sqlite_ident(table);
    return emit(t, i + 4, t.size(), dates, out.sql, err);
  }
  // A modifier such as unique was read but no index followed.
  if (unique || i != 1) return syntax_error(t, i, err);
  // The '#' stays in the name, which sqlite_ident then quotes; TEMP puts the table in the
  // connection's temporary schema.
  if (i < t.size() && is_word(t[i], "table") && i + 1 < t.size() &&
      t[i + 1].kind == TokKind::word && t[i + 1].text[0] == '#') {
    out.sql = "CREATE TEMP TABLE " + sqlite_ident(t[i + 1].text);
    return emit(t, i + 2, t.size(), dates, out.sql, err);
  }
  return emit(t, 0, t.size(), dates, out.sql, err);
}

bool translate_drop(const Toks& t, const Marks& dates, Statement& out,
                    TranslateError& err) {
  // Rebuilds the combined name that translate_create gave the index, while object keeps the index
  // name alone.
  if (t.size() >= 5 && is_word(t[1], "index") && t[2].kind == TokKind::word && is_op(t[3], ".") &&
      t[4].kind == TokKind::word) {
    out.object = t[4].text;
    out.sql = "DROP INDEX " + sqlite_ident(t[2].text + "." + t[4].text);
    return emit(t, 5, t.size(), dates, out.sql, err);
  }
  if (t.size() >= 3 && is_word(t[1], "table")) out.object = t[2].text;
  return emit(t, 0, t.size(), dates, out.sql, err);
}

bool translate_tran(const Toks& t, Statement& out, TranslateError& err) {
  std::size_t i = 1;
  const bool begin = is_word(t[0], "begin");
  // Bare commit and rollback are complete, but begin needs tran or transaction after it; work is
  // accepted for the first two alone.
  if (i < t.size() && (is_word(t[i], "tran") || is_word(t[i], "transaction") ||
                       (!begin && is_word(t[i], "work")))) {
    ++i;
  } else if (begin) {
    return syntax_error(t, 0, err);  // a begin ... end block is not supported
  }
  // A name is read past and not kept. Any token after it is a syntax error.
  if (i < t.size() && t[i].kind == TokKind::word) ++i;  // transaction name
  if (i < t.size()) return syntax_error(t, i, err);
  // No SQL text is produced here; the kind alone says what to do.
  out.kind = begin ? StmtKind::begin_tran
                   : (is_word(t[0], "commit") ? StmtKind::commit_tran : StmtKind::rollback_tran);
  return true;
}

bool translate_set(const Toks& t, Statement& out, TranslateError& err) {
  if (t.size() < 2 || t[1].kind != TokKind::word) return syntax_error(t, 1, err);
  if (is_word(t[1], "textsize")) {
    if (t.size() != 3 || t[2].kind != TokKind::number) return syntax_error(t, 2, err);
    out.kind = StmtKind::textsize;
    out.value = std::stol(t[2].text);
    return true;
  }
  // Any other set option is accepted without a look at the rest of the statement.
  out.kind = StmtKind::noop;
  return true;
}

}  // namespace

// Names outside letters, digits and underscore are put in double quotes, with inner ones doubled:
// #t becomes "#t".
std::string sqlite_ident(std::string_view name) {
  if (is_plain_identifier(name)) return std::string(name);
  std::string r = "\"";
  for (char c : name) {
    if (c == '"') r += '"';
    r += c;
  }
  r += '"';
  return r;
}

std::vector<std::vector<Token>> split_statements(const std::vector<Token>& toks) {
  std::vector<std::vector<Token>> out;
  std::vector<Token> cur;
  int depth = 0;
  for (const Token& t : toks) {
    if (is_op(t, "(")) ++depth;
    // Not letting the depth fall below zero means a stray ")" cannot stop later semicolons from
    // splitting.
    if (is_op(t, ")") && depth > 0) --depth;
    if (is_op(t, ";") && depth == 0) {
      // Empty statements, as between two semicolons in a row, are dropped. The clear afterwards
      // puts the moved-from vector back in a known state.
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    cur.push_back(t);
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

bool translate_statement(const std::vector<Token>& in, const SchemaInfo& schema, Statement& out,
                         TranslateError& err) {
  // Resets the result first, so nothing from an earlier call survives; verb below refers into it.
  out = Statement{};
  if (in.empty()) return syntax_error(in, 0, err);
  if (in[0].kind != TokKind::word) return syntax_error(in, 0, err);
  Toks t = in;
  out.verb = lower(t[0].text);
  const std::string& verb = out.verb;

  // These forms go no further than their own tokens, so they skip the date and text checks.
  if (verb == "set") return translate_set(t, out, err);
  if (verb == "begin" || verb == "commit" || verb == "rollback") return translate_tran(t, out, err);

  // The server lets "insert T" and "delete T" leave out into and from.
  if (verb == "insert" && t.size() > 1 && !is_word(t[1], "into")) {
    // Added before any marks are computed, since an insertion later would shift the positions they
    // refer to. The space flag keeps the new word apart from the verb.
    t.insert(t.begin() + 1, Token{TokKind::word, "into", true, t[1].pos});
  }
  if (verb == "delete" && t.size() > 1 && !is_word(t[1], "from")) {
    t.insert(t.begin() + 1, Token{TokKind::word, "from", true, t[1].pos});
  }

  if (compares_text(t, schema, verb)) {
    err = TranslateError{kTextCompared, "", ""};
    return false;
  }
  Marks dates;
  dates.dates = DateContext(t, schema).run();
  const DateRefs refs(t, schema, verb);
  dates.open = refs.open();
  dates.close = refs.close();

  if (verb == "create") return translate_create(t, dates, out, err);
  if (verb == "drop") return translate_drop(t, dates, out, err);
  if (verb == "select") {
    // Looks for an into at depth 0 and cuts it out with its table: select a into #x from t leaves
    // select a from t in sql, with target "#x" in quotes and temp true. The caller gets the
    // destination apart from the query.
    int depth = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
      if (is_op(t[i], "(")) ++depth;
      if (is_op(t[i], ")")) --depth;
      if (depth == 0 && is_word(t[i], "into")) {
        if (i + 1 >= t.size() || t[i + 1].kind != TokKind::word || is_word(t[i + 1], "from")) {
          return syntax_error(t, i + 1, err);
        }
        out.kind = StmtKind::select_into;
        out.target = sqlite_ident(t[i + 1].text);
        out.temp = t[i + 1].text[0] == '#';
        out.object = t[i + 1].text;
        // The two halves are written to the same string, and the second emit puts a space before
        // its first token.
        if (!emit(t, 0, i, dates, out.sql, err)) return false;
        return emit(t, i + 2, t.size(), dates, out.sql, err);
      }
    }
  }
  // Insert, update, delete, a plain select and verbs without a case of their own are written
  // whole, with marks applied and kind left at its default.
  return emit(t, 0, t.size(), dates, out.sql, err);
}

}  // namespace dbc::sqlite
