// By-reference forms: character areas with lengths, blank-padded strings, and
// the message and report-file forms.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dbaccess/qorx_byref.h"
#include "dbaccess/tests/layer_fixture.h"

namespace layer_test {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Exercises the calls that take each argument by address and each string with an explicit length.
// Arguments carry trailing blanks that must be trimmed on the way in, while bound output is filled
// with blanks up to its length. The tests fill areas with '#' first, so a write past the given
// length shows up.
TEST_F(Layer, ByReferenceQueryWithPaddedStrings) {
  int slot = 1;
  int opt = QORX_OPT_NO_PASSWORD_FILE;
  int zero = 0;
  // The value has length zero, yet the flag is set: giving the option is enough.
  wqorx_setup_fc(&slot, &opt, "ignored", &zero);
  EXPECT_EQ(qorx::g_slot[1].no_password_file, 1);
  int type = QORX_SYBASE;
  int three = 3;
  ASSERT_EQ(wqorx_connect_fc(&slot, &type, "SRV", &three, "db ", &three, counting_handler), 0);
  int qn = 5;
  int modlen = 8;
  ASSERT_EQ(qorx_query_setup_fc(&slot, "mod     ", &modlen, &qn), 0);
  EXPECT_EQ(qorx::g_ctx[1].module, "mod");
  fake::state().script.push_back(fake::batch_of({fake::rows_of({"s"}, {{"ab"}})}));
  std::string text = "select s from t where x = @x";
  int textlen = int(text.size());
  qorx_query_fc(&slot, text.c_str(), &textlen);
  int namelen = 2;
  int vlen = 4;
  qorx_string_param_fc(&slot, "x ", &namelen, "v   ", &vlen);
  char s[6];
  std::memset(s, '#', sizeof s);
  // Five of the six bytes are offered, so "ab" gains three blanks and the last '#' must survive.
  int slen = 5;
  int one = 1;
  ASSERT_EQ(qorx_bind_string_fc(&slot, "s", &one, s, &slen), 0);
  EXPECT_EQ(wqorx_get_exec_fc(&slot), 0);
  EXPECT_EQ(std::string(s, 6), "ab   #") << "blank-padded, no terminator";
  EXPECT_EQ(qorx_is_null_f(&slot, s), QORX_NOT_NULL);
  int other = 0;
  // This address was not bound, so there is no null state to report.
  EXPECT_EQ(qorx_is_null_f(&slot, &other), -1);
  EXPECT_EQ(fake::state().sent.back(), " select s from t where x = 'v'");
  EXPECT_EQ(qorx_close_query_fc(&slot), 0);
}

TEST_F(Layer, GetMsgByReferenceTerminatesOnlyShorterLines) {
  qorx::db_current = 0;
  qorx_report("dummy", QORX_ERR, "abcdef");
  qorx_report("dummy", QORX_ERR, "abc");
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  // "abcdef" fills all six characters and leaves buf[6] as '#'; "abc" has room for a terminator.
  // Messages come back oldest first, and 1 means none is left.
  int len = 6;
  EXPECT_EQ(qorx_get_msg_fc(buf, &len), 0);
  EXPECT_EQ(std::string(buf, 7), "abcdef#") << "a line of the full length gets no terminator";
  EXPECT_EQ(qorx_get_msg_fc(buf, &len), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(qorx_get_msg_fc(buf, &len), 1);
}

TEST_F(Layer, ReportFilesByName) {
  fs::path dir = fs::temp_directory_path() / ("qorx_rpt_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string name = (dir / "r.txt").string() + "   ";
  int len = int(name.size());
  int four = 4;
  ASSERT_EQ(qorx_rpt_dest_fc(name.c_str(), &len, "NULL", &four), 0);
  qorx_report("t", QORX_ERR, "to the file");
  // The directory "no" does not exist, so the open fails. The earlier destination must stay in
  // force and also receive the failure message.
  std::string bad = (dir / "no" / "x.txt").string();
  int badlen = int(bad.size());
  EXPECT_EQ(qorx_rpt_dest_fc(bad.c_str(), &badlen, "NULL", &four), -1);
  qorx_report("t", QORX_ERR, "still the file");
  ASSERT_EQ(qorx_rpt_dest_fc("NULL", &four, "NULL", &four), 0);
  qorx_report("t", QORX_ERR, "nowhere");
  std::ifstream in(dir / "r.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(text, HasSubstr("to the file\n"));
  EXPECT_THAT(text, HasSubstr("Failed to open file <" + bad + ">\nstill the file\n"));
  EXPECT_EQ(text.find("nowhere"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace layer_test
