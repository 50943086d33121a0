// Catches the lines of the message functions through the process-wide hook.
#ifndef VELMLIB_TESTS_CAPTURE_H
#define VELMLIB_TESTS_CAPTURE_H

#include <string>
#include <vector>

#include "src/velmlib/messages.h"

struct captured_line {
  int flag;          // VELM_INFO .. VELM_DEBUG
  std::string text;  // the finished line
};

inline std::vector<captured_line>& captured() {
  static std::vector<captured_line> lines;
  return lines;
}

inline void capture_hook(int flag, const char* text) { captured().push_back({flag, text}); }

// Installs the hook and clears the warning flag for the life of a test.
struct capture_scope {
  capture_scope() {
    captured().clear();
    velm_errorflag = 0;
    velm_errhandler = capture_hook;
  }
  ~capture_scope() {
    velm_errhandler = nullptr;
    velm_errorflag = 0;
  }
};

#endif
