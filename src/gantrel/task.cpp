/*
 * Builds the component lookup table and writes it to the file named on the command line. The table
 * is created empty, given its keywords and columns, filled with one row per component by the
 * database query, and then gone through again to replace each bare file name by a full path with
 * its column selector. That last pass reads the cells the query stored, so the order of these
 * steps is fixed.
 */
#include "src/gantrel/task.h"

#include <map>
#include <string>

#include "src/gantrel/compqry.h"
#include "src/gantrel/resolve.h"
#include "src/gantrel/thrucol.h"
#include "src/velmlib/dates.h"
#include "src/velmlib/messages.h"
#include "src/velmlib/options.h"
#include "src/velmlib/strkit.h"
#include "src/velmlib/topdir.h"
#include "src/velmlib/writetab.h"

const char* const comptab_tabcols = "TIME,COMPNAME,FILENAME,COMMENT";
const char* const comptab_dbcols = "availability_date,compname,file_name,comment";
// The widths go by position with the names in comptab_tabcols, so TIME gets 26 and COMMENT 68. The
// two name lists pair up the same way: a column added or moved must change in all three, and
// COMPTAB_NCOLS must agree.
const int comptab_widths[COMPTAB_NCOLS] = {26, 18, 50, 68};

namespace {

const char* const kDefaults = "date=,ext=fits";

struct keyword {
  const char* name;   // header keyword
  const char* value;  // its fixed value
};

// HISTORY follows these with the creation time; USEAFTER comes with the query.
const keyword kKeywords[] = {
    {"INSTRUME", "QVT"},
    {"DBTABLE", "QXCOMPLIST"},
    {"DESCRIP", "The lookup table for the QVT component throughputs"},
};

constexpr int kDateMax = COMPTAB_DATESIZE - 1;
constexpr int kColumnSize = THRUCOL_NAMESIZE;  // chosen column, terminator included
constexpr int kFnameSize = 512;     // new file name, terminator included

}  // namespace

void task(int argc, char** argv) {
  if (argc != 2) velm_error(VELM_E_NARGS, "%d", argc - 1);
  const char* output = argv[1];
  def_option(kDefaults);
  table* comptab = create_table();
  gantrel(comptab);
  write_rulbtab(comptab, COMPTAB_NCOLS, comptab_widths, output);
  free_table(comptab);
}

void gantrel(table* comptab) {
  init_comptab(comptab_tabcols, comptab);
  std::string date = get_option("date");
  std::string ext = get_option("ext");
  char useafter[COMPTAB_DATESIZE];
  cutoff_date(date.c_str(), useafter);
  velm_debug("cut-off date = %s", useafter);
  comptab_qry(useafter, COMPTAB_NCOLS, comptab_dbcols, comptab_tabcols, ext.c_str(), comptab);
  update_comp(comptab);
}

// Rewrites FILENAME in place, so it may run only once on a table: a second pass would meet names
// that already hold a path.
void update_comp(table* comptab) {
  alist* catalog = read_thrucat();
  // Many components share a throughput table: each is opened once per run.
  std::map<std::string, textbuf> columns;
  for (int row = 0; row < comptab->nrow; row++) {
    // Copies: the cell pointers do not outlive the update of the row.
    std::string fname = get_tab_cell(comptab, "FILENAME", row);
    std::string compname = get_tab_cell(comptab, "COMPNAME", row);
    velm_debug("fname,compname = %s,%s", fname.c_str(), compname.c_str());
    char path[VELM_PATHSIZE];
    thru_path(catalog, fname.c_str(), path, VELM_PATHSIZE - 1);
    char column[kColumnSize];
    // The key is the full path. A second row with the same path finds fresh false and uses the
    // list already read; map entries stay where they are as others are added.
    auto [entry, fresh] = columns.try_emplace(path);
    if (fresh) {
      init_text(&entry->second, 5, 100);
      getthrulist(path, &entry->second);
    }
    pickthrucol(&entry->second, path, compname.c_str(), column, kColumnSize - 1);
    velm_debug("getthrucol: path,colname= %s,%s", path, column);
    char newname[kFnameSize];
    thru_fname(path, column, newname, kFnameSize - 1);
    put_tab_cell(comptab, "FILENAME", row, newname);
  }
  for (auto& [name, list] : columns) free_text(&list);
  free_alist(catalog);
}

void init_comptab(const char* tabcols, table* comptab) {
  for (const keyword& key : kKeywords) put_tab_key(comptab, key.name, key.value);
  char history[COMPTAB_DATESIZE];
  char now[COMPTAB_DATESIZE];
  put_sybase_date(get_now(), now, kDateMax);
  safecopy(history, "Created on ", kDateMax);
  safecat(history, now, kDateMax);
  put_tab_key(comptab, "HISTORY", history);

  // The pointers in name lead into this copy, which must therefore live until the columns are
  // added.
  std::string copy(tabcols);
  char* name[COMPTAB_NCOLS];
  strsplit(',', copy.data(), name, COMPTAB_NCOLS);
  for (char* n : name) add_tab_col(comptab, n);
}

void cutoff_date(const char* date, char* useafter) {
  // An empty date, the option's default, means the present moment. The query takes files dated
  // strictly before the cut-off, so one dated exactly then is left out.
  double mjd = date[0] == '\0' ? get_now() : get_dash_date(date);
  if (mjd < 0.0) velm_error(VELM_E_DATE, "%s", date);
  put_sybase_date(mjd, useafter, kDateMax);
}
