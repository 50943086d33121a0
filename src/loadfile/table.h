// The in-memory table: string cells in named columns and an ordered list of
// header keywords, all kept in text lists.
//
// Cell line 0 holds the empty string; the cell of row r and column c (both
// from 0) is cell line ncol*r + c + 1.  Because that numbering depends on
// ncol, columns can be added only while nrow is at most 1.  Cells of a new
// row share line 0 until they are set.  Every string pointer returned stays
// valid until the next change of the same text list.
#ifndef LOADFILE_TABLE_H
#define LOADFILE_TABLE_H

#include "src/loadfile/textlist.h"

struct table {
  textbuf keyname;  // header keyword names, in order of first definition
  textbuf keyval;   // line i: value of keyword i
  textbuf colname;  // column names in column order
  textbuf cell;     // line 0: ""; then the cells, row by row
  int nrow;         // number of rows
  int ncol;         // number of columns (lines of colname)
};

// Failure texts left in lod_error.
extern const char* const table_message[5];
enum {
  TAB_NO_KEYWORD = 0,  // "Header keyword not found"
  TAB_NO_COLUMN = 1,   // "Table column not found"
  TAB_NO_ROW = 2,      // "Table row not found"
  TAB_NEW_COLUMN = 3,  // "Cannot create table column"
  TAB_NEW_ROW = 4,     // "Cannot create table row"
};

table* create_table();
void free_table(table* tab);

// Index of the (new or existing) column, or -1 once the table has 2 rows.
int add_tab_col(table* tab, const char* name);

// Stores value in a cell; row may be nrow (a new blank row is added first),
// and a missing column is added while nrow is at most 1.  0 or -1.
int put_tab_cell(table* tab, const char* name, int row, const char* value);

// Appends value to an existing cell.  0 or -1.
int cat_tab_cell(table* tab, const char* name, int row, const char* value);

const char* get_tab_cell(table* tab, const char* name, int row);
const char* get_tab_cell_bynum(table* tab, int col, int row);
const char* get_tab_colname(table* tab, int col);
int get_tab_colnum(table* tab, const char* name);

// Adds a keyword at the end or replaces the value of an existing one (its
// position stays).  0.
int put_tab_key(table* tab, const char* name, const char* value);

// Appends value to a keyword's value.  0 or -1.
int cat_tab_key(table* tab, const char* name, const char* value);

const char* get_tab_key(table* tab, const char* name);
const char* get_tab_keyname_bynum(table* tab, int i);
const char* get_tab_keyval_bynum(table* tab, int i);

// Lowers the number of rows to nrow; the stored cells stay.
void trunc_table(table* tab, int nrow);

#endif
