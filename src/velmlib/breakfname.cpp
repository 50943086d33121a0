#include "src/velmlib/fname.h"

#include <cstring>

namespace {

enum { CH_NAME = 1, CH_DOT = 2, CH_VERSION = 3, CH_SEP = 4 };

// Class of a byte of a file name.  Bytes above 127 are name characters, so
// names in a multi-byte encoding split at the same places as ASCII names.
int chartype(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return CH_NAME;
  switch (c) {
    case '_':
    case '-':
    case '*':
    case '?':
      return CH_NAME;
    case '.':
      return CH_DOT;
    case ';':
      return CH_VERSION;
    default:
      return c > 127 ? CH_NAME : CH_SEP;
  }
}

void part(char* out, const char* file, int from, int to, int maxch) {
  if (out == nullptr) return;
  int n = to - from;
  if (n > maxch) n = maxch;
  if (n < 0) n = 0;
  std::memcpy(out, file + from, static_cast<std::size_t>(n));
  out[n] = '\0';
}

}  // namespace

void breakfname(const char* file, char* dir, char* root, char* ext, int maxch) {
  int len = static_cast<int>(std::strlen(file));
  int sep = 0, dot = 0, ver = 0;  // last position of each mark, 0 when none
  bool has_sep = false;
  for (int i = 0; i < len; ++i) {
    switch (chartype(static_cast<unsigned char>(file[i]))) {
      case CH_SEP:
        sep = i;
        has_sep = true;
        break;
      case CH_DOT:
        dot = i;
        break;
      case CH_VERSION:
        ver = i;
        break;
      default:
        break;
    }
  }
  if (!(ver > sep && ver > dot)) ver = len;
  if (!(dot > sep && dot + 1 < ver)) dot = len;
  int start = has_sep ? sep + 1 : 0;
  part(dir, file, 0, start, maxch);
  part(root, file, start, dot, maxch);
  part(ext, file, dot, ver, maxch);
}
