// Small files for tests, removed with the object.
#ifndef VELMLIB_TESTS_TMPFILE_H
#define VELMLIB_TESTS_TMPFILE_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

struct tmp_file {
  std::string path;  // file name
  explicit tmp_file(const std::string& content) {
    // mkstemp overwrites the X's in place, so this must be a writable array.
    char name[] = "/tmp/velmtestXXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    path = name;
    // A short write aborts too, so no test runs on truncated content.
    if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) std::abort();
    close(fd);
  }
  ~tmp_file() { unlink(path.c_str()); }
  // A copy would unlink the same path twice.
  tmp_file(const tmp_file&) = delete;
  tmp_file& operator=(const tmp_file&) = delete;
};

#endif
