// Writes the example throughput tables that are binary files through the
// table library: two FITS tables and one row-ordered binary table, each with
// a wavelength column and the columns the column choice picks from.
//
//   gantrel_make_thru <thru directory>
//
// The row-ordered table keeps the .fits name of its database row: the table
// library tells a table's format from its content.
#include <cstdio>
#include <string>
#include <vector>

#include "lib/plix/plix_error.h"
#include "lib/plix/plix_init.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"

namespace {

struct thru_table {
  const char* file;                // path under the thru directory
  const char* made_as;             // name the library creates it under
  std::vector<const char*> cols;   // column names after WAVELENGTH
};

const double kWave[] = {1200.0, 2000.0, 5000.0};  // angstrom

bool failed(const char* what, const std::string& name) {
  if (c_iraferr() == 0) return false;
  std::fprintf(stderr, "gantrel_make_thru: %s %s: %s\n", what, name.c_str(), c_iraferrmsg());
  return true;
}

bool write(const std::string& dir, const thru_table& t) {
  std::string target = dir + "/" + t.file;
  std::string made = dir + "/" + t.made_as;
  std::remove(target.c_str());
  std::remove(made.c_str());
  IRAFPointer tp = c_tbtopn(made.c_str(), TMODE_NEW, 0);
  if (failed("open", made)) return false;
  std::vector<IRAFPointer> cp(t.cols.size() + 1, 0);
  c_tbcdef1(tp, &cp[0], "WAVELENGTH", "angstrom", "", DTYPE_DOUBLE, 1);
  for (size_t i = 0; i < t.cols.size(); i++) c_tbcdef1(tp, &cp[i + 1], t.cols[i], "", "", DTYPE_DOUBLE, 1);
  c_tbtcre(tp);
  if (failed("create", made)) return false;
  for (int r = 0; r < 3; r++) {
    c_tbeptd(tp, cp[0], r + 1, kWave[r]);
    for (size_t i = 1; i < cp.size(); i++) c_tbeptd(tp, cp[i], r + 1, 0.5 + 0.1 * r - 0.01 * static_cast<double>(i));
  }
  c_tbtclo(tp);
  if (failed("write", made)) return false;
  if (made != target && std::rename(made.c_str(), target.c_str()) != 0) {
    std::perror(target.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  c_irafinit(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: gantrel_make_thru <thru directory>\n");
    return 2;
  }
  const thru_table tables[] = {
      {"fits/cam_wide1_002_thr.fits", "fits/cam_wide1_002_thr.fits", {"CAM_RED", "CAM_WIDE1", "CAM_WIDE1_ERR"}},
      {"fits/cam_red_001_thr.fits", "fits/cam_red_001_thr.fits", {"THROUGHPUT", "ERROR"}},
      {"bin/cam_blue_001_thr.fits", "bin/cam_blue_001_thr.tab", {"THROUGHPUT", "THROUGHPUT_ERR"}},
  };
  for (const auto& t : tables) {
    if (!write(argv[1], t)) return 1;
  }
  return 0;
}
