/*
 * Holds the one record of the last error and decides whether it unwinds, is printed or ends the
 * process. The raising functions meet in raise_error, which records through hrt_post and then
 * throws to the level opened by hrt_xerpsh, or ends the process when the depth is 0. Each
 * hrt_xerpsh needs its hrt_xerpoi, since the depth selects between those two paths and also
 * matches held errors to their levels. Severities go through a replaceable action, and the ending
 * functions build their line in a fixed buffer, without allocating.
 */
#include "lib/hostrt/hrt_error.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/hostrt/hrt_except.h"
#include "lib/hostrt/hrt_internal.h"

namespace {

hrt_xer xer{};
// Never null: hrt_set_erract puts the default in place of a null action.
hrt_erract_fn current_action = hrt_erract_default;

// An error that was pending when a catching level opened (the level was
// opened by cleanup code while that error unwound); it is put back when the
// level closes so that the unwinding goes on with it.
struct hrt_held {
    int depth;                         // depth of the level that holds it
    int code;                          // its code
    hchar message[HRT_ERRMSG_MAX + 1]; // its message
};
// Used as a stack: a nested level is deeper than the one around it, so the last entry has the
// greatest depth and is the only one hrt_xerpoi must look at.
std::vector<hrt_held> held;

template <class C>
void record(int code, const C* message)
{
    xer.pending = 1;
    xer.code = code;
    size_t n = 0;
    // Stopping at HRT_ERRMSG_MAX leaves the array's last element for the terminator. A null
    // message is recorded as empty text.
    if (message != nullptr)
        for (; n < HRT_ERRMSG_MAX && message[n] != 0; ++n)
            xer.message[n] = static_cast<hchar>(message[n]);
    xer.message[n] = 0;
}

// Appends text to a line being built for write(2); never overruns.
struct hrt_line {
    // The 128 extra bytes hold the fixed words and the code; the longest case, in
    // hrt_end_unhandled, needs 74 with an 11-character code.
    char buf[HRT_ERRMSG_MAX + 128];  // the line
    size_t len;                      // bytes in buf

    void add(const char* s)
    {
        for (; s != nullptr && *s != 0 && len < sizeof buf; ++s)
            buf[len++] = *s;
    }
    void add_int(int v)
    {
        char digits[16];
        size_t n = 0;
        // Subtracting in unsigned arithmetic gives the magnitude of the smallest int too, whose
        // negation as an int would overflow.
        unsigned int u = v < 0 ? 0u - static_cast<unsigned int>(v) : static_cast<unsigned int>(v);
        do {
            // Digits come out lowest first, so 704 is stored as 4, 0, 7 and copied to the line
            // backwards.
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0 && len < sizeof buf)
            buf[len++] = '-';
        while (n > 0 && len < sizeof buf)
            buf[len++] = digits[--n];
    }
    void write_out() const
    {
        size_t done = 0;
        while (done < len) {
            // A partial write is continued from where it stopped; an error or a zero result ends
            // the loop, so a broken stream cannot hold up the ending.
            const ssize_t w = ::write(2, buf + done, len - done);
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
    }
};

[[noreturn]] void end_now()
{
    ::_exit(255);
}

// Must run before end_now, because _exit leaves stdio buffers unwritten. It also puts buffered
// output ahead of the error line.
void flush_outputs()
{
    // Outside a signal handler every output stream is flushed; inside one
    // nothing is, since stdio is not async-signal-safe.
    if (!hrt_in_signal()) {
        hrt_streams_flush_quiet();
        std::fflush(nullptr);
    }
}

// The message of the pending error, packed for printing.
void fetch(char* buf, size_t maxch, int* code)
{
    *code = hrt_errget(buf, maxch);
}

}  // namespace

hrt_xer& hrt_xercom()
{
    return xer;
}

void hrt_record(int code, const char* message)
{
    record(code, message);
}

void hrt_record(int code, const hchar* message)
{
    record(code, message);
}

void hrt_post(int code, const char* message, int severity)
{
    record(code, message);
    if (xer.depth > 0 && severity == HRT_EA_ERROR)
        return;
    hrt_erract(severity);
}

void hrt_post(int code, const hchar* message, int severity)
{
    record(code, message);
    if (xer.depth > 0 && severity == HRT_EA_ERROR)
        return;
    hrt_erract(severity);
}

namespace {

template <class C>
[[noreturn]] void raise_error(int code, const C* message)
{
    if (xer.pending) {
        // The same error again only goes on unwinding; another one while
        // the first is still on its way is beyond repair.
        if (code == xer.code)
            throw hrt_raised{code};
        // The new error is not recorded: with 703 pending and 704 raised, the line printed shows
        // the text and code of 703.
        hrt_erract(HRT_EA_FATAL);
        char text[HRT_ERRMSG_MAX + 1];
        int c = 0;
        fetch(text, HRT_ERRMSG_MAX, &c);
        hrt_end_fatal(text, c);
    }
    hrt_post(code, message, HRT_EA_ERROR);
    // Reached outside every level only if the action returned; ending here keeps an exception from
    // being thrown with no level to catch it.
    if (xer.depth == 0) {
        char text[HRT_ERRMSG_MAX + 1];
        int c = 0;
        fetch(text, HRT_ERRMSG_MAX, &c);
        hrt_end_unhandled(text, c);
    }
    throw hrt_raised{code};
}

}  // namespace

void hrt_error(int code, const char* message)
{
    raise_error(code, message);
}

void hrt_error(int code, const hchar* message)
{
    raise_error(code, message);
}

void hrt_errorf(int code, const char* fmt, ...)
{
    char text[HRT_ERRMSG_MAX + 1];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The text is copied into the record before the throw, so unwinding may discard this local
    // array. Longer messages were already cut to fit by vsnprintf.
    raise_error(code, text);
}

void hrt_error(const hrt_errrec& e)
{
    raise_error(e.code, e.message);
}

void hrt_raise_pending()
{
    if (!xer.pending)
        record(1, "error");
    if (xer.depth == 0) {
        char text[HRT_ERRMSG_MAX + 1];
        int c = 0;
        // Copied before the action runs, so the final line keeps this error even if the action
        // changes the record.
        fetch(text, HRT_ERRMSG_MAX, &c);
        hrt_erract(HRT_EA_ERROR);
        hrt_end_unhandled(text, c);
    }
    throw hrt_raised{xer.code};
}

int hrt_errget(char* buf, size_t maxch)
{
    size_t n = 0;
    for (; n < maxch && xer.message[n] != 0; ++n)
        buf[n] = static_cast<char>(xer.message[n] & 0xFF);
    buf[n] = 0;
    // The code is returned whether or not the error is still pending, which is what lets a caller
    // read it after the level has closed.
    return xer.code;
}

int hrt_errget(hchar* buf, size_t maxch)
{
    size_t n = 0;
    for (; n < maxch && xer.message[n] != 0; ++n)
        buf[n] = xer.message[n];
    buf[n] = 0;
    return xer.code;
}

void hrt_xerpsh()
{
    // Raised first, so that a held error carries the depth at which hrt_xerpoi will look for it.
    ++xer.depth;
    // With the flag parked, cleanup may raise a different error inside this level without
    // raise_error treating it as a second, fatal one.
    if (xer.pending) {
        hrt_held h{};
        h.depth = xer.depth;
        h.code = xer.code;
        std::memcpy(h.message, xer.message, sizeof h.message);
        held.push_back(h);
        xer.pending = 0;
    }
    xer.code = 0;
}

bool hrt_xerpoi()
{
    // Read before the outer error returns, so the result speaks of this level only. Say 703
    // unwinds from level 1 and cleanup opens level 2, where 706 is raised: closing level 2 returns
    // true, makes 703 pending again and leaves the depth at 1.
    const bool was = xer.pending != 0;
    xer.pending = 0;
    if (!held.empty() && held.back().depth == xer.depth) {
        // Put the outer error back; the caller learns of its own error only
        // through the record hrt_iferr fills before this point.
        xer.pending = 1;
        xer.code = held.back().code;
        std::memcpy(xer.message, held.back().message, sizeof xer.message);
        held.pop_back();
    }
    // Keeps an unmatched close from making the depth negative.
    if (xer.depth > 0)
        --xer.depth;
    return was;
}

void hrt_caught_raised()
{
    if (!xer.pending)
        record(1, "error");
}

void hrt_caught_nomem()
{
    // An error already pending wins: when bad_alloc follows an hrt_post in the same level, the
    // posted code and message are kept.
    if (!xer.pending)
        record(HRT_ERR_NOMEM, "Out of memory");
}

void hrt_caught_other(const char* what)
{
    if (!xer.pending)
        record(HRT_ERR_INTERNAL, what);
}

hrt_erract_fn hrt_set_erract(hrt_erract_fn action)
{
    const hrt_erract_fn old = current_action;
    current_action = action != nullptr ? action : hrt_erract_default;
    return old;
}

void hrt_erract(int severity)
{
    current_action(severity);
}

void hrt_erract_default(int severity)
{
    if (severity == HRT_EA_CLEAR) {
        xer.pending = 0;
        return;
    }
    char text[HRT_ERRMSG_MAX + 1];
    int code = 0;
    if (xer.depth > 0) {
        // The flag stays set for a warning too, so hrt_iferr returns true even though its body ran
        // to the end.
        if (severity == HRT_EA_ERROR || severity == HRT_EA_WARN) {
            xer.pending = 1;
            return;
        }
        if (severity == HRT_EA_FATAL) {
            fetch(text, HRT_ERRMSG_MAX, &code);
            hrt_end_fatal(text, code);
        }
    } else if (severity == HRT_EA_WARN) {
        fetch(text, HRT_ERRMSG_MAX, &code);
        hrt_print_warning(text, code);
        return;
    }
    // Outside a level, fatal and ordinary errors both arrive here. So does a severity other than
    // the four named ones, inside a level as well.
    fetch(text, HRT_ERRMSG_MAX, &code);
    hrt_end_unhandled(text, code);
}

void hrt_print_warning(const char* message, int code)
{
    hrt_line line{};
    line.add("IRAF warning: ");
    line.add(message);
    line.add(" (");
    line.add_int(code);
    line.add(")\n");
    // The line bypasses stdio, so text already buffered for stderr must go out first to keep its
    // order.
    if (!hrt_in_signal())
        std::fflush(stderr);
    line.write_out();
}

void hrt_end_fatal(const char* message, int code)
{
    hrt_line line{};
    line.add("IRAF fatal error: ");
    line.add(message);
    line.add(" (");
    line.add_int(code);
    line.add(")\nAborting...\n");
    flush_outputs();
    line.write_out();
    end_now();
}

void hrt_end_unhandled(const char* message, int code)
{
    hrt_line line{};
    line.add("IRAF error: ");
    line.add(message);
    line.add(" (");
    line.add_int(code);
    line.add(")\nNo user-posted exception handler!  Aborting...\n");
    flush_outputs();
    line.write_out();
    end_now();
}

void hrt_end_process(const char* text)
{
    // Text beyond the buffer is cut, and a null text writes nothing. The error record and the
    // action are not consulted.
    hrt_line line{};
    line.add(text);
    flush_outputs();
    line.write_out();
    end_now();
}
