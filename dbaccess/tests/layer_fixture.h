// Test fixture of the database layer: a new-process state, the scripted
// client behind the dispatcher, reports captured in a file, and an error
// handler that counts instead of ending the process.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbaccess/qorx.h"
#include "dbaccess/qorx_internal.h"
#include "dbaccess/tests/fake_backend.h"

namespace layer_test {

inline int g_handler_calls = 0;
inline std::vector<int> g_waits;

inline void counting_handler() { ++g_handler_calls; }
inline void record_wait(int seconds) { g_waits.push_back(seconds); }

class Layer : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"QORX_REPORT_LEVEL", "QORX_REPORT_FILE", "QORX_REGRESS", "QORX_STAT_ON",
                          "QORX_STAT_OUT", "DSQUERY", "ACAREA", "QORX_SQLITE_DIR"}) {
      unsetenv(v);
    }
    qorx::reset_for_tests();
    fake::reset();
    dbc::set_backend_override(fake::backend());
    qorx::set_wait_hook(record_wait);
    g_handler_calls = 0;
    g_waits.clear();
    out_ = std::tmpfile();
    qorx_init_connection();
    qorx_set_report_destination(out_, nullptr);
  }

  void TearDown() override {
    qorx::reset_for_tests();
    dbc::set_backend_override(nullptr);
    qorx::set_wait_hook(nullptr);
    if (out_ != nullptr) std::fclose(out_);
  }

  // Everything reported so far.
  std::string output() {
    std::fflush(out_);
    std::string text;
    std::rewind(out_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) text.append(buf, n);
    return text;
  }

  // The buffered error lines, read to the end (which empties the buffer).
  static std::vector<std::string> messages() {
    std::vector<std::string> lines;
    const char* line = nullptr;
    while (qorx_get_msg(&line) == 0) lines.emplace_back(line);
    return lines;
  }

  // Connects slot `slot` with the counting handler and no password file.
  void connect(int slot = 1) {
    wqorx_setup(slot, QORX_OPT_NO_PASSWORD_FILE, "TRUE");
    ASSERT_EQ(wqorx_connect(slot, QORX_SYBASE, "SRV", "db", counting_handler), 0) << output();
  }

  std::FILE* out_ = nullptr;
};

}  // namespace layer_test
