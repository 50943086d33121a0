#include "src/velmlib/patmatch.h"

// Trying every split of the string at every '*' costs exponential time on
// patterns with many stars.  Only the last '*' seen ever needs to be retried:
// whatever an earlier star could absorb, the later one can absorb as well, so
// when a match fails we let the last star take one more character and go on.
// The cost is at most the product of the two lengths.
int patmatch(const char* pattern, const char* str) {
  const char* p = pattern;
  const char* s = str;
  const char* star = nullptr;  // pattern position just after the last '*'
  const char* resume = nullptr;  // where the string resumes after that star
  while (*s != '\0') {
    if (*p == '*') {
      star = ++p;
      resume = s;
    } else if (*p != '\0' && (*p == '?' || *p == *s)) {
      ++p;
      ++s;
    } else if (star != nullptr) {
      p = star;
      s = ++resume;
    } else {
      return 0;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0' ? 1 : 0;
}
