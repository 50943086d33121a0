/*
 * Bounded copying, case folding, splitting and dictionary lookup on C strings, mostly in place in
 * the caller's buffer. safecopy and safecat cut what does not fit, while pathcopy and pathcat
 * check the length first and end the process, then use the same two functions. strabbrev and
 * strmatch share each_word and differ only in the test they give it.
 */
#include "src/velmlib/strkit.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "src/velmlib/messages.h"

// out needs room for maxch + 1 bytes, as the terminator is not counted.
void safecopy(char* out, const char* in, int maxch) {
  int i = 0;
  for (; i < maxch && in[i] != '\0'; ++i) out[i] = in[i];
  out[i] = '\0';
}

void safecat(char* out, const char* in, int maxch) {
  int n = static_cast<int>(std::strlen(out));
  while (n < maxch && *in != '\0') out[n++] = *in++;
  // A string already longer than maxch is left as it was.
  if (n <= maxch) out[n] = '\0';
}

void pathcopy(char* out, const char* in, int maxch) {
  if (std::strlen(in) > static_cast<std::size_t>(maxch))
    velm_error(VELM_E_TOOLONG, "path longer than %d characters: %s", maxch, in);
  safecopy(out, in, maxch);
}

void pathcat(char* out, const char* in, int maxch) {
  if (std::strlen(out) + std::strlen(in) > static_cast<std::size_t>(maxch))
    velm_error(VELM_E_TOOLONG, "path longer than %d characters: %s%s", maxch, out, in);
  safecat(out, in, maxch);
}

char* strclone(const char* src) {
  std::size_t n = std::strlen(src) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  // Does not return, because the flag is VELM_ERROR; callers never get null.
  if (copy == nullptr) velm_message(VELM_ERROR, "Cannot allocate memory (strclone)\n");
  std::memcpy(copy, src, n);
  return copy;
}

char* strlcase(char* str) {
  for (char* p = str; *p != '\0'; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  return str;
}

char* strucase(char* str) {
  for (char* p = str; *p != '\0'; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return str;
}

void strclean(char* str) {
  const char* in = str;
  char* out = str;
  while (*in != '\0' && is_blank_byte(*in)) ++in;
  // A blank is written only once a later word follows, so trailing blanks vanish and a run shrinks
  // to one. The output cannot overtake the input, since each written blank stands for at least one
  // byte read.
  bool gap = false;
  for (; *in != '\0'; ++in) {
    if (is_blank_byte(*in)) {
      gap = true;
      continue;
    }
    if (gap) *out++ = ' ';
    gap = false;
    *out++ = *in;
  }
  *out = '\0';
}

// Fields point into str, which is modified and must outlive them. Repeated separators count as
// one: a,,b split into three fields gives a, b and an empty one. Text after the last wanted field
// is dropped.
void strsplit(char sep, char* str, char** field, int nfield) {
  for (char* p = str; *p != '\0'; ++p)
    if (static_cast<unsigned char>(*p) <= 31) *p = ' ';
  int n = 0;
  bool inside = false;
  char end = sep;  // byte that ends the current field
  char* p = str;
  for (; *p != '\0' && n < nfield; ++p) {
    if (!inside) {
      if (*p == sep) continue;
      inside = true;
      // A quote counts only as the first byte of a field; separators up to its partner are then
      // ordinary text.
      if (*p == '"' || *p == '\'') {
        end = *p;
        field[n] = p + 1;
      } else {
        end = sep;
        field[n] = p;
      }
    } else if (*p == end) {
      *p = '\0';
      inside = false;
      ++n;
    }
  }
  if (inside) ++n;  // an unclosed field runs to the end of the string
  if (n < nfield) {
    char* term = p + std::strlen(p);
    for (; n < nfield; ++n) field[n] = term;
  }
}

namespace {

// Calls fn(word, length, number) for every word of a '|' dictionary until fn
// returns true; returns that word's number or 0.
template <typename Fn>
int each_word(const char* dict, Fn fn) {
  // Numbering starts at 1 because 0 means no match.
  int number = 1;
  const char* word = dict;
  for (;;) {
    const char* bar = std::strchr(word, '|');
    std::size_t len = bar ? static_cast<std::size_t>(bar - word) : std::strlen(word);
    if (fn(word, len, number)) return number;
    if (bar == nullptr) return 0;
    word = bar + 1;
    ++number;
  }
}

std::string lower_copy(const char* s) {
  std::string out(s);
  strlcase(out.data());
  return out;
}

}  // namespace

// Only the input is lowered, so dictionary words must be in lower case to match. With yes|yellow,
// yel gives 2, but ye fits both and gives 0, just like no match.
int strabbrev(const char* input, const char* dict) {
  std::string in = lower_copy(input);
  if (in.empty()) return 0;
  int found = 0;
  bool ambiguous = false;
  each_word(dict, [&](const char* word, std::size_t len, int number) {
    if (len < in.size() || std::strncmp(word, in.c_str(), in.size()) != 0) return false;
    if (found != 0) {
      ambiguous = true;
      // Stops the scan at the second match; the result travels through found and ambiguous, not
      // through the return value of each_word.
      return true;
    }
    found = number;
    return false;
  });
  return ambiguous ? 0 : found;
}

int strmatch(const char* input, const char* dict) {
  std::string in = lower_copy(input);
  return each_word(dict, [&](const char* word, std::size_t len, int) {
    // Equal lengths are required first, since strncmp alone would accept a longer input that
    // begins with the word.
    return len == in.size() && std::strncmp(word, in.c_str(), len) == 0;
  });
}
