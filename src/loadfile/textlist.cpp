#include "src/loadfile/textlist.h"

#include <cstring>
#include <string>

const char* lod_error = nullptr;
const char* const text_message = "Text line index out of bounds";

namespace {

bool out_of_bounds(int index, int limit) {
  if (index >= 0 && index <= limit) return false;
  lod_error = text_message;
  return true;
}

// True when a line other than skip holds offset.
bool shared(const textbuf* text, int skip, int offset) {
  for (int i = 0; i < text->nline; ++i)
    if (i != skip && text->line.info[i] == offset) return true;
  return false;
}

void point(textbuf* text, int to, int offset) {
  if (to == text->nline) {
    put_int_buf(&text->line, offset);
    ++text->nline;
  } else {
    text->line.info[to] = offset;
  }
}

}  // namespace

void init_text(textbuf* text, int line_size, int str_size) {
  init_int_buf(&text->line, line_size);
  init_char_buf(&text->string, str_size);
  text->nline = 0;
}

int add_text(textbuf* text, const char* str) {
  point(text, text->nline, put_char_buf(&text->string, str));
  return text->nline - 1;
}

int put_text(textbuf* text, int to, const char* str) {
  if (out_of_bounds(to, text->nline)) return -1;
  point(text, to, put_char_buf(&text->string, str));
  return to;
}

const char* get_text(const textbuf* text, int from) {
  if (out_of_bounds(from, text->nline - 1)) return nullptr;
  return text->string.info + text->line.info[from];
}

int find_text(const textbuf* text, const char* str) {
  for (int i = 0; i < text->nline; ++i)
    if (std::strcmp(text->string.info + text->line.info[i], str) == 0) return i;
  return -1;
}

int copy_text(textbuf* text, int from, int to) {
  if (out_of_bounds(from, text->nline - 1) || out_of_bounds(to, text->nline)) return -1;
  point(text, to, text->line.info[from]);
  return to;
}

int cat_text(textbuf* text, int to, const char* str) {
  if (out_of_bounds(to, text->nline - 1)) return -1;
  int offset = text->line.info[to];
  // The string can grow in place only when nothing follows it in the buffer
  // and no other line shares it; otherwise the joined text is stored anew,
  // so that lines sharing the old string (blank cells, say) keep their text.
  if (top_char_buf(&text->string, offset) < 0 || shared(text, to, offset)) {
    std::string joined = std::string(text->string.info + offset) + str;
    return put_text(text, to, joined.c_str());
  }
  std::string tail(str);  // str may lie in the buffer, which may move
  --text->string.next;
  put_char_buf(&text->string, tail.c_str());
  return to;
}

void free_text(textbuf* text) {
  free_char_buf(&text->string);
  free_int_buf(&text->line);
  text->nline = 0;
}
