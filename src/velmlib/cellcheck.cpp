#include "src/velmlib/cellcheck.h"

#include <cstring>
#include <string>

#include "src/velmlib/messages.h"

namespace {

// Columns whose value names a file or a component: cut or with blanks for
// some of its bytes, it names another.
const char* const kNameColumns[] = {"FILENAME", "COMPNAME"};

bool is_name_column(const char* name) {
  for (const char* n : kNameColumns)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}

// Whether a FITS character column can hold every byte of text: printable
// ASCII only.
bool fits_holds(const std::string& text) {
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) return false;
  }
  return true;
}

}  // namespace

void check_cells(table* tab, const int* width, bool fits) {
  for (int r = 0; r < tab->nrow; r++) {
    for (int c = 0; c < tab->ncol; c++) {
      const char* name = get_tab_colname(tab, c);
      bool is_name = is_name_column(name);
      std::string text = get_tab_cell_bynum(tab, c, r);
      if (static_cast<int>(text.size()) > width[c]) {
        if (is_name)
          velm_warn(VELM_E_TOOLONG, "%s row %d cut to %d characters: %s", name, r + 1, width[c], text.c_str());
        text.resize(static_cast<std::size_t>(width[c]));
      }
      if (!fits || fits_holds(text)) continue;
      if (is_name)
        velm_error(VELM_E_ILLEGAL, "%s row %d holds a byte a FITS table cannot hold, which a .tab output keeps: %s",
                   name, r + 1, text.c_str());
      velm_warn(VELM_E_ILLEGAL, "%s row %d holds a byte a FITS table cannot hold, written as a blank: %s", name,
                r + 1, text.c_str());
    }
  }
}
