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
// previous environment at its end: traps, rounding and the exception flags
// as they were before the mask (flags raised inside do not survive it).
//
// Masks guard every call into CFITSIO and every conversion of a number, so
// they should cost little. On x86-64 only the control and status registers
// are read, and rewritten only where they must change. Rewriting them is
// still slow on some machines (some 300 ns for the x87 control word and
// 60 ns for the SSE one in a virtual machine), so code that is known to
// compute with SSE alone takes the SSE-only mask below. The whole
// environment is saved (feholdexcept, fesetenv) when an x87 flag is already
// raised on entry, the one state the registers alone cannot restore.
struct hrt_fpmask {
    hrt_fpmask();
    ~hrt_fpmask();
    hrt_fpmask(const hrt_fpmask&) = delete;
    hrt_fpmask& operator=(const hrt_fpmask&) = delete;

    bool whole;            // the whole environment was saved in `saved`
    unsigned mxcsr;        // SSE control and status before the mask
    unsigned short x87cw;  // x87 control word before the mask
    fenv_t saved;          // floating-point environment before the mask, when whole
};

// The same for code without a single x87 instruction (on x86-64 that
// includes CFITSIO and the double routines of the C library): only the SSE
// traps are masked and only the SSE flags restored, since nothing inside
// can raise an x87 exception. Elsewhere it is the whole mask.
struct hrt_fpmask_sse {
    hrt_fpmask_sse();
    ~hrt_fpmask_sse();
    hrt_fpmask_sse(const hrt_fpmask_sse&) = delete;
    hrt_fpmask_sse& operator=(const hrt_fpmask_sse&) = delete;

#if defined(__x86_64__)
    unsigned mxcsr;  // SSE control and status before the mask
#else
    hrt_fpmask whole;
#endif
};
