#include "src/loadfile/loadfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "src/velmlib/tests/tmpfile.h"

namespace {

// Keywords as "NAME=value" lines, then "cols: ..." and one line per row, so
// that a table compares as one string.
std::string dump(table* tab) {
  std::string out;
  for (int i = 0; i < tab->keyname.nline; ++i)
    out += std::string(get_tab_keyname_bynum(tab, i)) + "=" + get_tab_keyval_bynum(tab, i) + "\n";
  out += "cols:";
  for (int c = 0; c < tab->ncol; ++c) out += std::string(" ") + get_tab_colname(tab, c);
  out += "\n";
  for (int r = 0; r < tab->nrow; ++r) {
    for (int c = 0; c < tab->ncol; ++c) out += std::string(c ? "|" : "") + get_tab_cell_bynum(tab, c, r);
    out += "\n";
  }
  return out;
}

// The table read from content, or "error: " and lod_error.
std::string load(const std::string& content) {
  tmp_file f(content);
  table* tab = read_loadfile(f.path.c_str());
  if (tab == nullptr) return std::string("error: ") + lod_error;
  std::string out = dump(tab);
  free_table(tab);
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Loadfile, Reading) {
  const std::string line78(78 - 4, 'v');
  struct {
    const char* what;
    std::string content;
    std::string want;
  } cases[] = {
      {"minimal", "ENDHEADER\nENDFILE\n", "cols:\n"},
      {"squeezed names and values",
       "  my   name  =   some   value  \nENDHEADER\n a = 1\nb=  two  words\nENDROW\nENDFILE\n",
       "MY NAME=some value\ncols: A B\n1|two words\n"},
      {"repeated keyword and cell", "K = 1\nk = 2\nENDHEADER\nA = x\nA = y\nENDROW\nENDFILE\n",
       "K=2\ncols: A\ny\n"},
      {"blank and # lines ignored", "# c\n\nK=1\n  # indented\nENDHEADER\n\n# r\nA=1\nENDROW\n\nENDFILE\n",
       "K=1\ncols: A\n1\n"},
      {"missing cells stay empty", "ENDHEADER\nA=1\nB=2\nENDROW\nB=3\nENDROW\nENDFILE\n",
       "cols: A B\n1|2\n|3\n"},
      {"header comment block",
       "K = 1\nCOMMENT = first\n\n# kept\n  x = y\nENDHEADER\nENDFILE\n",
       "K=1\nCOMMENT= first\n\n# kept\n  x = y\n\ncols:\n"},
      {"row comment block", "ENDHEADER\nA=1\ncomment=c1\nsecond\nendrow\nA=2\nENDROW\nENDFILE\n",
       "cols: A COMMENT\n1|c1\nsecond\n\n2|\n"},
      {"end words in any case with trailing blanks", "EndHeader  \nA=1\nendrow\t\nENDFILE \n",
       "cols: A\n1\n"},
      {"empty last row is absent", "ENDHEADER\nA=1\nENDROW\nENDROW\nENDFILE\n", "cols: A\n1\n"},
      {"last row without ENDROW", "ENDHEADER\nA=1\nENDROW\nA=2\nENDFILE\n", "cols: A\n1\n2\n"},
      {"blank lines after ENDFILE", "ENDHEADER\nENDFILE\n\n  \n", "cols:\n"},
      {"comment block closed by ENDFILE", "ENDHEADER\nA=1\nCOMMENT=x\nENDFILE\n\n",
       "cols: A COMMENT\n1|x\n\n"},
      {"line of 78 characters", "K = " + line78 + "\nENDHEADER\nENDFILE\n", "K=" + line78 + "\ncols:\n"},
      {"value holding '='", "ENDHEADER\nQ = a=b\nENDROW\nENDFILE\n", "cols: Q\na=b\n"},

      {"empty file", "", "error: Syntax error in loadile at line 0"},
      {"header line without '='", "K = 1\nno equals\nENDHEADER\nENDFILE\n",
       "error: Syntax error in loadile at line 2"},
      {"line of 79 characters", "K = " + line78 + "x\nENDHEADER\nENDFILE\n",
       "error: Syntax error in loadile at line 1"},
      {"ENDFILE without newline", "ENDHEADER\nENDFILE", "error: Syntax error in loadile at line 2"},
      {"indented ENDROW is data", "ENDHEADER\nA=1\n  ENDROW\nENDFILE\n",
       "error: Syntax error in loadile at line 3"},
      {"end word with more text", "ENDHEADER\nENDFILE now\n", "error: Syntax error in loadile at line 2"},
      {"new column in second row", "ENDHEADER\nA=1\nENDROW\nA=2\nB=3\nENDROW\nENDFILE\n",
       "error: Syntax error in loadile at line 5"},
      {"new column first in second row", "ENDHEADER\nA=1\nENDROW\nB=3\nENDROW\nENDFILE\n",
       "error: Syntax error in loadile at line 4"},
      {"empty first row", "ENDHEADER\nENDROW\nA=1\nENDROW\nENDFILE\n",
       "error: Syntax error in loadile at line 3"},
      {"empty middle row", "ENDHEADER\nA=1\nENDROW\nENDROW\nA=2\nENDFILE\n",
       "error: Syntax error in loadile at line 5"},
      {"# line after ENDFILE", "ENDHEADER\nENDFILE\n# no\n", "error: Syntax error in loadile at line 3"},
      {"data after ENDFILE", "ENDHEADER\nENDFILE\nA=1\n", "error: Syntax error in loadile at line 3"},
      {"ENDROW in header", "ENDROW\n", "error: Syntax error in loadile at line 1"},
      {"ENDHEADER in rows", "ENDHEADER\nA=1\nENDHEADER\n", "error: Syntax error in loadile at line 3"},
      {"no ENDHEADER", "K=1\n", "error: Syntax error in loadile at line 1"},
      {"no ENDFILE", "ENDHEADER\nA=1\nENDROW\n", "error: Syntax error in loadile at line 3"},
      {"overlong comment line", "COMMENT = a\n" + std::string(80, 'c') + "\nENDHEADER\nENDFILE\n",
       "error: Syntax error in loadile at line 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(load(c.content), c.want) << c.what;
}

TEST(Loadfile, MissingFile) {
  EXPECT_EQ(read_loadfile("/nonexistent/x.lod"), nullptr);
  EXPECT_STREQ(lod_error, "Cannot open loadfile");
}

table* sample() {
  table* tab = create_table();
  put_tab_key(tab, "COMMENT", " about\nthis table\n");
  put_tab_key(tab, "INSTRUME", "QVT");
  put_tab_cell(tab, "A", 0, "a0");
  put_tab_cell(tab, "COMMENT", 0, " no newline");
  put_tab_cell(tab, "B", 0, "b0");
  put_tab_cell(tab, "A", 1, "a1");
  return tab;
}

TEST(Loadfile, Writing) {
  tmp_file f("");
  table* tab = sample();
  ASSERT_EQ(write_loadfile(f.path.c_str(), tab), 0);
  EXPECT_EQ(slurp(f.path),
            "INSTRUME = QVT\n"
            "COMMENT = about\nthis table\n"
            "ENDHEADER\n\n"
            "A = a0\nB = b0\nCOMMENT = no newline\nENDROW\n\n"
            "A = a1\nB = \nCOMMENT =\nENDROW\n\n"
            "ENDFILE\n");

  // Read back: the same content, COMMENT moved to the end of its section.
  table* back = read_loadfile(f.path.c_str());
  ASSERT_NE(back, nullptr) << lod_error;
  EXPECT_EQ(dump(back),
            "INSTRUME=QVT\nCOMMENT= about\nthis table\n\n"
            "cols: A B COMMENT\n"
            "a0|b0| no newline\n\n"
            "a1||\n\n");
  // A second round gives the same file.
  tmp_file g("");
  ASSERT_EQ(write_loadfile(g.path.c_str(), back), 0);
  EXPECT_EQ(slurp(g.path), slurp(f.path));
  free_table(back);
  free_table(tab);
}

TEST(Loadfile, WritingWithoutCommentColumn) {
  tmp_file f("");
  table* tab = create_table();
  put_tab_cell(tab, "X", 0, "1");
  lod_error = nullptr;
  EXPECT_EQ(write_loadfile(f.path.c_str(), tab), 0);
  EXPECT_STREQ(lod_error, "Table column not found");
  EXPECT_EQ(slurp(f.path), "ENDHEADER\n\nX = 1\nENDROW\n\nENDFILE\n");
  free_table(tab);
}

TEST(Loadfile, LongValueIsRefusedOnReading) {
  tmp_file f("");
  table* tab = create_table();
  put_tab_cell(tab, "X", 0, std::string(80, 'x').c_str());
  EXPECT_EQ(write_loadfile(f.path.c_str(), tab), 0);
  EXPECT_EQ(read_loadfile(f.path.c_str()), nullptr);
  EXPECT_STREQ(lod_error, "Syntax error in loadile at line 3");
  free_table(tab);
}

TEST(Loadfile, WriteErrors) {
  table* tab = sample();
  EXPECT_EQ(write_loadfile("/nonexistent/dir/x.lod", tab), -1);
  EXPECT_STREQ(lod_error, "Cannot open loadfile");
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(write_loadfile("/dev/full", tab), -1);
    EXPECT_STREQ(lod_error, "Cannot write loadfile");
  }
  free_table(tab);
}

}  // namespace
