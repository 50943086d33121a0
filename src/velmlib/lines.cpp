#include "src/velmlib/lines.h"

#include <cstring>

#include "src/velmlib/messages.h"
#include "src/velmlib/strkit.h"

int first_char(const char* line) {
  int i = 0;
  while (line[i] != '\0' && is_blank_byte(line[i])) ++i;
  return i;
}

int is_continued(char* line) {
  int last = -1;
  for (int i = 0; line[i] != '\0'; ++i)
    if (!is_blank_byte(line[i])) last = i;
  if (last < 0 || line[last] != '\\') return 0;
  line[last] = '\0';
  return 1;
}

int rdlines(std::FILE* file, char* buf, int maxbuf) {
  char line[VELM_LINEMAX + 1];
  buf[0] = '\0';
  int continued = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\n') {
      line[len - 1] = '\0';
    } else if (len == VELM_LINEMAX) {
      velm_error(VELM_E_TOOLONG, "%.40s ...", line);
    }
    int start = first_char(line);
    int comment = line[start] == '\0' || line[start] == '#';
    if (!comment) {
      // A first line keeps its leading blanks, a continuation loses them.
      if (continued == 0) start = 0;
      continued = is_continued(line);
      safecat(buf, line + start, maxbuf);
    }
    // Done after a complete line, or at a comment that ends a continuation.
    if (continued == comment) break;
  }
  return buf[0] != '\0' ? 0 : -1;
}
