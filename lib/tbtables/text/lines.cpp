// The logical lines of a text table: physical lines joined by continuation,
// told apart by kind, and data lines cut at their comment.
#include <algorithm>
#include <vector>

#include "lib/hostrt/hrt_file.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/text/text.h"

namespace {

constexpr long CHUNK_CHARS = 4096;  // one read of a physical line

bool is_blank(XCHAR c) { return c == ' ' || c == '\t'; }

[[noreturn]] void too_long() { tb_error(TERR_GENERAL, "Unknown table type, or line too long for text file."); }

// Appends one physical line to buf from `at` on, without its line end: a
// newline, or a carriage return and a newline as files written elsewhere
// end their lines (CRs alone at the end of the file). buf stays
// 0-terminated. Returns the characters appended
// or TBZ_EOF; `newline` tells whether a line end ended it. A line longer
// than `limit` characters in all is refused, whatever its kind: its rest
// would otherwise be read as a line of its own.
long physical(int fd, std::vector<XCHAR>& buf, size_t at, size_t limit, bool& newline) {
    newline = false;
    size_t n = at;
    bool any = false;
    for (;;) {
        if (n > limit) too_long();
        size_t room = std::min<size_t>(CHUNK_CHARS, limit + 1 - n);
        if (buf.size() < n + room + 1) buf.resize(n + room + 1);
        long got = hrt_getline(fd, buf.data() + n, static_cast<long>(room));
        if (got == HRT_EOF) break;
        any = true;
        n += static_cast<size_t>(got);
        if (got > 0 && buf[n - 1] == '\n') {
            newline = true;
            n--;
            break;
        }
    }
    // CRs before the newline, or before the end of a last line without
    // one, belong to the line end.
    while (n > at && buf[n - 1] == '\r') n--;
    if (n > limit) too_long();
    if (buf.size() < n + 1) buf.resize(n + 1);
    buf[n] = 0;
    return any ? static_cast<long>(n - at) : TBZ_EOF;
}

bool starts2(const XCHAR* s, char a, char b) { return s[0] == '#' && (s[1] == a || s[1] == b) && s[2] == ' '; }

// Characters up to the first 0, so that a stray 0 byte ends the line; CRs
// just before it then belong to the line end, as before a newline.
long length(XCHAR* s) {
    long n = 0;
    while (s[n] != 0) n++;
    while (n > 0 && s[n - 1] == '\r') s[--n] = 0;
    return n;
}

}  // namespace

int tbzlin(int fd, std::vector<XCHAR>& line, size_t maxch, int& lineno, int& kind) {
    kind = TBZ_COMMENT;
    bool newline;
    long n = physical(fd, line, 0, maxch, newline);
    if (n == TBZ_EOF) return TBZ_EOF;
    lineno++;
    n = length(line.data());
    if (starts2(line.data(), 'k', 'K')) {
        kind = TBZ_KEYWORD;
        return static_cast<int>(n);
    }
    if (starts2(line.data(), 'c', 'C') && n >= 4) {
        kind = TBZ_COLDEF;
        return static_cast<int>(n);
    }
    long first = 0;
    while (is_blank(line[static_cast<size_t>(first)])) first++;
    if (line[static_cast<size_t>(first)] != 0 && line[static_cast<size_t>(first)] != '#') kind = TBZ_DATA;

    // Continuation: the next physical line replaces the final backslash.
    while (newline && n > 0 && line[static_cast<size_t>(n - 1)] == '\\') {
        size_t at = static_cast<size_t>(n - 1);
        line[at] = 0;
        long got = physical(fd, line, at, maxch, newline);
        if (got == TBZ_EOF) {
            line[at] = 0;
            n = static_cast<long>(at);
            break;
        }
        lineno++;
        if (kind == TBZ_COMMENT) {
            size_t k = at;
            while (is_blank(line[k])) k++;
            if (line[k] == '#') line[k] = ' ';
        }
        n = static_cast<long>(at) + length(line.data() + at);
    }
    if (kind == TBZ_COMMENT) return static_cast<int>(n);

    // The data ends at a '#' outside quotes. One quote state is open at a
    // time, closed only by its own quote; a backslash escapes what follows.
    XCHAR* buf = line.data();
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

int tbzlin(int fd, XCHAR* buf, int maxch, int& lineno, int& kind) {
    std::vector<XCHAR> line;
    int n = tbzlin(fd, line, static_cast<size_t>(std::max(maxch, 0)), lineno, kind);
    if (n != TBZ_EOF) tbstrcpy(buf, line.data(), n);
    return n;
}
