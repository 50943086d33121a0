// Byte-exact encodings of the tokens and values the peer writes and reads.
#include <gtest/gtest.h>

#include <string>

#include "tests/tdspeer/tds_reply.h"
#include "tests/tdspeer/tds_types.h"

namespace {

using tdspeer::PeerColumn;
using tdspeer::PeerValue;
using tdspeer::WireType;

// Two digits per byte, high half first: 0xfe gives "fe". The loop variable must be unsigned: as a
// signed char, 0xfe would be negative and c >> 4 would index before the digits.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Encodes each value, compares the bytes, then decodes them and compares all fields. Fields a case
// doesn't set keep their defaults and must come back as such.
TEST(TdsTypes, ValuesRoundTripThroughTheirWireForm) {
  struct Case {
    const char* what;
    int type;
    // Length of the longest value in the column, which picks the wire form: 2 gives a one-byte
    // length before "ab", 300 a four-byte length.
    std::size_t longest;
    PeerValue value;
    const char* bytes;  // hex of the encoded value
  };
  PeerValue i4;
  i4.null = false;
  i4.i = -2;
  // 200 doesn't fit a signed byte, so the round trip shows that int1 is unsigned.
  PeerValue i1;
  i1.null = false;
  i1.i = 200;
  PeerValue f8;
  f8.null = false;
  f8.f = 2.5;
  PeerValue f4;
  f4.null = false;
  f4.f = 0.5;
  PeerValue dt;
  dt.null = false;
  // 36525 days after 1 January 1900 is 2 January 2000. 1080150 three-hundredths of a second is
  // 3600.5 s, or 01:00:00.5. On the wire they are 0x8ead and 0x107b56, low byte first.
  dt.days = 36525;
  dt.time = 1080150;
  PeerValue s;
  s.null = false;
  s.bytes = "ab";
  PeerValue null;
  const Case cases[] = {
      {"int4", tdspeer::kSybInt4, 0, i4, "04feffffff"},
      {"int1", tdspeer::kSybInt1, 0, i1, "01c8"},
      {"flt8", tdspeer::kSybFlt8, 0, f8, "080000000000000440"},
      {"real", tdspeer::kSybReal, 0, f4, "040000003f"},
      {"datetime", tdspeer::kSybDatetime, 0, dt, "08ad8e0000567b1000"},
      {"varchar", tdspeer::kSybVarchar, 2, s, "026162"},
      {"longchar", tdspeer::kSybChar, 300, s, "020000006162"},
      {"null int", tdspeer::kSybInt4, 0, null, "00"},
      {"null varchar", tdspeer::kSybChar, 0, null, "00"},
      {"null text", tdspeer::kSybText, 0, null, "00"},
  };
  for (const Case& c : cases) {
    WireType wt;
    ASSERT_TRUE(tdspeer::wire_type_for(c.type, c.longest, wt)) << c.what;
    std::string out;
    tdspeer::put_value(out, wt, c.value, 0);
    EXPECT_EQ(hex(out), c.bytes) << c.what;
    tdspeer::Reader r = tdspeer::make_reader(out);
    PeerValue back;
    ASSERT_TRUE(tdspeer::get_value(r, wt, back)) << c.what;
    // A value must use up exactly its own bytes, or the next column of a row would be read from
    // the wrong place.
    EXPECT_EQ(tdspeer::remaining(r), 0u) << c.what;
    EXPECT_EQ(back.null, c.value.null) << c.what;
    EXPECT_EQ(back.i, c.value.i) << c.what;
    EXPECT_EQ(back.f, c.value.f) << c.what;
    EXPECT_EQ(back.days, c.value.days) << c.what;
    EXPECT_EQ(back.time, c.value.time) << c.what;
    EXPECT_EQ(back.bytes, c.value.bytes) << c.what;
  }
}

TEST(TdsTypes, TextValueIsCutAtTheTextSize) {
  WireType wt;
  ASSERT_TRUE(tdspeer::wire_type_for(tdspeer::kSybText, 0, wt));
  PeerValue v;
  v.null = false;
  v.bytes = "abcdef";
  std::string out;
  // With a text size of 4, "abcdef" goes out as "abcd", and the length field says 4, not 6.
  tdspeer::put_value(out, wt, v, 4);
  // pointer length, 16-byte pointer, 8-byte time stamp, 4-byte length, data
  ASSERT_EQ(out.size(), 1u + 16 + 8 + 4 + 4);
  // The data length starts at 1 + 16 + 8 = 25.
  EXPECT_EQ(hex(out.substr(25)), "0400000061626364");
  tdspeer::Reader r = tdspeer::make_reader(out);
  PeerValue back;
  ASSERT_TRUE(tdspeer::get_value(r, wt, back));
  EXPECT_EQ(back.bytes, "abcd");
}

TEST(TdsTypes, TruncatedInputIsRefusedWithoutMoving) {
  WireType wt{tdspeer::kWireLongchar, 0x7FFFFFFF};
  // An empty input, a length of 5 with two bytes behind it, and the largest positive length with
  // none. The literal is split before "ab" because a and b are hex digits and would be taken into
  // the \x00 escape.
  const std::string inputs[] = {"", std::string("\x05\x00\x00\x00" "ab", 6),
                                std::string("\xff\xff\xff\x7f", 4)};
  for (const std::string& in : inputs) {
    tdspeer::Reader r = tdspeer::make_reader(in);
    PeerValue v;
    EXPECT_FALSE(tdspeer::get_value(r, wt, v));
    // A refused read leaves the position where it was, at the start of the value.
    EXPECT_EQ(r.pos, 0u);
  }
  PeerColumn col;
  WireType got;
  const std::string formats[] = {"", std::string("\x01" "a\x00\x00\x00\x00\x00\x99\x00", 9),
                                 std::string("\x05" "ab", 3)};
  for (const std::string& in : formats) {
    tdspeer::Reader r = tdspeer::make_reader(in);
    EXPECT_FALSE(tdspeer::get_type_record(r, col, got));
    EXPECT_EQ(r.pos, 0u);
  }
}

TEST(TdsReply, DoneTokensChainWithMoreAndTheLastIsFinal) {
  tdspeer::Reply reply;
  tdspeer::reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 2);
  tdspeer::reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneError | tdspeer::kDoneMore, 0);
  tdspeer::reply_finish(reply, tdspeer::kTokenDone);
  // The first DONE was written with the count bit 0x10 alone and became 0x11 once another
  // followed. The second was written with "more" set, and finishing cleared it: 0x03 became 0x02.
  EXPECT_EQ(hex(reply.bytes), "fd1100000002000000" "fd0200000000000000");
  tdspeer::reply_return_status(reply, -6);
  tdspeer::reply_finish(reply, tdspeer::kTokenDoneProc);
  // Adding a return status after the finish turns the second DONE back to 0x03, and finishing
  // again closes the reply with a DONEPROC. -6 is fa ff ff ff, low byte first.
  EXPECT_EQ(hex(reply.bytes), "fd1100000002000000" "fd0300000000000000" "79faffffff"
                              "fe0000000000000000");
}

TEST(TdsReply, MessageToken) {
  tdspeer::Reply reply;
  tdspeer::PeerMessage m;
  m.number = 1205;
  m.state = 1;
  m.severity = 13;
  m.text = "dl";
  m.server = "s";
  m.line = 3;
  tdspeer::reply_message(reply, m);
  // The length 0x0018 counts the 24 bytes after it. 1205 is 0x04b5, and the five 5a bytes are the
  // SQL state "ZZZZZ". The text has a two-byte length, the server and the empty procedure name one
  // byte each.
  EXPECT_EQ(hex(reply.bytes),
            "e5" "1800" "b5040000" "01" "0d" "055a5a5a5a5a" "00" "0000" "0200" "646c" "0173" "00"
            "0300");
  // A message of severity 13 also marks the reply as failed.
  EXPECT_TRUE(reply.error);
}

}  // namespace
