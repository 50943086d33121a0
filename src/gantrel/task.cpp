#include "src/gantrel/task.h"

#include <string>

#include "src/gantrel/compqry.h"
#include "src/velmlib/dates.h"
#include "src/velmlib/messages.h"
#include "src/velmlib/options.h"
#include "src/velmlib/strkit.h"

const char* const comptab_tabcols = "TIME,COMPNAME,FILENAME,COMMENT";
const char* const comptab_dbcols = "availability_date,compname,file_name,comment";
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

}  // namespace

void task(int argc, char** argv) {
  if (argc != 2) velm_error(VELM_E_NARGS, "%d", argc - 1);
  [[maybe_unused]] const char* output = argv[1];
  def_option(kDefaults);
  table* comptab = create_table();
  gantrel(comptab);
  // Table writer: write_rulbtab(comptab, COMPTAB_NCOLS, comptab_widths, output)
  // is called here once it is linked.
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
  // The file-name update joins here once the column choice is linked:
  //   update_comp(comptab);
}

void init_comptab(const char* tabcols, table* comptab) {
  for (const keyword& key : kKeywords) put_tab_key(comptab, key.name, key.value);
  char history[COMPTAB_DATESIZE];
  char now[COMPTAB_DATESIZE];
  put_sybase_date(get_now(), now, kDateMax);
  safecopy(history, "Created on ", kDateMax);
  safecat(history, now, kDateMax);
  put_tab_key(comptab, "HISTORY", history);

  std::string copy(tabcols);
  char* name[COMPTAB_NCOLS];
  strsplit(',', copy.data(), name, COMPTAB_NCOLS);
  for (char* n : name) add_tab_col(comptab, n);
}

void cutoff_date(const char* date, char* useafter) {
  double mjd = date[0] == '\0' ? get_now() : get_dash_date(date);
  if (mjd < 0.0) velm_error(VELM_E_DATE, "%s", date);
  put_sybase_date(mjd, useafter, kDateMax);
}
