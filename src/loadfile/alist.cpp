/*
 * Keeps string pairs in two parallel text buffers, where line i of one holds a key and line i of
 * the other its value. Lookups scan the keys from the front, so the order of insertion decides
 * which of several matching keys wins. Reading a file feeds its lines through the same insertion
 * as callers use, so a repeated key there replaces the earlier value.
 */
#include "src/loadfile/alist.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "src/velmlib/lines.h"
#include "src/velmlib/messages.h"
#include "src/velmlib/patmatch.h"
#include "src/velmlib/strkit.h"

alist* create_alist() {
  alist* list = new alist{};
  init_text(&list->key, 10, 100);
  init_text(&list->value, 10, 100);
  return list;
}

void free_alist(alist* list) {
  if (list == nullptr) return;
  free_text(&list->key);
  free_text(&list->value);
  delete list;
}

// New pairs are appended to both buffers together; adding to one alone would shift later values
// against their keys.
void add_alist(alist* list, const char* key, const char* value) {
  int i = find_text(&list->key, key);
  if (i < 0) {
    std::string copy(value);  // value may lie in the key buffer, which may move
    add_text(&list->key, key);
    add_text(&list->value, copy.c_str());
  } else {
    put_text(&list->value, i, value);
  }
}

const char* find_alist(alist* list, const char* key) {
  int i = find_text(&list->key, key);
  return i < 0 ? nullptr : get_text(&list->value, i);
}

int each_alist(alist* list, int index, const char** key, const char** value) {
  if (index < 0 || index >= list->key.nline) {
    *key = nullptr;
    *value = nullptr;
    return -1;
  }
  *key = get_text(&list->key, index);
  *value = get_text(&list->value, index);
  return 0;
}

// Repeated calls walk through the matches. With keys a1, b, a2 and the pattern "a*", a start at 0
// sets *line to 1, the next call sets it to 3, and a third returns null.
const char* match_alist(alist* list, const char* pattern, int* line) {
  for (int i = *line < 0 ? 0 : *line; i < list->key.nline; ++i) {
    if (patmatch(pattern, get_text(&list->key, i))) {
      *line = i + 1;
      return get_text(&list->value, i);
    }
  }
  *line = list->key.nline;
  return nullptr;
}

// The roles are the reverse of match_alist: here the stored keys are the patterns and str is the
// plain text.
const char* patmatch_alist(alist* list, const char* str) {
  for (int i = 0; i < list->key.nline; ++i) {
    const char* key = get_text(&list->key, i);
    velm_debug("patmatch_alist: trying %s, %s", key, str);
    if (patmatch(key, str)) return get_text(&list->value, i);
  }
  return nullptr;
}

alist* read_alist(const char* path) {
  std::FILE* file = std::fopen(path, "r");
  // velm_error has to end the process, since the code below uses the stream without another check.
  if (file == nullptr) velm_error(VELM_E_OPEN, "%s", path);
  // A directory opens, then reads as an empty list: every lookup would fail
  // with a message that hides the cause.
  struct stat st{};
  // fstat asks about the stream already open, so the answer concerns the very file that will be
  // read.
  if (::fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(file);
    velm_error(VELM_E_OPEN, "%s", path);
  }
  alist* list = create_alist();
  char buf[VELM_LINEMAX + 1];
  while (rdlines(file, buf, VELM_LINEMAX) == 0) {
    char* field[2];
    strsplit(' ', buf, field, 2);
    add_alist(list, field[0], field[1]);
  }
  std::fclose(file);
  return list;
}
