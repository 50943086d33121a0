/*
 * Keeps a table of strings in four text lists and does all access through line numbers. A name is
 * looked up in keyname or colname, and the index found selects a line of keyval or, through
 * cell_line, a line of cell. Lookups and range checks that fail leave a table_message text in
 * lod_error and return -1 or null. Since cell_line multiplies by ncol, new_column runs only while
 * there is at most one row, and its callers test that before they change anything.
 */
#include "src/loadfile/table.h"

const char* const table_message[5] = {
    "Header keyword not found", "Table column not found", "Table row not found",
    "Cannot create table column", "Cannot create table row",
};

namespace {

int fail(int which) {
  lod_error = table_message[which];
  return -1;
}

const char* fail_null(int which) {
  lod_error = table_message[which];
  return nullptr;
}

int cell_line(const table* tab, int row, int col) { return tab->ncol * row + col + 1; }

// Makes a cell line share line 0's empty string, appending lines as needed.
void blank_cell(table* tab, int line) {
  while (tab->cell.nline < line) copy_text(&tab->cell, 0, tab->cell.nline);
  // Appends the line if it is the next free one, otherwise resets what it held before.
  copy_text(&tab->cell, 0, line);
}

// Appends a column while the table has at most one row.  Row 0 then holds a
// blank cell for it, so the numbering of later rows stays sound; a table
// without rows gets a blank row 0 (cells left over from truncation do not
// come back).
int new_column(table* tab, const char* name) {
  int col = add_text(&tab->colname, name);
  tab->ncol = col + 1;
  if (tab->nrow == 0) {
    for (int c = 0; c < tab->ncol; ++c) blank_cell(tab, cell_line(tab, 0, c));
  } else {
    blank_cell(tab, cell_line(tab, 0, col));
  }
  tab->nrow = 1;
  return col;
}

int find_key(table* tab, const char* name) {
  int i = find_text(&tab->keyname, name);
  if (i < 0) lod_error = table_message[TAB_NO_KEYWORD];
  return i;
}

int find_col(table* tab, const char* name) {
  int c = find_text(&tab->colname, name);
  if (c < 0) lod_error = table_message[TAB_NO_COLUMN];
  return c;
}

}  // namespace

table* create_table() {
  table* tab = new table{};
  init_text(&tab->keyname, 10, 100);
  init_text(&tab->keyval, 10, 400);
  init_text(&tab->colname, 10, 100);
  init_text(&tab->cell, 100, 4000);
  add_text(&tab->cell, "");
  return tab;
}

void free_table(table* tab) {
  if (tab == nullptr) return;
  free_text(&tab->keyname);
  free_text(&tab->keyval);
  free_text(&tab->colname);
  free_text(&tab->cell);
  delete tab;
}

int add_tab_col(table* tab, const char* name) {
  // Tested before the lookup, so with two rows even an existing column gives -1.
  if (tab->nrow > 1) return fail(TAB_NEW_COLUMN);
  int col = find_text(&tab->colname, name);
  if (col >= 0) return col;
  return new_column(tab, name);
}

int put_tab_cell(table* tab, const char* name, int row, const char* value) {
  int col = find_text(&tab->colname, name);
  // Both checks come first so that a refused call changes nothing.
  if (col < 0 && tab->nrow > 1) return fail(TAB_NEW_COLUMN);
  if (row > tab->nrow) return fail(TAB_NEW_ROW);
  if (row < 0) return fail(TAB_NO_ROW);
  if (col < 0) col = new_column(tab, name);  // row 0 exists afterwards
  // Not reached for row 0 of an empty table whose column was just added, as new_column has already
  // set nrow to 1.
  if (row == tab->nrow) {
    for (int c = 0; c < tab->ncol; ++c) blank_cell(tab, cell_line(tab, row, c));
    tab->nrow = row + 1;
  }
  put_text(&tab->cell, cell_line(tab, row, col), value);
  return 0;
}

int cat_tab_cell(table* tab, const char* name, int row, const char* value) {
  int col = find_col(tab, name);
  if (col < 0) return -1;
  if (row < 0 || row >= tab->nrow) return fail(TAB_NO_ROW);
  return cat_text(&tab->cell, cell_line(tab, row, col), value) < 0 ? -1 : 0;
}

const char* get_tab_cell(table* tab, const char* name, int row) {
  int col = find_col(tab, name);
  if (col < 0) return nullptr;
  // Cells cut off by trunc_table are still in the list, so only this check hides them.
  if (row < 0 || row >= tab->nrow) return fail_null(TAB_NO_ROW);
  return get_text(&tab->cell, cell_line(tab, row, col));
}

const char* get_tab_cell_bynum(table* tab, int col, int row) {
  if (col < 0 || col >= tab->ncol) return fail_null(TAB_NO_COLUMN);
  if (row < 0 || row >= tab->nrow) return fail_null(TAB_NO_ROW);
  return get_text(&tab->cell, cell_line(tab, row, col));
}

const char* get_tab_colname(table* tab, int col) {
  const char* name = get_text(&tab->colname, col);
  return name != nullptr ? name : fail_null(TAB_NO_COLUMN);
}

int get_tab_colnum(table* tab, const char* name) { return find_col(tab, name); }

int put_tab_key(table* tab, const char* name, const char* value) {
  int i = find_text(&tab->keyname, name);
  if (i < 0) {
    // Name and value are appended as a pair, which keeps line i of both lists together.
    add_text(&tab->keyname, name);
    add_text(&tab->keyval, value);
  } else {
    put_text(&tab->keyval, i, value);
  }
  return 0;
}

int cat_tab_key(table* tab, const char* name, const char* value) {
  int i = find_key(tab, name);
  if (i < 0) return -1;
  return cat_text(&tab->keyval, i, value) < 0 ? -1 : 0;
}

const char* get_tab_key(table* tab, const char* name) {
  int i = find_key(tab, name);
  return i < 0 ? nullptr : get_text(&tab->keyval, i);
}

const char* get_tab_keyname_bynum(table* tab, int i) {
  const char* name = get_text(&tab->keyname, i);
  return name != nullptr ? name : fail_null(TAB_NO_KEYWORD);
}

const char* get_tab_keyval_bynum(table* tab, int i) {
  const char* value = get_text(&tab->keyval, i);
  return value != nullptr ? value : fail_null(TAB_NO_KEYWORD);
}

void trunc_table(table* tab, int nrow) {
  if (nrow < 0) nrow = 0;
  // Never raises nrow. Columns stay, and at one row or none new ones can be added again.
  if (nrow < tab->nrow) tab->nrow = nrow;
}
