// Error state of the binding layer.
//
// Every entry point clears the state before it calls the table library and
// records a caught error after it, so c_iraferr and c_iraferrmsg describe
// the most recent call only. Nothing is printed for a recorded error. A
// stack of user handlers (functions of no arguments) is kept; the top one is
// called whenever an error is recorded.
//
// The layer's error action (ceract) and exception handler (plixxh) end the
// process with status 255 when an error cannot be left to a caller; their
// lines are those of hrt_error.h.
#pragma once

#include "lib/hostrt/hrt_char.h"

inline constexpr int plixmsglen = 255;       // most characters fetched from the host error state
inline constexpr int max_err_handlers = 32;  // depth of the user handler stack

using plix_handler = void (*)();

extern int plix_errcode;                 // code of the last recorded error; 0 = none
extern char plix_errmsg[plixmsglen + 1]; // its message, at most 255 characters, terminated
extern hchar iraf_errmsg[plixmsglen + 1];// fetch buffer of the host's message (conversion buffer 0)
extern plix_handler errhandler[max_err_handlers]; // user handlers, bottom first
extern int plix_errtop;                  // index of the top handler; -1 when none

// Code 0 and an empty message.
void clear_plixerr();
// Records the error that a catching level has just caught: its code (99 when
// the host gives 0), its message cut to 255 characters, then calls the top
// user handler.
void set_plixerr();
// Code of the last call's error, 0 when it succeeded.
int c_iraferr();
// Its message; valid until the next entry point call.
char* c_iraferrmsg();

// Pushes a handler: the new number of handlers (1..32), or -1 when 32 are
// already stacked. Pops one: the number left (0..31), or -1 when empty.
int c_pusherr(plix_handler handler);
int c_poperr();

// Error action, severity by reference (hrt_error.h gives the table). Also
// fetches the error into plix_errcode and plix_errmsg where the process ends,
// and the message alone for a warning outside every catching level.
void ceract(int* severity);
// Posts an error of the ordinary severity; when another error with a
// different code is pending, the action is fatal.
void plixer(int* code, const hchar* message);
// Posts a fatal error.
void plixfl(int* code, const hchar* message);
// Records an error in the host error state and applies the action (an
// ordinary error inside a catching level is left to that level).
void plixxt(int* code, const hchar* message, int* severity);

// Posts plixxh for the exceptions 501, 503, 502 and 504.
void plixih();
// The exception handler: drops the unwritten output of the standard output
// and command streams and posts a fatal error with the exception's code and
// message. Never returns. next_handler is set to 0 (none chained).
void plixxh(int* exception_code, long* next_handler);
