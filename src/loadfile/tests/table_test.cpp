#include "src/loadfile/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Table : testing::Test {
  table* tab = create_table();
  ~Table() override { free_table(tab); }

  void add_cols(std::vector<const char*> names) {
    for (const char* n : names) add_tab_col(tab, n);
  }
  // Every row of the table, cells joined by '|'.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (int r = 0; r < tab->nrow; ++r) {
      std::string row;
      for (int c = 0; c < tab->ncol; ++c) {
        const char* cell = get_tab_cell_bynum(tab, c, r);
        // EXPECT_NE lets the test go on after a failure, so the next line must replace a null cell
        // before building a std::string from it.
        EXPECT_NE(cell, nullptr) << r << "," << c;
        row += (c ? "|" : "") + std::string(cell ? cell : "<null>");
      }
      out.push_back(row);
    }
    return out;
  }
};

using V = std::vector<std::string>;

TEST_F(Table, NewTable) {
  EXPECT_EQ(tab->nrow, 0);
  EXPECT_EQ(tab->ncol, 0);
  EXPECT_EQ(tab->cell.nline, 1);
  EXPECT_STREQ(get_text(&tab->cell, 0), "");
}

TEST_F(Table, ColumnsGiveOneBlankRow) {
  add_cols({"TIME", "COMPNAME", "FILENAME", "COMMENT"});
  EXPECT_EQ(add_tab_col(tab, "COMPNAME"), 1);  // existing: its index, nothing changes
  EXPECT_EQ(tab->ncol, 4);
  // Adding columns to an empty table brings row 0 with it; its four blank cells, joined, give
  // three bars.
  EXPECT_EQ(tab->nrow, 1);
  EXPECT_EQ(rows(), V{"|||"});
  EXPECT_STREQ(get_tab_colname(tab, 2), "FILENAME");
  EXPECT_EQ(get_tab_colnum(tab, "COMMENT"), 3);
}

TEST_F(Table, PutCellRows) {
  add_cols({"A", "B", "C", "D"});
  EXPECT_EQ(put_tab_cell(tab, "B", 0, "b0"), 0);
  EXPECT_EQ(put_tab_cell(tab, "C", 1, "c1"), 0);  // appends a blank row first
  EXPECT_EQ(rows(), (V{"|b0||", "||c1|"}));
  // Row 3 would leave a gap, because nrow is 2 and a put accepts rows 0 to nrow, the last of which
  // appends.
  EXPECT_EQ(put_tab_cell(tab, "A", 3, "x"), -1);
  EXPECT_STREQ(lod_error, "Cannot create table row");
  EXPECT_EQ(put_tab_cell(tab, "A", -1, "x"), -1);
  EXPECT_EQ(tab->nrow, 2);
  EXPECT_STREQ(get_tab_cell(tab, "C", 1), "c1");
}

TEST_F(Table, ColumnsOnlyWhileOneRow) {
  add_cols({"A"});
  put_tab_cell(tab, "A", 0, "a0");
  EXPECT_EQ(put_tab_cell(tab, "B", 0, "b0"), 0);  // added through put_tab_cell
  EXPECT_EQ(add_tab_col(tab, "C"), 2);
  put_tab_cell(tab, "A", 1, "a1");
  EXPECT_EQ(add_tab_col(tab, "D"), -1);
  EXPECT_STREQ(lod_error, "Cannot create table column");
  EXPECT_EQ(put_tab_cell(tab, "D", 0, "x"), -1);
  EXPECT_STREQ(lod_error, "Cannot create table column");
  EXPECT_EQ(tab->ncol, 3);
  EXPECT_EQ(rows(), (V{"a0|b0|", "a1||"}));
}

// A column added by put_tab_cell while there is one row gets its row-0
// cell, so that the numbering of the next row stays sound.
TEST_F(Table, ColumnAddedByPutThenNextRow) {
  add_cols({"A", "B"});
  put_tab_cell(tab, "A", 0, "a0");
  // C is unknown and row 1 does not exist yet, so this one call has to add both: a blank C cell in
  // row 0, then row 1.
  EXPECT_EQ(put_tab_cell(tab, "C", 1, "c1"), 0);
  EXPECT_EQ(put_tab_cell(tab, "B", 1, "b1"), 0);
  EXPECT_EQ(rows(), (V{"a0||", "|b1|c1"}));
  // One shared blank line plus 3 columns times 2 rows gives 7 lines; a missing row-0 cell for C
  // would leave 6.
  EXPECT_EQ(tab->cell.nline, 1 + 3 * 2);
}

TEST_F(Table, ColumnsOfAnEmptyTableThroughPut) {
  EXPECT_EQ(put_tab_cell(tab, "X", 0, "x0"), 0);
  EXPECT_EQ(put_tab_cell(tab, "Y", 0, "y0"), 0);
  EXPECT_EQ(put_tab_cell(tab, "X", 1, "x1"), 0);
  EXPECT_EQ(rows(), (V{"x0|y0", "x1|"}));
  table* other = create_table();
  EXPECT_EQ(put_tab_cell(other, "X", 1, "x"), -1);  // refused: nothing changes
  EXPECT_EQ(other->ncol, 0);
  free_table(other);
}

TEST_F(Table, TruncateThenRefill) {
  add_cols({"A", "B", "C"});
  put_tab_cell(tab, "A", 0, "a0");
  put_tab_cell(tab, "B", 0, "b0");
  put_tab_cell(tab, "A", 1, "a1");
  trunc_table(tab, 5);
  EXPECT_EQ(tab->nrow, 2);
  trunc_table(tab, 0);
  EXPECT_EQ(tab->nrow, 0);
  EXPECT_EQ(get_tab_cell(tab, "A", 0), nullptr);
  EXPECT_STREQ(lod_error, "Table row not found");
  // The columns survive truncation to zero rows, so this put appends a fresh blank row; a0 and b0
  // must not reappear in it.
  put_tab_cell(tab, "C", 0, "c0");
  EXPECT_EQ(rows(), V{"||c0"});
}

TEST_F(Table, TruncatedCellsDoNotComeBackWithANewColumn) {
  add_cols({"A"});
  put_tab_cell(tab, "A", 0, "old");
  trunc_table(tab, 0);
  EXPECT_EQ(add_tab_col(tab, "B"), 1);
  EXPECT_EQ(rows(), V{"|"});
}

TEST_F(Table, CatCell) {
  add_cols({"A", "B", "C"});
  // Extending the shared blank in place would make the other empty cells read "x" as well, so the
  // appended text must get a string of its own.
  EXPECT_EQ(cat_tab_cell(tab, "A", 0, "x"), 0);  // a blank cell shares line 0
  EXPECT_EQ(rows(), V{"x||"});
  EXPECT_STREQ(get_text(&tab->cell, 0), "");
  put_tab_cell(tab, "B", 1, "b1");
  EXPECT_EQ(cat_tab_cell(tab, "C", 1, "+c"), 0);
  EXPECT_EQ(cat_tab_cell(tab, "B", 1, "+b"), 0);
  EXPECT_EQ(rows(), (V{"x||", "|b1+b|+c"}));
  EXPECT_EQ(cat_tab_cell(tab, "Z", 0, "z"), -1);
  EXPECT_STREQ(lod_error, "Table column not found");
  EXPECT_EQ(cat_tab_cell(tab, "A", 2, "z"), -1);
  EXPECT_STREQ(lod_error, "Table row not found");
}

TEST_F(Table, Lookups) {
  add_cols({"A"});
  struct {
    const char* got;
    const char* error;
  } cases[] = {
      {get_tab_cell(tab, "Z", 0), "Table column not found"},
      {get_tab_cell(tab, "A", 1), "Table row not found"},
      {get_tab_cell_bynum(tab, 1, 0), "Table column not found"},
      {get_tab_cell_bynum(tab, 0, -1), "Table row not found"},
      {get_tab_colname(tab, 1), "Table column not found"},
      {get_tab_key(tab, "K"), "Header keyword not found"},
      {get_tab_keyname_bynum(tab, 0), "Header keyword not found"},
      {get_tab_keyval_bynum(tab, -1), "Header keyword not found"},
  };
  // Only the null results are compared here; by now lod_error holds just the message of the last
  // failing call, so error serves as a label.
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, nullptr) << c.error;
  }
  // A failure message stays until the next failure replaces it, so the reset proves that the text
  // checked below comes from get_tab_colnum.
  lod_error = nullptr;
  EXPECT_EQ(get_tab_colnum(tab, "Z"), -1);
  EXPECT_STREQ(lod_error, "Table column not found");
  get_tab_colname(tab, 7);
  EXPECT_STREQ(lod_error, "Table column not found");
}

TEST_F(Table, Keywords) {
  put_tab_key(tab, "INSTRUME", "QVT");
  put_tab_key(tab, "DBTABLE", "QXCOMPLIST");
  EXPECT_EQ(put_tab_key(tab, "INSTRUME", "OTHER"), 0);  // keeps its position
  EXPECT_STREQ(get_tab_keyname_bynum(tab, 0), "INSTRUME");
  EXPECT_STREQ(get_tab_keyval_bynum(tab, 0), "OTHER");
  EXPECT_STREQ(get_tab_keyname_bynum(tab, 1), "DBTABLE");
  EXPECT_EQ(cat_tab_key(tab, "DBTABLE", "+x"), 0);
  EXPECT_STREQ(get_tab_key(tab, "DBTABLE"), "QXCOMPLIST+x");
  EXPECT_EQ(cat_tab_key(tab, "NONE", "x"), -1);
  EXPECT_STREQ(lod_error, "Header keyword not found");
  // Replacing INSTRUME and the failed append to NONE added no line, so two names remain.
  EXPECT_EQ(tab->keyname.nline, 2);
}

}  // namespace
