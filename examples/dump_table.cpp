// Prints a table through the table library: its header keywords, one line
// "KEYWORD = value" each (for a FITS file those of the primary header), then
// a line of column names and one line per row, cells separated by " | ".
//
//   gantrel_dump_table <table>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/plix/plix_error.h"
#include "lib/plix/plix_init.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"

namespace {

constexpr int kText = 1023;  // characters of a cell or keyword value read

bool failed(const char* what, const char* name) {
  if (c_iraferr() == 0) return false;
  std::fprintf(stderr, "gantrel_dump_table: %s %s: %s\n", what, name, c_iraferrmsg());
  return true;
}

bool is_fits(const std::string& name) {
  return name.size() > 5 && (name.compare(name.size() - 5, 5, ".fits") == 0);
}

bool keywords(const std::string& name) {
  IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_READ, 0);
  if (failed("open", name.c_str())) return false;
  int npar = c_tbpsta(tp, TPAR_NPARAMS);
  for (int k = 1; k <= npar; k++) {
    char key[kText + 1], value[kText + 1];
    int dtype = 0;
    c_tbhgnp(tp, k, key, &dtype, value);
    if (failed("keyword of", name.c_str())) return false;
    std::printf("%s = %s\n", key, value);
  }
  c_tbtclo(tp);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  c_irafinit(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: gantrel_dump_table <table>\n");
    return 2;
  }
  std::string name = argv[1];
  if (!keywords(is_fits(name) ? name + "[0]" : name)) return 1;
  IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_READ, 0);
  if (failed("open", name.c_str())) return 1;
  int ncol = c_tbpsta(tp, TPAR_NCOLS);
  int nrow = c_tbpsta(tp, TPAR_NROWS);
  std::vector<IRAFPointer> cp;
  std::string line;
  for (int c = 1; c <= ncol; c++) {
    cp.push_back(c_tbcnum(tp, c));
    char cname[kText + 1];
    c_tbcigt(cp.back(), CPAR_NAME, cname, kText);
    line += (c > 1 ? " | " : "") + std::string(cname);
  }
  std::printf("%s\n", line.c_str());
  for (int r = 1; r <= nrow; r++) {
    line.clear();
    for (int c = 0; c < ncol; c++) {
      char cell[kText + 1];
      c_tbegtt(tp, cp[static_cast<size_t>(c)], r, cell, kText);
      if (failed("cell of", name.c_str())) return 1;
      line += (c > 0 ? " | " : "") + std::string(cell);
    }
    std::printf("%s\n", line.c_str());
  }
  c_tbtclo(tp);
  return 0;
}
