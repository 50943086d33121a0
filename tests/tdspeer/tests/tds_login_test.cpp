// Decoding of the login record: what a TDS 5.0 client sends, and what the
// peer refuses.
#include <gtest/gtest.h>

#include <string>

#include "tests/tdspeer/tds_login.h"
#include "tests/tdspeer/tests/login_record.h"

namespace {

// Decodes three records: a plain one, one whose user name has 30 bytes, and one that asks for
// encryption. The first two share rec, so the empty password of the second must overwrite "secret"
// from the first.
TEST(TdsLogin, RecordOfALittleEndianClient) {
  tdspeer::LoginRecord rec;
  std::string why;
  ASSERT_TRUE(tdspeer::decode_login(tdspeer_test::login_record("qvt", "secret"), rec, why)) << why;
  EXPECT_EQ(rec.user, "qvt");
  EXPECT_EQ(rec.password, "secret");
  EXPECT_EQ(rec.host, "host");
  EXPECT_EQ(rec.app, "app");
  EXPECT_EQ(rec.server, "127.0.0.1");
  EXPECT_EQ(rec.library, "DB-Library");
  EXPECT_EQ(rec.language, "us_english");
  EXPECT_EQ(rec.packet_size, 2048u);
  EXPECT_FALSE(rec.wants_encryption);
  // The length 6 is spelled out because the string ends in a NUL byte, which a plain literal would
  // lose.
  EXPECT_EQ(rec.capabilities, std::string("\x01\x01\x7f\x02\x01\x00", 6));

  // 30 bytes fill the user field completely; a length byte of 31 is among the refusals in the next
  // test.
  std::string full(30, 'u');
  ASSERT_TRUE(tdspeer::decode_login(tdspeer_test::login_record(full, ""), rec, why)) << why;
  EXPECT_EQ(rec.user, full);
  EXPECT_EQ(rec.password, "");

  std::string enc = tdspeer_test::login_record("qvt", "secret");
  enc[514] = 1;
  ASSERT_TRUE(tdspeer::decode_login(enc, rec, why)) << why;
  EXPECT_TRUE(rec.wants_encryption);
}

TEST(TdsLogin, RecordsThePeerRefuses) {
  struct Case {
    const char* what;
    std::size_t at;       // byte to change; npos: cut the record there instead
    char value;
    std::size_t cut;
  };
  const std::size_t npos = std::string::npos;
  // Offsets count from 0. The fixed part ends at byte 567 and the capability token starts at 568,
  // so a cut to 567 is one byte short and a cut to 572 leaves four bytes of the token.
  const Case cases[] = {
      {"too short", npos, 0, 567},
      {"user length past its field", 61, 31, npos},
      {"password length past its field", 92, 100, npos},
      {"big-endian integers", 124, 2, npos},
      {"big-endian 4-byte integers", 125, 0, npos},
      {"big-endian floats", 127, 4, npos},
      {"protocol 4.2", 458, 4, npos},
      {"packet size not a number", 557, 'x', npos},
      {"capability token cut short", npos, 0, 572},
      {"another token after the record", 568, '\x21', npos},
  };
  for (const Case& c : cases) {
    std::string rec = tdspeer_test::login_record("qvt", "secret");
    if (c.at != npos) rec[c.at] = c.value;
    if (c.cut != npos) rec.resize(c.cut);
    tdspeer::LoginRecord out;
    std::string why;
    EXPECT_FALSE(tdspeer::decode_login(rec, out, why)) << c.what;
    // A refusal must also give its reason in why.
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

TEST(TdsLogin, RefusalEndsWithAFailedAckAndAnErrorDone) {
  tdspeer::Reply reply;
  tdspeer::reply_login_refused(reply);
  // LOGINACK status 6, version 5.0.0.0, program name, version; DONE with the error bit.
  EXPECT_EQ(reply.bytes.substr(0, 4), std::string("\xad\x11\x00\x06", 4));
  // Status 02 00 is the error bit without the "more" bit 01, so the client expects nothing after
  // these nine bytes.
  EXPECT_EQ(reply.bytes.substr(reply.bytes.size() - 9),
            std::string("\xfd\x02\x00\x00\x00\x00\x00\x00\x00", 9));
}

}  // namespace
