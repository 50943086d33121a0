/*
 * Checks the growing character and integer buffers: their start sizes, growth in fixed steps, and
 * the offsets that appending and top_char_buf return. Strings lie one after another with their
 * zero bytes, so next counts those too.
 */
#include "src/loadfile/growbuf.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Growbuf, InitSizes) {
  struct {
    int asked;
    int size;
  } cases[] = {{0, 100}, {-5, 100}, {1, 1}, {7, 7}};
  for (const auto& c : cases) {
    charbuf cb;
    intbuf ib;
    init_char_buf(&cb, c.asked);
    init_int_buf(&ib, c.asked);
    EXPECT_EQ(cb.size, c.size);
    EXPECT_EQ(cb.increment, c.size);
    EXPECT_EQ(cb.next, 0);
    EXPECT_EQ(ib.size, c.size);
    EXPECT_EQ(ib.increment, c.size);
    EXPECT_EQ(ib.next, 0);
    free_char_buf(&cb);
    free_int_buf(&ib);
  }
}

TEST(Growbuf, GrowsLinearly) {
  charbuf cb;
  init_char_buf(&cb, 4);
  EXPECT_EQ(put_char_buf(&cb, "abc"), 0);  // 4 bytes: full, not grown
  EXPECT_EQ(cb.size, 4);
  EXPECT_EQ(put_char_buf(&cb, "defghij"), 4);  // 8 more bytes: two increments
  EXPECT_EQ(cb.size, 12);
  EXPECT_EQ(cb.next, 12);
  EXPECT_STREQ(cb.info + 4, "defghij");
  // Even an empty string needs its zero byte, so the full buffer grows from 12 to 16.
  EXPECT_EQ(put_char_buf(&cb, ""), 12);
  EXPECT_EQ(cb.size, 16);
  free_char_buf(&cb);

  intbuf ib;
  init_int_buf(&ib, 2);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(put_int_buf(&ib, i * 10), i);
  EXPECT_EQ(ib.size, 6);
  EXPECT_EQ(ib.info[4], 40);
  free_int_buf(&ib);
}

TEST(Growbuf, AppendsAStringOfItsOwnWhileGrowing) {
  charbuf cb;
  init_char_buf(&cb, 8);
  put_char_buf(&cb, "0123456");  // exactly full
  // The source lies inside the buffer that must grow for this call, so it has to survive a move of
  // the storage.
  int at = put_char_buf(&cb, cb.info + 2);
  EXPECT_STREQ(cb.info + at, "23456");
  free_char_buf(&cb);
}

TEST(Growbuf, TopString) {
  charbuf cb;
  init_char_buf(&cb, 0);
  put_char_buf(&cb, "ab");
  EXPECT_EQ(top_char_buf(&cb, 0), 2);
  put_char_buf(&cb, "cde");
  // "ab" has its zero at 2 and "cde" at 6; only a start within the last string finds an end.
  EXPECT_EQ(top_char_buf(&cb, 0), -1);
  EXPECT_EQ(top_char_buf(&cb, 3), 6);
  EXPECT_EQ(top_char_buf(&cb, 4), 6);  // inside the last string
  EXPECT_EQ(top_char_buf(&cb, 7), -1);
  EXPECT_EQ(top_char_buf(&cb, -1), -1);
  free_char_buf(&cb);
}

}  // namespace
