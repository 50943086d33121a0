// The calling contract of every table-library entry point, as one wrapper.
//
// An entry point c_xxx converts its inputs, calls the core routine xxx
// inside a catching level, records a caught error in the layer's error state
// instead of letting it travel, copies its output strings back and returns:
//
//   int c_tbtopn(const char* name, int iomode, int templt)
//   {
//       return plix_call({}, [&] {
//           return tbtopn(char2iraf(name, 1), iomode, templt);
//       });
//   }
//
//   void c_tbcigt(int cp, int param, char* outstr, int maxch)
//   {
//       plix_call({plix_outstr(1, outstr, maxch)}, [&] {
//           plix_check(PLIX_COLUMN_HANDLE, cp);
//           tbcigt(cp, param, CH2I_buffer[1], maxch);
//       });
//   }
//
// In order: the error state is cleared; a catching level opens; the output
// buffers are grown and emptied; the body converts its input strings (buffer
// k for string argument k) and calls the core; the level closes and a caught
// error is recorded (code 99 when the host gives 0, the top user handler
// called); the outputs are copied back, also after an error (each string
// terminated); the body's result is returned, or a value-initialised result
// (0) after an error. Nothing is printed for a recorded error.
#pragma once

#include <initializer_list>
#include <type_traits>

#include "lib/hostrt/hrt_error.h"
#include "lib/plix/plix_error.h"
#include "lib/plix/plix_string.h"

// One output string, or one array of output strings, of an entry point.
struct plix_out {
    int index;    // conversion buffer 1..4
    char* str;    // caller's string of maxch + 1 bytes; null for an array
    char** strs;  // caller's array of count strings of maxch + 1 bytes; null for one string
    int maxch;    // characters per string, terminator excluded
    int count;    // strings in the array; 1 for one string
};

inline plix_out plix_outstr(int index, char* dest, int maxch)
{
    return plix_out{index, dest, nullptr, maxch, 1};
}

inline plix_out plix_outarr(int index, char** dest, int width, int count)
{
    return plix_out{index, nullptr, dest, width, count};
}

// Handle kinds for plix_check.
enum : int {
    PLIX_TABLE_HANDLE = 1,   // a table handle (tp)
    PLIX_COLUMN_HANDLE = 2,  // a column handle (cp)
};

// A validator raises an error (hrt_error) when handle is not a live handle
// of its kind. The table library installs its own; without one every handle
// passes.
using plix_validator = void (*)(int kind, int handle);
plix_validator plix_set_validator(plix_validator validator);  // returns the previous one

// Validates a caller's handle; call it inside the body, before the handle is used.
void plix_check(int kind, int handle);

// Grows and empties the output buffers (inside the level), and copies them
// back (after it). Used by plix_call.
void plix_prepare_outs(std::initializer_list<plix_out> outs);
void plix_copy_outs(std::initializer_list<plix_out> outs);

template <class F>
auto plix_call(std::initializer_list<plix_out> outs, F&& body) -> std::invoke_result_t<F&>
{
    using R = std::invoke_result_t<F&>;
    clear_plixerr();
    if constexpr (std::is_void_v<R>) {
        const bool failed = hrt_iferr([&] {
            plix_prepare_outs(outs);
            body();
        });
        if (failed)
            set_plixerr();
        plix_copy_outs(outs);
    } else {
        R result{};
        const bool failed = hrt_iferr([&] {
            plix_prepare_outs(outs);
            result = body();
        });
        if (failed) {
            set_plixerr();
            result = R{};
        }
        plix_copy_outs(outs);
        return result;
    }
}
