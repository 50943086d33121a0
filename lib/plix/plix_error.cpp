/*
 * Keeps the last error for the binding layer's callers and decides which errors end the process.
 * Posted errors go through plixxt, which records them with the host; ceract acts on those not left
 * to a catching level, while set_plixerr fetches a caught one. Exceptions enter through
 * on_exception and take the fatal route. The error state and handler stack are plain globals.
 */
#include "lib/plix/plix_error.h"

#include <algorithm>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_except.h"
#include "lib/hostrt/hrt_file.h"

int plix_errcode = 0;
char plix_errmsg[plixmsglen + 1] = {};
hchar iraf_errmsg[plixmsglen + 1] = {};
plix_handler errhandler[max_err_handlers] = {};
int plix_errtop = -1;

namespace {

// Fetches the host's pending message into iraf_errmsg and its low bytes into
// plix_errmsg; returns the host's code. Async-signal-safe.
int fetch_message()
{
    const int code = hrt_errget(iraf_errmsg, plixmsglen);
    int n = 0;
    // Stops at 255 characters at most, leaving index 255 of the 256-byte buffer for the
    // terminator.
    for (; n < plixmsglen && iraf_errmsg[n] != 0; ++n)
        plix_errmsg[n] = static_cast<char>(iraf_errmsg[n] & 0xFF);
    plix_errmsg[n] = 0;
    return code;
}

}  // namespace

void clear_plixerr()
{
    plix_errcode = 0;
    plix_errmsg[0] = 0;
}

void set_plixerr()
{
    const int code = fetch_message();
    plix_errcode = code != 0 ? code : 99;
    // Runs after the code and message are stored, so the handler can read both; a null handler is
    // skipped.
    if (plix_errtop != -1 && errhandler[plix_errtop] != nullptr)
        errhandler[plix_errtop]();
}

int c_iraferr()
{
    return plix_errcode;
}

char* c_iraferrmsg()
{
    return plix_errmsg;
}

int c_pusherr(plix_handler handler)
{
    if (plix_errtop + 1 >= max_err_handlers)
        return -1;
    errhandler[++plix_errtop] = handler;
    return plix_errtop + 1;
}

int c_poperr()
{
    if (plix_errtop < 0)
        return -1;
    // The old top index equals the number left: with three stacked the top is 2, so 2 is returned
    // and the top becomes 1.
    return plix_errtop--;
}

void ceract(int* severity)
{
    const int sev = *severity;
    const int depth = hrt_xercom().depth;
    if (sev == HRT_EA_CLEAR || (depth > 0 && (sev == HRT_EA_ERROR || sev == HRT_EA_WARN))) {
        hrt_erract_default(sev);
        return;
    }
    if (depth == 0 && sev == HRT_EA_WARN) {
        const int code = fetch_message();
        hrt_print_warning(plix_errmsg, code);
        return;
    }
    // Reached by a fatal error at any depth, or by an ordinary one outside every catching level.
    plix_errcode = fetch_message();
    if (depth > 0 && sev == HRT_EA_FATAL)
        hrt_end_fatal(plix_errmsg, plix_errcode);
    hrt_end_unhandled(plix_errmsg, plix_errcode);
}

void plixer(int* code, const hchar* message)
{
    hrt_xer& x = hrt_xercom();
    if (x.pending) {
        // Codes below 1 compare as 1, the value plixxt records for them, so posting the same error
        // again is ignored.
        if (std::max(*code, 1) == x.code)
            return;
        int fatal = HRT_EA_FATAL;
        // Reports the error already pending: with 12 pending and 7 posted, ceract fetches 12
        // before 7 is recorded.
        ceract(&fatal);
    }
    int sev = HRT_EA_ERROR;
    plixxt(code, message, &sev);
}

void plixfl(int* code, const hchar* message)
{
    int sev = HRT_EA_FATAL;
    plixxt(code, message, &sev);
}

void plixxt(int* code, const hchar* message, int* severity)
{
    hrt_record(std::max(*code, 1), message);
    if (hrt_xercom().depth > 0 && *severity == HRT_EA_ERROR)
        return;
    ceract(severity);
}

namespace {

void on_exception(int exception_code)
{
    int code = exception_code;
    long next = 0;
    plixxh(&code, &next);
}

}  // namespace

void plixih()
{
    hrt_xwhen(HRT_X_ACV, on_exception);
    hrt_xwhen(HRT_X_INT, on_exception);
    hrt_xwhen(HRT_X_ARITH, on_exception);
    hrt_xwhen(HRT_X_IPC, on_exception);
}

void plixxh(int* exception_code, long* next_handler)
{
    // Signal context: fixed buffers only.
    static char sysmsg[1024];
    static hchar message[1024];
    const int syscode = hrt_xgmes(sysmsg, sizeof sysmsg - 1);
    hrt_fseti(HRT_STDOUT, HRT_F_CANCEL, 0);
    hrt_fseti(HRT_CLOUT, HRT_F_CANCEL, 0);
    hrt_fseti(HRT_CLIN, HRT_F_CANCEL, 0);
    *next_handler = 0;

    int code = *exception_code;
    const char* text;
    switch (code) {
    case HRT_X_ACV: text = syscode > 0 ? sysmsg : "Access violation"; break;
    case HRT_X_ARITH: text = syscode > 0 ? sysmsg : "Arithmetic exception"; break;
    case HRT_X_INT: text = syscode > 0 ? sysmsg : "Keyboard interrupt"; break;
    case HRT_X_IPC: text = "Write to IPC with no reader"; break;
    default:
        // Ends up recorded as 1, because plixxt raises any code below 1.
        code = -1;
        text = "Unknown exception";
        break;
    }
    hrt_unpack(text, message, sizeof message / sizeof message[0] - 1);
    plixfl(&code, message);
    hrt_end_process("");
}
