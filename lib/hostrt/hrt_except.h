// Exceptions (signals) and floating-point traps.
//
// Four exceptions can be given a handler: access violation (SIGSEGV,
// SIGBUS), arithmetic exception (SIGFPE), keyboard interrupt (SIGINT) and a
// write to a pipe with no reader (SIGPIPE). A handler runs in signal context
// on an alternate stack: it may call only async-signal-safe functions and
// must not return (an exception cannot be resumed).
//
// With the floating-point traps on, invalid operations, overflow and
// division by zero raise SIGFPE. Code that may meet a NaN or an extreme
// value from a data file (the FITS library, the maths library, range tests
// on read values) runs under an hrt_fpmask, or tests for NaN first.
#pragma once

#include <cfenv>
#include <cstddef>

// Exception codes.
enum : int {
    HRT_X_ACV = 501,    // access violation
    HRT_X_ARITH = 502,  // arithmetic exception
    HRT_X_INT = 503,    // keyboard interrupt
    HRT_X_IPC = 504,    // write to a pipe (interprocess channel) with no reader
};

// Handler of one exception, called in signal context with its code.
using hrt_xhandler = void (*)(int exception_code);

// Posts handler for one exception and returns the previous one (null when
// none was posted). A null handler restores the system's default action.
hrt_xhandler hrt_xwhen(int exception_code, hrt_xhandler handler);

// The operating system's code and text for the exception being handled:
// the text goes into msg (at most maxch bytes, terminated); the result is
// the system's code, above 0 when the system gave one. Async-signal-safe.
int hrt_xgmes(char* msg, size_t maxch);

// True while an exception handler runs: code on the error path then avoids
// everything that is not async-signal-safe.
bool hrt_in_signal();

// The processor's traps for invalid operation, overflow and division by
// zero (and no others).
void hrt_fptraps_enable();
void hrt_fptraps_disable();
bool hrt_fptraps_on();

// Masks every floating-point trap for its lifetime and restores the
// previous traps (with the exception flags cleared) at its end.
struct hrt_fpmask {
    hrt_fpmask();
    ~hrt_fpmask();
    hrt_fpmask(const hrt_fpmask&) = delete;
    hrt_fpmask& operator=(const hrt_fpmask&) = delete;

    fenv_t saved;  // floating-point environment before the mask
};
