/*
 * Checks the digest function against known values, then login_accepted against a master.db built
 * in a fresh directory for each test. A missing file or a missing syslogins table lets everyone
 * in, an existing table decides by salted digest, and a file that cannot be read as a database
 * refuses.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dbclient/sqlite/login.h"
#include "dbclient/sqlite/sha256.h"

namespace dbc::sqlite {
namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave no room for the length field in the first 64-byte block, so the padding
  // runs into a second one.
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_hex(std::string(1000, 'a')),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/sqlite_login_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void make_master(const char* sql) {
    sqlite3* db = nullptr;
    // Opening creates the file when it does not exist yet.
    ASSERT_EQ(sqlite3_open((dir_ + "/master.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  std::string dir_;
};

TEST_F(LoginTest, NoMasterDatabaseAcceptsEveryone) {
  EXPECT_TRUE(login_accepted(dir_, "anyone", "anything"));
}

TEST_F(LoginTest, MasterWithoutLoginTableAcceptsEveryone) {
  make_master("CREATE TABLE other (a int)");
  EXPECT_TRUE(login_accepted(dir_, "anyone", "anything"));
}

TEST_F(LoginTest, ChecksSaltedDigests) {
  // The salt goes in front of the password: s1 and secret are hashed as one string.
  const std::string hash = sha256_hex("s1secret");
  make_master(("CREATE TABLE syslogins (name text primary key, salt text, pwhash text);"
               "INSERT INTO syslogins VALUES ('calread', 's1', '" + hash + "');")
                  .c_str());
  EXPECT_TRUE(login_accepted(dir_, "calread", "secret"));
  EXPECT_FALSE(login_accepted(dir_, "calread", "Secret"));
  EXPECT_FALSE(login_accepted(dir_, "calread", ""));
  // Once the table exists, a name without a row is refused.
  EXPECT_FALSE(login_accepted(dir_, "other", "secret"));
}

TEST_F(LoginTest, UnreadableMasterRefuses) {
  // SQLite does not look at the file header until the first access, so a refusal has to cover
  // errors later than the open call.
  FILE* f = std::fopen((dir_ + "/master.db").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("this is not a database file, just some text that is long enough", f);
  std::fclose(f);
  EXPECT_FALSE(login_accepted(dir_, "calread", "secret"));
}

}  // namespace
}  // namespace dbc::sqlite
