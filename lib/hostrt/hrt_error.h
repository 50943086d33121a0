// Error posting, catching levels and the pending-error state.
//
// An error is a code and a message. `hrt_error` posts one and unwinds to the
// innermost open catching level (`hrt_iferr`), where the code and message can
// be read with `hrt_errget`. What happens to an error that no level will
// catch is decided by the error action (`hrt_erract`), which by default ends
// the process with status 255 and a fixed line on the standard error stream:
//
//   severity        inside a catching level        outside every level
//   0 clear         clear the pending flag          clear the pending flag
//   2 error         left to the level (unwinds)     "IRAF error: ..." and exit
//   3 warning       left pending                    "IRAF warning: ..." printed
//   1 fatal         "IRAF fatal error: ..." + exit  "IRAF error: ..." and exit
//
// A second error with a different code posted while one is still pending is
// fatal; the same code again only continues the unwinding.
//
// Never raise from a destructor: an error that unwinds while another one is
// unwinding ends the process.
#pragma once

#include <cstddef>
#include <exception>
#include <new>

#include "lib/hostrt/hrt_char.h"

// Severities of the error action.
enum : int {
    HRT_EA_CLEAR = 0,  // clear the pending flag
    HRT_EA_FATAL = 1,  // end the process
    HRT_EA_ERROR = 2,  // ordinary error: caught by the innermost level
    HRT_EA_WARN = 3,   // warning: printed outside a level, never unwinds
};

inline constexpr int HRT_ERRMSG_MAX = 1023;  // characters of a posted message

// Error codes of the run-time itself. Codes 501..504 are exceptions
// (hrt_except.h); the table library uses 1..99, the FITS library its own.
enum : int {
    HRT_ERR_OPEN = 701,       // "Cannot open file (%s)"
    HRT_ERR_EXISTS = 702,     // a new file would replace one and clobber is off
    HRT_ERR_READ = 703,       // read error
    HRT_ERR_WRITE = 704,      // write error, also one deferred to flush or close
    HRT_ERR_SEEK = 705,       // bad offset or seek error
    HRT_ERR_CLOSE = 706,      // close error
    HRT_ERR_DELETE = 707,     // cannot delete a file
    HRT_ERR_RENAME = 708,     // cannot rename a file
    HRT_ERR_COPY = 709,       // cannot copy a file
    HRT_ERR_BADFD = 710,      // not an open file handle
    HRT_ERR_MODE = 711,       // operation not allowed by the file's mode or type
    HRT_ERR_TEMPNAME = 712,   // cannot make a temporary file name
    HRT_ERR_NAMELEN = 713,    // file name too long
    HRT_ERR_TOOMANY = 714,    // too many open files
    HRT_ERR_LOCKED = 716,     // another writer holds the file's writer's lock
    HRT_ERR_NOMEM = 801,      // "Out of memory"
    HRT_ERR_ENVFILE = 811,    // syntax error in an environment file
    HRT_ERR_INTERNAL = 899,   // an unexpected C++ exception inside a level
};

// The pending-error state, one per process.
struct hrt_xer {
    int pending;                         // 1 while a posted error is not yet caught
    int code;                            // code of the last posted error as posted; 0 = none
                                         // since the level opened (or posted as 0)
    int depth;                           // open catching levels
    int restarts;                        // restarts of the process; stays 0 (no restart path)
    hchar message[HRT_ERRMSG_MAX + 1];   // message of the last posted error
};
hrt_xer& hrt_xercom();

// Posts an error of the ordinary severity and unwinds to the innermost
// catching level; outside every level the error action ends the process.
[[noreturn]] void hrt_error(int code, const char* message);
[[noreturn]] void hrt_error(int code, const hchar* message);
// The message formatted from a format written in the code (never one read
// from a file or given by a caller: use hrt_format.h for those).
[[noreturn]] void hrt_errorf(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Records an error (pending flag, code, message cut to 1023 characters)
// and applies the action for its severity, except that an ordinary error
// inside a catching level is only recorded: the caller decides when to
// unwind (hrt_raise_pending). May return.
void hrt_post(int code, const char* message, int severity);
void hrt_post(int code, const hchar* message, int severity);

// Records an error (as hrt_post) without applying any action.
void hrt_record(int code, const char* message);
void hrt_record(int code, const hchar* message);

// Unwinds to the innermost level with the pending error (posting a general
// one when none is pending).
[[noreturn]] void hrt_raise_pending();

// The code of the last posted error, and its message copied into buf (at
// most maxch characters, terminated). Nothing posted: 0 and an empty text.
int hrt_errget(char* buf, size_t maxch);
int hrt_errget(hchar* buf, size_t maxch);

// A caught error, kept by the caller so that cleanup that itself raises and
// catches errors cannot overwrite it.
struct hrt_errrec {
    int code;                           // the error's code
    char message[HRT_ERRMSG_MAX + 1];   // the error's message, 8-bit
};
// Posts the kept error again and unwinds (re-raise after cleanup).
[[noreturn]] void hrt_error(const hrt_errrec& e);

// Catching levels, low level: open one, and close it returning whether an
// error was pending (the flag is cleared; code and message stay readable).
// An error that was pending when the level opened (a level opened while
// unwinding) is put back when the level closes.
void hrt_xerpsh();
bool hrt_xerpoi();

// What hrt_error throws. Carries nothing: the state is in hrt_xercom().
struct hrt_raised {
    int code;  // code of the error, for debuggers only
};

// Called by hrt_iferr when the body left by an exception: makes sure an
// error is pending (bad_alloc becomes HRT_ERR_NOMEM "Out of memory", another
// C++ exception HRT_ERR_INTERNAL with its text).
void hrt_caught_raised();
void hrt_caught_nomem();
void hrt_caught_other(const char* what);

// Runs body inside a catching level. True when an error of the ordinary
// severity was raised (or left pending) in it; its code and message are then
// readable with hrt_errget, and also kept in *caught when given.
template <class F>
bool hrt_iferr(F&& body, hrt_errrec* caught = nullptr)
{
    hrt_xerpsh();
    try {
        body();
    } catch (const hrt_raised&) {
        hrt_caught_raised();
    } catch (const std::bad_alloc&) {
        hrt_caught_nomem();
    } catch (const std::exception& e) {
        hrt_caught_other(e.what());
    }
    if (caught != nullptr)
        caught->code = hrt_errget(caught->message, HRT_ERRMSG_MAX);
    return hrt_xerpoi();
}

// The error action: applies the table above to the pending error. The
// default is hrt_erract_default; the binding layer installs its own, which
// also records the error for its callers. An action must not return for a
// fatal error, nor for an ordinary error outside every level.
using hrt_erract_fn = void (*)(int severity);
hrt_erract_fn hrt_set_erract(hrt_erract_fn action);  // returns the previous one
void hrt_erract(int severity);
void hrt_erract_default(int severity);

// The lines of the error action, each written with one write(2) and safe in
// a signal handler; the "end" forms flush what may be flushed (nothing in a
// signal handler) and end the process with status 255 without exit handlers.
void hrt_print_warning(const char* message, int code);
[[noreturn]] void hrt_end_fatal(const char* message, int code);
[[noreturn]] void hrt_end_unhandled(const char* message, int code);
[[noreturn]] void hrt_end_process(const char* text);  // writes text, ends as above
