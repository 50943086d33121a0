/*
 * Implements growable arrays for characters and 32-bit integers on one set of templates, with thin
 * functions for each type. Appending first reserves room and then stores at next, and callers get
 * back an offset or index, which stays valid when growth moves the array. Running out of memory
 * ends the process, so callers have no failure to handle.
 */
#include "src/loadfile/growbuf.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/velmlib/messages.h"

namespace {

constexpr int kDefaultSize = 100;

// The count is a long long because the refused size may be more than an int can hold.
[[noreturn]] void out_of_memory(long long bytes) {
  char line[80];
  std::snprintf(line, sizeof line, "Cannot allocate memory (%lld bytes)\n", bytes);
  velm_message(VELM_ERROR, line);
  std::exit(1);
}

template <typename T>
void init_buf(growbuf<T>* buf, int size) {
  // The increment is taken from this size, so it must be at least 1: reserve divides by it.
  if (size < 1) size = kDefaultSize;
  buf->info = static_cast<T*>(std::malloc(sizeof(T) * static_cast<std::size_t>(size)));
  if (buf->info == nullptr) out_of_memory(static_cast<long long>(sizeof(T)) * size);
  buf->next = 0;
  buf->size = size;
  buf->increment = size;
}

// Makes room for count more elements, growing by whole increments exactly as
// storing them one at a time would.
template <typename T>
void reserve(growbuf<T>* buf, long long count) {
  long long want = buf->next + count;
  if (want <= buf->size) return;
  // Rounds up to whole increments. With size and increment 100, 95 in use and 120 more wanted, 215
  // are needed, so (115 + 99) / 100 = 2 steps give a size of 300.
  long long steps = (want - buf->size + buf->increment - 1) / buf->increment;
  long long size = buf->size + steps * buf->increment;
  // Sizes and offsets are kept as int, so growth past INT_MAX is refused before the cast below
  // could cut it.
  if (size > INT_MAX) out_of_memory(size * static_cast<long long>(sizeof(T)));
  T* info = static_cast<T*>(std::realloc(buf->info, sizeof(T) * static_cast<std::size_t>(size)));
  if (info == nullptr) out_of_memory(size * static_cast<long long>(sizeof(T)));
  buf->info = info;
  buf->size = static_cast<int>(size);
}

template <typename T>
void free_buf(growbuf<T>* buf) {
  // The increment is left alone, so a freed buffer can be filled again: realloc on a null pointer
  // allocates afresh.
  std::free(buf->info);
  buf->info = nullptr;
  buf->next = buf->size = 0;
}

}  // namespace

void init_char_buf(charbuf* buf, int size) { init_buf(buf, size); }
void init_int_buf(intbuf* buf, int size) { init_buf(buf, size); }
void free_char_buf(charbuf* buf) { free_buf(buf); }
void free_int_buf(intbuf* buf) { free_buf(buf); }

int put_char_buf(charbuf* buf, const char* str) {
  // The terminator is stored too, so strings lie end to end: "ab" goes to offset 0, "cde" to 3,
  // and next becomes 7.
  long long len = static_cast<long long>(std::strlen(str)) + 1;
  // Growth may move the array, so a string inside it is found again by offset.
  auto addr = reinterpret_cast<std::uintptr_t>(str);
  // Compared as integers, since C++ leaves the order of pointers into unrelated arrays
  // unspecified.
  auto base = reinterpret_cast<std::uintptr_t>(buf->info);
  bool inside = buf->info != nullptr && addr >= base && addr < base + static_cast<std::uintptr_t>(buf->next);
  std::ptrdiff_t from = inside ? str - buf->info : 0;
  reserve(buf, len);
  const char* src = inside ? buf->info + from : str;
  int at = buf->next;
  std::memmove(buf->info + at, src, static_cast<std::size_t>(len));
  buf->next += static_cast<int>(len);
  return at;
}

int put_int_buf(intbuf* buf, std::int32_t value) {
  reserve(buf, 1);
  buf->info[buf->next] = value;
  return buf->next++;
}

// With "ab" and "cde" stored, offset 3 gives 6, the last byte in use, while offset 0 ends at 2 and
// gives -1.
int top_char_buf(const charbuf* buf, int offset) {
  if (offset < 0 || offset >= buf->next) return -1;
  int end = offset + static_cast<int>(std::strlen(buf->info + offset));
  return end + 1 == buf->next ? end : -1;
}
