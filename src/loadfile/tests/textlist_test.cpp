/*
 * Checks the text list by its lines and by the raw buffer offsets behind them. Lines can share a
 * string and replaced strings stay in the buffer, so the tests follow where an append lands: in
 * place at the buffer's end, or as a new copy.
 */
#include "src/loadfile/textlist.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Text : testing::Test {
  textbuf t;
  Text() { init_text(&t, 2, 8); }
  ~Text() override { free_text(&t); }
  // Copies the text at once, because a pointer from get_text may dangle after the next append;
  // line i must exist.
  std::string line(int i) { return get_text(&t, i); }
};

TEST_F(Text, AddPutGetFind) {
  EXPECT_EQ(add_text(&t, "a"), 0);
  EXPECT_EQ(put_text(&t, 1, "b"), 1);  // nline appends
  EXPECT_EQ(t.nline, 2);
  EXPECT_EQ(add_text(&t, "a"), 2);
  EXPECT_EQ(find_text(&t, "a"), 0);  // the first of two equal lines
  EXPECT_EQ(find_text(&t, "b"), 1);
  EXPECT_EQ(find_text(&t, "c"), -1);
  EXPECT_EQ(line(1), "b");
}

TEST_F(Text, IndexErrors) {
  add_text(&t, "x");
  lod_error = nullptr;
  // One line is stored, so put and the target of copy accept 0 to 1, while get, cat and the source
  // of copy accept 0 alone.
  struct {
    int result;
    const char* what;
  } cases[] = {
      {put_text(&t, 2, "s"), "put past nline"},
      {put_text(&t, -1, "s"), "put negative"},
      {copy_text(&t, 1, 0), "copy from nline"},
      {copy_text(&t, 0, 2), "copy to past nline"},
      {cat_text(&t, 1, "s"), "cat at nline"},
      {get_text(&t, 1) == nullptr ? -1 : 0, "get at nline"},
      {get_text(&t, -1) == nullptr ? -1 : 0, "get negative"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, -1) << c.what;
  EXPECT_STREQ(lod_error, "Text line index out of bounds");
  EXPECT_EQ(t.nline, 1);
  EXPECT_EQ(line(0), "x");
}

TEST_F(Text, ReplacingLeavesDeadCopies) {
  add_text(&t, "v0");
  int used = t.string.next;
  put_text(&t, 0, "v1");
  put_text(&t, 0, "v2");
  put_text(&t, 0, "v3");
  EXPECT_EQ(line(0), "v3");
  // Each replacement appends two characters and a terminator, so three of them advance next by 9.
  EXPECT_EQ(t.string.next, used + 3 * 3);
}

TEST_F(Text, CopySharesOneString) {
  add_text(&t, "s");
  EXPECT_EQ(copy_text(&t, 0, 1), 1);
  EXPECT_EQ(t.line.info[0], t.line.info[1]);
  put_text(&t, 1, "other");
  EXPECT_EQ(line(0), "s");
}

TEST_F(Text, CatOnLastStringExtendsInPlace) {
  add_text(&t, "first");
  add_text(&t, "ab");
  int used = t.string.next;
  EXPECT_EQ(cat_text(&t, 1, "cd"), 1);
  EXPECT_EQ(line(1), "abcd");
  // The old terminator is overwritten: next steps back 1, then "cd" with its terminator takes 3, a
  // net gain of 2.
  EXPECT_EQ(t.string.next, used + 2);
  EXPECT_EQ(line(0), "first");
}

TEST_F(Text, CatOnEarlierStringCopiesFirst) {
  add_text(&t, "ab");
  copy_text(&t, 0, 1);  // line 1 shares line 0's string
  add_text(&t, "z");
  EXPECT_EQ(cat_text(&t, 0, "cd"), 0);
  EXPECT_EQ(line(0), "abcd");
  EXPECT_EQ(line(1), "ab");
  EXPECT_EQ(line(2), "z");
}

// The last string of the buffer, shared by several lines: extending it in
// place would change every line that shares it.
TEST_F(Text, CatOnSharedLastStringKeepsOtherLines) {
  add_text(&t, "");
  copy_text(&t, 0, 1);
  copy_text(&t, 0, 2);
  EXPECT_EQ(cat_text(&t, 1, "x"), 1);
  EXPECT_EQ(line(0), "");
  EXPECT_EQ(line(1), "x");
  EXPECT_EQ(line(2), "");
  EXPECT_EQ(cat_text(&t, 1, "y"), 1);  // now its own last string: in place
  EXPECT_EQ(line(1), "xy");
  EXPECT_EQ(line(2), "");
}

TEST_F(Text, CatWithTextOfTheSameList) {
  add_text(&t, "abc");
  add_text(&t, "de");
  // The argument points into the string being extended, so it must be copied before its terminator
  // is overwritten or the buffer moves.
  EXPECT_EQ(cat_text(&t, 1, get_text(&t, 1)), 1);
  EXPECT_EQ(line(1), "dede");
  EXPECT_EQ(cat_text(&t, 0, get_text(&t, 1)), 0);
  EXPECT_EQ(line(0), "abcdede");
}

}  // namespace
