#include "src/gantrel/compqry.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dbaccess/qorx.h"
#include "src/velmlib/messages.h"
#include "src/velmlib/query.h"
#include "src/velmlib/strkit.h"

namespace {

const char* const kModule = "comptab_qry";

// The newest throughput file of each component before the cut-off, in a
// temporary table.
const char* const kLatest =
    "select distinct max(a.useafter_date) useafter_date, compname into #temp1 "
    "from lumsim_file a, lumsim_row b where a.useafter_date < ^ "
    "and a.reference_file_type = 'THROUGHPUT' and a.file_name = b.file_name "
    "and a.reject_flag = 'N' group by b.compname";

const char* const kIndex = "create unique nonclustered index tmp_i on #temp1(compname, useafter_date)";

// The files of those dates whose name has the wanted extension.
const char* const kSelect =
    "select a.general_availability_date availability_date, a.file_name file_name, "
    "a.comment comment, b.compname compname from lumsim_file a, lumsim_row b, #temp1 t "
    "where a.reference_file_type = 'THROUGHPUT' and a.file_name = b.file_name "
    "and a.reject_flag = 'N' and t.compname = b.compname "
    "and t.useafter_date = a.useafter_date and a.file_name like '%.^' order by b.compname";

const char* const kDrop = "drop table #temp1";

const char* const kTextColumn = "comment";  // the one column delivered as text
constexpr int kTextMax = 16000;             // bytes of comment kept
// Characters of every other column: the longest character column a server
// returns, so that a value as long as its column (file names are
// varchar(64) in the example schema) arrives whole.
constexpr int kStringMax = 255;

const char* const kUseafterValue = "Apr 1 2000 12:00:00 pm";

// Result columns whose values name a file or a component. Their blanks are
// trimmed at the ends only: a blank or control byte inside is part of the
// name, and the name squeezed would be another's. Two stored names that are
// one in lower case are reported.
const char* const kNameColumns[] = {"compname", "file_name"};

bool is_name_column(const char* col) {
  for (const char* n : kNameColumns)
    if (std::strcmp(n, col) == 0) return true;
  return false;
}

// Drops the blanks (and control bytes) at both ends of str, in place.
void trim_blanks(char* str) {
  std::size_t len = std::strlen(str), from = 0;
  while (len > 0 && is_blank_byte(str[len - 1])) --len;
  while (from < len && is_blank_byte(str[from])) ++from;
  std::memmove(str, str + from, len - from);
  str[len - from] = '\0';
}

// The stored names of one column met so far, by their lower-case form.
struct case_watch {
  std::map<std::string, std::string> first;  // lower case -> first stored name
  std::set<std::string> reported;            // stored names already warned of
};

// Warns once for each stored name that is another's in lower case.
void watch_case(case_watch& w, const char* col, const char* stored) {
  std::string lower(stored);
  strlcase(lower.data());
  auto [it, fresh] = w.first.try_emplace(lower, stored);
  if (fresh || it->second == stored || !w.reported.insert(stored).second) return;
  velm_warn(VELM_W_AMBIGUOUS, "%s '%s' and '%s' are one name in lower case: %s", col, it->second.c_str(),
            stored, lower.c_str());
}

// The extension inside the quoted pattern: upper case; a single quote
// doubled, which the server reads as the quote itself, so that no value of
// the option can end the literal; and the pattern characters of LIKE each in
// a one-character class, so that the extension matches only itself.
std::string pattern_ext(const char* ext) {
  std::string upper(ext);
  strucase(upper.data());
  std::string out;
  for (char c : upper) {
    switch (c) {
      case '\'':
        out += "''";
        break;
      case '%':
      case '_':
      case '[':
        out += '[';
        out += c;
        out += ']';
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

// Sets up statement n of the module, opening the connection at the first.
void setup(const context* qry, int n) {
  wqorx_query_setup(qry->connection, kModule, n, QORX_SQL, qry->server, qry->velm_db, nullptr);
}

// Runs a statement that returns no rows we keep.
void run_once(const context* qry) {
  wqorx_get_exec(qry->connection);
  qorx_close_query(qry->connection);
}

// ncols comma-separated fields of list.
std::vector<char*> split_list(std::string& list, int ncols) {
  std::vector<char*> field(static_cast<std::size_t>(ncols));
  strsplit(',', list.data(), field.data(), ncols);
  return field;
}

}  // namespace

void comptab_qry(const char* useafter, int ncols, const char* dbcols, const char* tabcols,
                 const char* ext, table* comptab) {
  context* qry = init_query();
  int db = qry->connection;

  setup(qry, 1);
  build_qry(db, kLatest, enquote(useafter));
  run_once(qry);

  setup(qry, 2);
  build_qry(db, kIndex);
  run_once(qry);

  std::string extension = pattern_ext(ext);
  setup(qry, 3);
  build_qry(db, kSelect, extension.c_str());

  std::string dbcopy(dbcols), tabcopy(tabcols);
  std::vector<char*> dbcol = split_list(dbcopy, ncols);
  std::vector<char*> tabcol = split_list(tabcopy, ncols);
  // One buffer per column, each at a fixed address from its bind to the end.
  std::vector<std::vector<char>> value(static_cast<std::size_t>(ncols));
  int text_length = 0;
  for (int c = 0; c < ncols; ++c) {
    auto& buf = value[static_cast<std::size_t>(c)];
    if (std::string(dbcol[c]) == kTextColumn) {
      buf.assign(kTextMax + 1, '\0');
      qorx_bind_text(db, dbcol[c], buf.data(), &text_length, kTextMax);
    } else {
      buf.assign(kStringMax + 1, '\0');
      qorx_bind_string(db, dbcol[c], buf.data(), kStringMax);
    }
  }

  std::vector<case_watch> watch(static_cast<std::size_t>(ncols));
  int row = 0;
  while (wqorx_get_exec(db) == 0) {
    for (int c = 0; c < ncols; ++c) {
      char* text = value[static_cast<std::size_t>(c)].data();
      if (std::string(dbcol[c]) == kTextColumn) {
        int len = text_length < 0 ? 0 : text_length > kTextMax ? kTextMax : text_length;
        text[len] = '\0';
      }
      if (is_name_column(dbcol[c])) {
        trim_blanks(text);
        watch_case(watch[static_cast<std::size_t>(c)], dbcol[c], text);
      } else {
        strclean(text);
      }
      strlcase(text);
      put_tab_cell(comptab, tabcol[c], row, text);
    }
    ++row;
  }
  qorx_close_query(db);

  put_tab_key(comptab, "USEAFTER", kUseafterValue);

  setup(qry, 4);
  build_qry(db, kDrop);
  run_once(qry);

  free_query(qry);
  if (row == 0) velm_error(VELM_E_NOROWS, "%s", "lumsim_file");
}
