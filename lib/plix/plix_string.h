// Conversion between 8-bit strings and 16-bit strings for the entry points.
//
// Five conversion buffers: buffer 0 is the error fetch buffer iraf_errmsg
// (256 characters, never grown, never used for conversion); buffers 1..4
// start absent, are grown on demand in steps of 512 characters and kept for
// the process. An entry point converts its first string argument through
// buffer 1, its second through 2 and its third through 3; a buffer's content
// is valid until the next conversion into it.
#pragma once

#include <cstddef>

#include "lib/hostrt/hrt_char.h"

inline constexpr int CH2I_NBUFFERS = 5;      // buffers 0..4
inline constexpr size_t CH2I_STEP = 512;     // growth step in characters

extern hchar* CH2I_buffer[CH2I_NBUFFERS];        // the buffers
extern size_t CH2I_buffersize[CH2I_NBUFFERS];    // their sizes in characters

// Makes buffer index (1..4) larger than n + 1 characters, allocating
// ((n + 1) / 512 + 1) * 512 zeroed characters when it is not (old content
// is dropped). Returns index. An allocation failure raises HRT_ERR_NOMEM;
// an index outside 1..4 raises HRT_ERR_INTERNAL.
int CH2I_chk_buffer(int index, long n);

// Copies an 8-bit string into buffer index; returns the buffer. A null
// string converts as an empty one.
hchar* char2iraf(const char* s, int index);

// Copies the 16-bit string of buffer index into dest (maxch + 1 bytes):
// at most maxch characters, their low 8 bits, then a 0 byte.
void iraf2char(char* dest, int maxch, int index);

// count 8-bit strings into count slots of width + 1 characters of buffer
// index, each cut to width and terminated in its slot; returns the buffer.
hchar* twodchar2iraf(char* const* strings, int width, int count, int index);

// count slots of buffer index back into count strings of width + 1 bytes;
// returns strings.
char** iraf2twodchar(char** strings, int width, int count, int index);

// Address of the 16-bit character that a host character handle names
// (handles count 16-bit characters from 1), and the inverse.
hchar* c_IrafString(int handle);
int c_IrafPointer(const hchar* address);
