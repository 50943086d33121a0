// The standard streams: sequential transfers through fixed buffers, so that
// dropping what they hold is safe in a signal handler.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_internal.h"

namespace {

// One standard stream.
struct hrt_stream {
    int osfd;            // 0, 1 or 2
    bool input;          // read side
    bool through;        // output written at once (standard error)
    char buf[8192];      // buffered bytes
    size_t len;          // bytes in buf
    size_t pos;          // input: next byte to hand out
    bool eof;            // input: the end was met
    // Keeps the first failure only, until hrt_stream_put or hrt_stream_flush raises it and resets
    // this to 0.
    int werr;            // errno of a failed write; 0 none
};

hrt_stream s_in{0, true, false, {}, 0, 0, false, 0};
hrt_stream s_out{1, false, false, {}, 0, 0, false, 0};
hrt_stream s_err{2, false, true, {}, 0, 0, false, 0};

// Two descriptor numbers share the input stream and two share the output stream, so either number
// sees the same buffer and position. Any other number gives null.
hrt_stream* stream_of(int fd)
{
    switch (fd) {
    case HRT_CLIN:
    case HRT_STDIN: return &s_in;
    case HRT_CLOUT:
    case HRT_STDOUT: return &s_out;
    case HRT_STDERR: return &s_err;
    default: return nullptr;
    }
}

int stream_write(hrt_stream& s, const char* p, size_t n);

// Loops because write may take only part of the buffer. On a failure the unwritten rest is
// dropped, and the errno stays in werr, so a later flush returns it even with nothing left to
// write.
int stream_flush(hrt_stream& s)
{
    size_t done = 0;
    while (done < s.len) {
        const ssize_t w = ::write(s.osfd, s.buf + done, s.len - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A write that returns 0 sets no errno; EIO stands in so that werr is not left at 0.
            if (s.werr == 0)
                s.werr = w < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(w);
    }
    s.len = 0;
    return s.werr;
}

// Returns 0 or the kept errno. A full buffer is flushed only when more bytes arrive: 10000 bytes
// put into an empty buffer copy 8192, flush them and leave 1808 waiting.
int stream_write(hrt_stream& s, const char* p, size_t n)
{
    if (s.through) {
        s.len = 0;
        while (n > 0) {
            const ssize_t w = ::write(s.osfd, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                if (s.werr == 0)
                    s.werr = w < 0 ? errno : EIO;
                return s.werr;
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
        return 0;
    }
    while (n > 0) {
        if (s.len == sizeof s.buf && stream_flush(s) != 0)
            return s.werr;
        const size_t k = std::min(n, sizeof s.buf - s.len);
        std::memcpy(s.buf + s.len, p, k);
        s.len += k;
        p += k;
        n -= k;
    }
    return 0;
}

[[noreturn]] void raise_stream_write(const hrt_stream& s)
{
    hrt_errorf(HRT_ERR_WRITE, "write error on %s: %s", s.osfd == 1 ? "STDOUT" : "STDERR", std::strerror(s.werr));
}

// Fills an input stream's buffer; false at the end.
bool stream_fill(hrt_stream& s)
{
    if (s.pos < s.len)
        return true;
    if (s.eof)
        return false;
    s.pos = s.len = 0;
    for (;;) {
        const ssize_t r = ::read(s.osfd, s.buf, sizeof s.buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            hrt_errorf(HRT_ERR_READ, "read error on STDIN: %s", std::strerror(errno));
        if (r == 0) {
            s.eof = true;
            return false;
        }
        s.len = static_cast<size_t>(r);
        return true;
    }
}

// buf needs room for maxch + 1 elements, since the terminator follows up to maxch characters. A
// longer line comes in pieces, a last line without a newline comes as it is, and HRT_EOF is
// returned only when nothing was read.
template <class C>
long getline_stream(hrt_stream& s, C* buf, long maxch)
{
    long n = 0;
    while (n < maxch) {
        if (!stream_fill(s))
            break;
        const char c = s.buf[s.pos++];
        // Going through signed char extends the sign: byte 233 becomes -23 in 16-bit text,
        // whatever the signedness of plain char.
        buf[n++] = static_cast<C>(static_cast<signed char>(c));
        if (c == '\n')
            break;
    }
    buf[n] = 0;
    return (n == 0 && maxch > 0) ? HRT_EOF : n;
}

hrt_stream& input_stream(int fd)
{
    hrt_stream* s = stream_of(fd);
    if (s == nullptr || !s->input)
        hrt_errorf(HRT_ERR_MODE, "stream %d is not open for reading", fd);
    return *s;
}

}  // namespace

bool hrt_is_stream(int fd)
{
    return stream_of(fd) != nullptr;
}

bool hrt_stream_input(int fd)
{
    const hrt_stream* s = stream_of(fd);
    return s != nullptr && s->input;
}

// Refills until want bytes are copied, so a short count means the end of the input was met.
long long hrt_stream_read(int fd, unsigned char* p, long long want)
{
    hrt_stream& s = input_stream(fd);
    long long got = 0;
    while (got < want && stream_fill(s)) {
        const size_t k = std::min<size_t>(s.len - s.pos, static_cast<size_t>(want - got));
        std::memcpy(p + got, s.buf + s.pos, k);
        s.pos += k;
        got += static_cast<long long>(k);
    }
    return got;
}

void hrt_stream_put(int fd, const char* p, size_t n)
{
    hrt_stream* s = stream_of(fd);
    if (s == nullptr || s->input)
        hrt_errorf(HRT_ERR_MODE, "stream %d is not open for writing", fd);
    hrt_file_atexit();
    if (stream_write(*s, p, n) != 0) {
        s->werr = 0;
        raise_stream_write(*s);
    }
}

void hrt_stream_flush(int fd)
{
    hrt_stream* s = stream_of(fd);
    if (s != nullptr && !s->input && stream_flush(*s) != 0) {
        // Copied before werr is cleared, because the message needs the errno and the raise does
        // not return.
        const hrt_stream failed = *s;
        s->werr = 0;
        raise_stream_write(failed);
    }
}

long hrt_stream_getline(int fd, char* buf, long maxch)
{
    return getline_stream(input_stream(fd), buf, maxch);
}

long hrt_stream_getline(int fd, hchar* buf, long maxch)
{
    return getline_stream(input_stream(fd), buf, maxch);
}

int hrt_stream_fstati(int fd, int param)
{
    const hrt_stream* s = stream_of(fd);
    if (s == nullptr)
        return 0;
    switch (param) {
    case HRT_F_BUFSIZE: return static_cast<int>(sizeof s->buf / 2);
    case HRT_F_MODE: return s->input ? HRT_READ_ONLY : HRT_APPEND;
    case HRT_F_TYPE: return HRT_TEXT_FILE;
    default: return 0;
    }
}

// Forgets unwritten output or input read ahead; eof and werr stay as they were.
void hrt_stream_cancel(int fd)
{
    if (hrt_stream* s = stream_of(fd)) {
        s->len = 0;
        s->pos = 0;
    }
}

// Leaves an error in werr instead of raising it. Standard error is not flushed because it holds
// nothing back.
void hrt_streams_flush_quiet()
{
    stream_flush(s_out);
}
