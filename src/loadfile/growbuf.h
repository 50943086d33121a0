// Growable buffers of characters and of ints.  A buffer grows by a fixed
// increment, chosen at initialisation, whenever it is full.
#ifndef LOADFILE_GROWBUF_H
#define LOADFILE_GROWBUF_H

#include <cstdint>

template <typename T>
struct growbuf {
  T* info;        // the allocated array
  int next;       // elements in use (index of the next free one)
  int size;       // elements allocated
  int increment;  // elements added at each growth
};

using charbuf = growbuf<char>;
using intbuf = growbuf<std::int32_t>;

// Allocate size elements (100 when size is below 1); next = 0.
void init_char_buf(charbuf* buf, int size);
void init_int_buf(intbuf* buf, int size);

// Offset at which str and its terminator were appended.  str may point into
// the buffer itself.
int put_char_buf(charbuf* buf, const char* str);

// Index at which value was appended.
int put_int_buf(intbuf* buf, std::int32_t value);

// Offset of the terminator of the string at offset when it is the last byte
// in use, else -1.
int top_char_buf(const charbuf* buf, int offset);

void free_char_buf(charbuf* buf);
void free_int_buf(intbuf* buf);

#endif
