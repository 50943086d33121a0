/*
 * Checks reading and writing of load files by comparing whole texts. For reading, load puts a text
 * into a temporary file, reads it and turns the table, or the error, into one string through dump.
 * For writing, a table is built in memory, written, and then either the file is compared through
 * slurp or it is read back and the two dumps are compared. Refused tables must leave the old file
 * as it was. lod_error is shared by all calls, so each test looks at it right after the call it
 * belongs to.
 */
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
  // Names and values are fetched by the same index, so a keyword whose value slipped to another
  // line would show up in the text.
  for (int i = 0; i < tab->keyname.nline; ++i)
    out += std::string(get_tab_keyname_bynum(tab, i)) + "=" + get_tab_keyval_bynum(tab, i) + "\n";
  out += "cols:";
  for (int c = 0; c < tab->ncol; ++c) out += std::string(" ") + get_tab_colname(tab, c);
  out += "\n";
  for (int r = 0; r < tab->nrow; ++r) {
    // An empty cell leaves nothing between the bars, as in "a1||" for three columns. A COMMENT
    // cell brings its own newlines, so one ending in a newline is followed by what looks like a
    // blank line.
    for (int c = 0; c < tab->ncol; ++c) out += std::string(c ? "|" : "") + get_tab_cell_bynum(tab, c, r);
    out += "\n";
  }
  return out;
}

// The table read from content, or "error: " and lod_error.
std::string load(const std::string& content) {
  tmp_file f(content);
  table* tab = read_loadfile(f.path.c_str());
  // The failure text goes into the same string as a table would, so one list of cases can hold
  // both good and bad input.
  if (tab == nullptr) return std::string("error: ") + lod_error;
  std::string out = dump(tab);
  free_table(tab);
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  // For an empty file nothing is inserted and ss is marked as failed, but str() still returns the
  // empty text.
  return ss.str();
}

TEST(Loadfile, Reading) {
  // "K = " takes 4 characters, so 74 more fill the line to exactly 78. The failing case adds one x
  // and reaches 79.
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

// Puts COMMENT ahead of other names in both the header and the row, so that its move to the end is
// visible in the written file. The caller frees the table.
table* sample() {
  table* tab = create_table();
  put_tab_key(tab, "COMMENT", " about\nthis table\n");
  put_tab_key(tab, "INSTRUME", "QVT");
  put_tab_cell(tab, "A", 0, "a0");
  put_tab_cell(tab, "COMMENT", 0, " no newline");
  put_tab_cell(tab, "B", 0, "b0");
  // Has to come last: once row 1 exists, put_tab_cell refuses a new column, and B could not be
  // added. B and COMMENT stay blank in this row.
  put_tab_cell(tab, "A", 1, "a1");
  return tab;
}

TEST(Loadfile, Writing) {
  tmp_file f("");
  table* tab = sample();
  ASSERT_EQ(write_loadfile(f.path.c_str(), tab), 0);
  // The COMMENT text follows the '=' directly, and its own leading blank makes the gap seen here.
  // That is why the empty COMMENT of the second row ends at the '=', while the empty B has a blank
  // after it. The text without a final newline gets one, so that ENDROW starts a line.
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
  // Two things differ from the sample: the order, and the newline now at the end of the first
  // row's COMMENT. The second newline after it comes from dump.
  EXPECT_EQ(dump(back),
            "INSTRUME=QVT\nCOMMENT= about\nthis table\n\n"
            "cols: A B COMMENT\n"
            "a0|b0| no newline\n\n"
            "a1||\n");  // the empty COMMENT stays empty
  // A second round gives the same file.
  tmp_file g("");
  // The table read back is already in the written order and form, so from here on the file no
  // longer changes.
  ASSERT_EQ(write_loadfile(g.path.c_str(), back), 0);
  EXPECT_EQ(slurp(g.path), slurp(f.path));
  free_table(back);
  free_table(tab);
}

// A file read and written again reads back the same, whatever blank or
// '#' lines a COMMENT text holds, where it begins and ends.
TEST(Loadfile, WhatWasReadIsWrittenSoThatItReadsBackTheSame) {
  // The blank lines matter because inside a COMMENT they are text. "COMMENT=" with one blank line
  // after it holds two line ends, since the first counts as soon as more text follows; "COMMENT="
  // alone holds none.
  struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"row comment= then blank lines", "ENDHEADER\nA=1\ncomment=\n\n\nENDROW\nENDFILE\n"},
      {"header comment= then blank lines", "comment=\n\n\nENDHEADER\nENDFILE\n"},
      {"comment= then a blank and a # line", "ENDHEADER\nA=1\nCOMMENT =\n\n# x\nENDROW\nA=2\nENDROW\nENDFILE\n"},
      {"comment= alone", "COMMENT =\nENDHEADER\nA=1\nCOMMENT=\nENDROW\nENDFILE\n"},
      {"comment= then one blank line", "ENDHEADER\nA=1\nCOMMENT=\n\nENDFILE\n"},
      {"comment with text then blank lines", "ENDHEADER\nA=1\nCOMMENT= x\n\n\nENDFILE\n"},
      {"comment of blanks", "COMMENT=   \n  \nENDHEADER\nENDFILE\n"},
      {"comment= then text", "ENDHEADER\nA=1\nCOMMENT=\nsecond line\nENDROW\nENDFILE\n"},
  };
  // No fixed result is expected here, only that both tables give the same dump. The written file
  // is added to the message so that a difference can be traced to the writer or the reader.
  for (const auto& c : cases) {
    tmp_file in(c.content);
    table* first = read_loadfile(in.path.c_str());
    ASSERT_NE(first, nullptr) << c.what << ": " << lod_error;
    tmp_file out("");
    ASSERT_EQ(write_loadfile(out.path.c_str(), first), 0) << c.what << ": " << lod_error;
    table* second = read_loadfile(out.path.c_str());
    ASSERT_NE(second, nullptr) << c.what << ": " << lod_error;
    EXPECT_EQ(dump(second), dump(first)) << c.what << "\nwritten:\n" << slurp(out.path);
    free_table(second);
    free_table(first);
  }
}

TEST(Loadfile, WritingWithoutCommentColumn) {
  tmp_file f("");
  table* tab = create_table();
  put_tab_cell(tab, "X", 0, "1");
  // Cleared so that the text checked below can only come from this write.
  lod_error = nullptr;
  EXPECT_EQ(write_loadfile(f.path.c_str(), tab), 0);
  // The write succeeds and still leaves the message of a failed column lookup behind. Callers must
  // therefore judge by the return value and not by lod_error.
  EXPECT_STREQ(lod_error, "Table column not found");
  EXPECT_EQ(slurp(f.path), "ENDHEADER\n\nX = 1\nENDROW\n\nENDFILE\n");
  free_table(tab);
}

// What the writer cannot write so that it reads back the same, it refuses
// before touching the file; what it writes reads back the same.
TEST(Loadfile, WritingRefusesWhatWouldNotReadBack) {
  const std::string v75(75, 'v');  // "X = " and 74 characters make 78
  // The limits are counted on the whole written line. "KEY = " is 6 characters and 73 more make
  // 79; "COMMENT =" is 9 and 70 more also make 79, so both are one too long. An indented ENDROW is
  // accepted in a COMMENT because end words count only in the first column.
  struct {
    const char* what;
    bool header;
    std::string name;
    std::string value;
    const char* reason;  // null: written and read back the same
  } cases[] = {
      {"78 characters", false, "X", v75.substr(0, 74), nullptr},
      {"79 characters with the blanks around =", false, "X", v75, "line too long"},
      {"long keyword", true, "KEY", std::string(73, 'k'), "line too long"},
      {"newline in a value", false, "X", "a\nB = b", "newline in a value"},
      {"tab in a value", false, "X", "a\tb", "value with control characters or extra blanks"},
      {"blanks a reader squeezes", false, "X", " a  b", "value with control characters or extra blanks"},
      {"'=' in a column name", false, "A=B", "1", "'=' in a name"},
      {"'=' in a keyword", true, "K=V", "1", "'=' in a name"},
      {"lower-case name", false, "x", "1", "name is not in upper case with single blanks"},
      {"empty name", true, "", "1", "empty name"},
      {"comment-like name", false, "#X", "1", "name begins with '#'"},
      {"ENDROW line in a comment", false, "COMMENT", "a\nENDROW\nb\n", "end word as a line of a COMMENT"},
      {"endfile line in a comment", true, "COMMENT", "a\n  \nendfile  \n", "end word as a line of a COMMENT"},
      {"long comment line", false, "COMMENT", "ok\n" + std::string(79, 'c') + "\n", "line too long"},
      {"long first comment line", true, "COMMENT", std::string(70, 'c'), "line too long"},
      {"indented ENDROW in a comment", false, "COMMENT", "a\n ENDROW\n# b\n\n", nullptr},
      {"empty comment cell", false, "COMMENT", "", nullptr},
      {"empty comment keyword", true, "COMMENT", "", nullptr},
      {"comment of one newline", false, "COMMENT", "\n", "COMMENT text of a line end alone"},
      {"comment keyword of one newline", true, "COMMENT", "\n", "COMMENT text of a line end alone"},
      {"comment beginning with a line end", false, "COMMENT", "\n\nx\n", nullptr},
      {"comment keyword of line ends", true, "COMMENT", "\n\n", nullptr},
      {"UTF-8 value", false, "X", "M\xc3\xbcller's lamp \xe2\x80\x93 caf\xc3\xa9", nullptr},
  };
  for (const auto& c : cases) {
    table* tab = create_table();
    // A valid keyword and a valid column surround the entry under test, so a refusal can only be
    // due to that entry.
    put_tab_key(tab, "INSTRUME", "QVT");
    put_tab_cell(tab, "A", 0, "a0");
    if (c.header) {
      put_tab_key(tab, c.name.c_str(), c.value.c_str());
    } else {
      put_tab_cell(tab, c.name.c_str(), 0, c.value.c_str());
    }
    // The old content shows whether a refused write has opened and emptied the file.
    tmp_file f("old content\n");
    int rc = write_loadfile(f.path.c_str(), tab);
    if (c.reason != nullptr) {
      EXPECT_EQ(rc, -1) << c.what;
      // Position 0 means the message begins with this text; more detail may follow the reason.
      EXPECT_EQ(std::string(lod_error).find(std::string("Cannot write loadfile: ") + c.reason), 0u)
          << c.what << ": " << lod_error;
      EXPECT_EQ(slurp(f.path), "old content\n") << c.what << ": nothing written";
    } else {
      ASSERT_EQ(rc, 0) << c.what << ": " << lod_error;
      table* back = read_loadfile(f.path.c_str());
      ASSERT_NE(back, nullptr) << c.what << ": " << lod_error;
      // The dumps can be equal only because the accepted COMMENT texts are empty or end in a
      // newline, and COMMENT is already last in its section.
      EXPECT_EQ(dump(back), dump(tab)) << c.what;
      free_table(back);
    }
    free_table(tab);
  }
}

TEST(Loadfile, WriteErrors) {
  table* tab = sample();
  EXPECT_EQ(write_loadfile("/nonexistent/dir/x.lod", tab), -1);
  EXPECT_STREQ(lod_error, "Cannot open loadfile");
  // On Linux every write to /dev/full fails for lack of space. The text is short enough to wait in
  // a stream buffer, so the failure may appear only when that is flushed or closed. Systems
  // without the device skip this part.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(write_loadfile("/dev/full", tab), -1);
    EXPECT_STREQ(lod_error, "Cannot write loadfile");
  }
  free_table(tab);
}

}  // namespace
