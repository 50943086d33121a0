// The logical lines of a text table: physical lines joined by continuation,
// told apart by kind, and data lines cut at their comment.
#include "lib/hostrt/hrt_file.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/text/text.h"

namespace {

constexpr int SCRATCH_CHARS = 2046;  // look-ahead past a line that filled the buffer

bool is_blank(XCHAR c) { return c == ' ' || c == '\t'; }

[[noreturn]] void too_long() { tb_error(TERR_GENERAL, "Unknown table type, or line too long for text file."); }

// Reads one physical line into buf (room characters at most), without its
// newline. Returns the characters stored or TBZ_EOF; `newline` tells whether
// a newline ended it. A line that does not fit is refused, whatever its kind:
// its rest would otherwise be read as a line of its own.
long physical(int fd, XCHAR* buf, long room, bool& newline) {
    newline = false;
    if (room < 1) too_long();
    long n = hrt_getline(fd, buf, room);
    if (n == HRT_EOF) return TBZ_EOF;
    if (n > 0 && buf[n - 1] == '\n') {
        buf[--n] = 0;
        newline = true;
        return n;
    }
    if (n < room) return n;  // the last line of the file, without a newline
    XCHAR scratch[SCRATCH_CHARS + 1];
    long more = hrt_getline(fd, scratch, SCRATCH_CHARS);
    if (more == HRT_EOF) return n;
    if (more == 1 && scratch[0] == '\n') {  // exactly the longest line
        newline = true;
        return n;
    }
    too_long();
}

bool starts2(const XCHAR* s, char a, char b) { return s[0] == '#' && (s[1] == a || s[1] == b) && s[2] == ' '; }

// Characters up to the first 0, so that a stray 0 byte ends the line.
long length(const XCHAR* s) {
    long n = 0;
    while (s[n] != 0) n++;
    return n;
}

}  // namespace

int tbzlin(int fd, XCHAR* buf, int maxch, int& lineno, int& kind) {
    kind = TBZ_COMMENT;
    bool newline;
    long n = physical(fd, buf, maxch, newline);
    if (n == TBZ_EOF) return TBZ_EOF;
    lineno++;
    n = length(buf);
    if (starts2(buf, 'k', 'K')) {
        kind = TBZ_KEYWORD;
        return static_cast<int>(n);
    }
    if (starts2(buf, 'c', 'C') && n >= 4) {
        kind = TBZ_COLDEF;
        return static_cast<int>(n);
    }
    long first = 0;
    while (is_blank(buf[first])) first++;
    if (buf[first] != 0 && buf[first] != '#') kind = TBZ_DATA;

    // Continuation: the next physical line replaces the final backslash.
    while (newline && n > 0 && buf[n - 1] == '\\') {
        long at = n - 1;
        long got = physical(fd, buf + at, maxch - at, newline);
        if (got == TBZ_EOF) {
            buf[at] = 0;
            n = at;
            break;
        }
        lineno++;
        if (kind == TBZ_COMMENT) {
            long k = at;
            while (is_blank(buf[k])) k++;
            if (buf[k] == '#') buf[k] = ' ';
        }
        n = at + length(buf + at);
    }
    if (kind == TBZ_COMMENT) return static_cast<int>(n);

    // The data ends at a '#' outside quotes. One quote state is open at a
    // time, closed only by its own quote; a backslash escapes what follows.
    XCHAR quote = 0;
    long i = 0;
    for (; buf[i] != 0; i++) {
        XCHAR c = buf[i];
        if (c == '\\') {
            if (buf[i + 1] != 0) i++;
            continue;
        }
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#') {
            break;
        }
    }
    if (quote != 0) tb_error(TERR_GENERAL, "tbzlin:  newline within string");
    buf[i] = 0;
    return static_cast<int>(i);
}
