/*
 * Turns format strings and tagged arguments into text without calling the C library's printf. A
 * format is walked once: plain characters are copied, each valid conversion is parsed into a
 * descriptor, and that descriptor is applied to the next argument in the list. The result grows in
 * a std::string, which is then returned, cut into a caller's buffer or written to a file. Narrow
 * and 16-bit formats share the same templates, so both follow one set of rules. No state is kept
 * between calls.
 */
#include "lib/hostrt/hrt_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "lib/hostrt/hrt_except.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_indef.h"

namespace {

// The letters parse accepts. A new one also needs a case in hrt_fmtone, whose default branch
// prints nothing.
constexpr char kCodes[] = "dxofegHhMmbsc";

bool is_real_kind(int kind)
{
    return kind == HRT_ARG_REAL || kind == HRT_ARG_DOUBLE;
}

bool is_string_kind(int kind)
{
    return kind == HRT_ARG_STR || kind == HRT_ARG_HSTR;
}

// True when the argument is its type's null (or a NaN).
bool is_null(const hrt_parg& a)
{
    // An int kind holding -2147483647 is null, but the same number passed as long or Boolean is an
    // ordinary value, because those kinds fall to the default. For the real kind, i holds the
    // float's bit pattern, not a number, so the comparison is exact.
    switch (a.kind) {
    case HRT_ARG_SHORT: return a.i == HRT_INDEFS;
    case HRT_ARG_INT: return a.i == HRT_INDEFI;
    case HRT_ARG_REAL:
        return a.i == static_cast<long long>(std::bit_cast<std::uint32_t>(HRT_INDEFR)) || hrt_isnand(a.d);
    case HRT_ARG_DOUBLE: return hrt_isindefd(a.d) || hrt_isnand(a.d);
    default: return false;
    }
}

std::string string_of(const hrt_parg& a)
{
    // A null 8-bit pointer prints as an empty string, still padded to the field width.
    if (a.kind == HRT_ARG_STR)
        return a.s != nullptr ? a.s : "";
    return hrt_pack(a.hs);
}

// Nearest integer, halves away from zero; the value is finite and not null.
double nint(double v)
{
    return std::round(v);
}

std::string digits_of(unsigned long long u, int base)
{
    // A 64-bit value takes at most 22 octal digits, so the buffer cannot run out for the bases
    // used here. to_chars writes no terminator; r.ptr marks the end of the text.
    char buf[72];
    const auto r = std::to_chars(buf, buf + sizeof buf, u, base);
    return std::string(buf, r.ptr);
}

// The decimal text of a finite value with no fraction, any magnitude.
std::string integral_text(double v)
{
    // The largest finite double has 309 digits before the point, which fits.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, 0);
    return std::string(buf, r.ptr);
}

std::string float_text(double v, char code, int prec)
{
    // Magnitude only; the sign is added by the caller.
    v = std::fabs(v);
    if (std::isinf(v))
        return "inf";
    // Sized for the longest fixed text parse allows: 309 digits, a point and 1023 decimals make
    // 1333 characters. Raising HRT_FMT_MAXWIDTH means enlarging this buffer too.
    char buf[1400];
    std::to_chars_result r{};
    const int p = prec < 0 ? 6 : prec;
    if (code == 'f')
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, p);
    else if (code == 'e')
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, p);
    else
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, p == 0 ? 1 : p);
    if (r.ec != std::errc())
        return "inf";
    return std::string(buf, r.ptr);
}

// Sexagesimal text of a magnitude: fields h:mm:ss.s (three) or m:ss.s (two);
// the last field carries prec decimals and rounding carries into the others.
std::string sexagesimal_text(double v, bool three, int prec)
{
    v = std::fabs(v);
    const int p = prec < 0 ? 0 : (prec > 12 ? 12 : prec);
    double scale = 1.0;
    for (int i = 0; i < p; ++i)
        scale *= 10.0;
    // The whole value is rounded once, in units of the last decimal, before it is split, so no
    // field can show 60. With three fields and no decimals, 1.99999 gives 7199.964, rounds to 7200
    // and prints 2:00:00, not 1:59:60.
    const double total = std::round(v * (three ? 3600.0 : 60.0) * scale);
    // The limit lies just below 2^53, up to which a double holds every integer exactly. More
    // decimals lower the largest value that fits: with three fields and 12 decimals, 2.5 already
    // takes the general form. The negated test also sends an infinity there, before the integer
    // cast.
    if (!(total < 9.0e15))
        return float_text(v, 'g', 7);  // too large for exact fields
    // For 2.5051 with two fields and two decimals, t is 15031 and unit is 100, so frac is 31 and
    // secs is 150, giving 2:30.31.
    const auto t = static_cast<unsigned long long>(total);
    const auto unit = static_cast<unsigned long long>(scale);
    const unsigned long long frac = t % unit;
    const unsigned long long secs = t / unit;
    std::string out;
    if (three) {
        out = std::to_string(secs / 3600);
        const unsigned long long mm = secs / 60 % 60;
        out += mm < 10 ? ":0" : ":";
        out += std::to_string(mm);
    } else {
        out = std::to_string(secs / 60);
    }
    const unsigned long long ss = secs % 60;
    out += ss < 10 ? ":0" : ":";
    out += std::to_string(ss);
    if (p > 0) {
        std::string f = std::to_string(frac);
        out += '.';
        // frac is below 10^p, so its text has at most p digits and the subtraction cannot wrap.
        // With p = 3, a frac of 7 becomes 007.
        out.append(static_cast<size_t>(p) - f.size(), '0');
        out += f;
    }
    return out;
}

// Appends one field; text longer than the width is never cut. Left justification wins over zero
// padding, and zeros go between sign and digits: "-" and "42" in width 6 give -00042. Callers pass
// numeric as false for words such as INDEF, inf or yes, which take blanks even under the '0' flag.
void pad_out(std::string& out, const hrt_fmtdesc& fs, const std::string& sign, const std::string& body,
             bool numeric)
{
    const size_t len = sign.size() + body.size();
    const size_t width = fs.width > 0 ? static_cast<size_t>(fs.width) : 0;
    if (len >= width) {
        out += sign;
        out += body;
    } else if (fs.left) {
        out += sign;
        out += body;
        out.append(width - len, ' ');
    } else if (fs.zero && numeric) {
        out += sign;
        out.append(width - len, '0');
        out += body;
    } else {
        out.append(width - len, ' ');
        out += sign;
        out += body;
    }
}

// A minus comes first, then '+' takes precedence over the blank flag when both are given.
std::string sign_of(bool negative, const hrt_fmtdesc& fs)
{
    if (negative)
        return "-";
    if (fs.plus)
        return "+";
    if (fs.space)
        return " ";
    return "";
}

// Reads flags, width, precision and code in that order. "%-08.2f" sets left and zero, width 8 and
// prec 2, and returns 7. On failure the caller's descriptor is left untouched.
template <class C>
size_t parse(const C* fmt, hrt_fmtdesc* fs)
{
    if (fmt == nullptr || fmt[0] != '%')
        return 0;
    hrt_fmtdesc s{};
    s.prec = -1;
    size_t i = 1;
    for (;; ++i) {
        if (fmt[i] == '-')
            s.left = true;
        else if (fmt[i] == '0')
            s.zero = true;
        else if (fmt[i] == '+')
            s.plus = true;
        else if (fmt[i] == ' ')
            s.space = true;
        else
            break;
    }
    for (; fmt[i] >= '0' && fmt[i] <= '9'; ++i) {
        s.width = s.width * 10 + (fmt[i] - '0');
        // Checked after each digit, so a long run of digits is refused before the int can
        // overflow.
        if (s.width > HRT_FMT_MAXWIDTH)
            return 0;
    }
    if (fmt[i] == '.') {
        // A point with no digits after it means precision 0, which differs from the -1 of no point
        // at all.
        s.prec = 0;
        for (++i; fmt[i] >= '0' && fmt[i] <= '9'; ++i) {
            s.prec = s.prec * 10 + (fmt[i] - '0');
            if (s.prec > HRT_FMT_MAXWIDTH)
                return 0;
        }
    }
    const C c = fmt[i];
    // The zero test must come before strchr, which would otherwise match the terminator of kCodes
    // and accept a format that ends early. The range test keeps a 16-bit character from being
    // narrowed into a valid letter.
    if (c <= 0 || c > 126 || std::strchr(kCodes, static_cast<char>(c)) == nullptr)
        return 0;
    s.code = static_cast<char>(c);
    if (fs != nullptr)
        *fs = s;
    return i + 1;
}

template <class C>
std::string run(const C* fmt, std::initializer_list<hrt_parg> args)
{
    std::string out;
    if (fmt == nullptr)
        return out;
    // Arguments are taken strictly in order, one for each valid conversion; any left over are
    // ignored.
    const hrt_parg* next = args.begin();
    for (size_t i = 0; fmt[i] != 0;) {
        if (fmt[i] != '%') {
            out.push_back(static_cast<char>(fmt[i] & 0xFF));
            ++i;
            continue;
        }
        if (fmt[i + 1] == '%') {
            out.push_back('%');
            i += 2;
            continue;
        }
        hrt_fmtdesc fs{};
        const size_t n = parse(fmt + i, &fs);
        if (n == 0) {
            // Only the percent sign is copied here. The characters after it go through the loop
            // again as ordinary text, and a '%' at the very end of the format also lands here.
            out.push_back('%');
            ++i;
            continue;
        }
        if (next != args.end())
            hrt_fmtone(out, fs, *next++);
        i += n;
    }
    return out;
}

template <class C>
bool check(const C* fmt)
{
    if (fmt == nullptr)
        return false;
    int conversions = 0;
    for (size_t i = 0; fmt[i] != 0; ++i) {
        if (fmt[i] != '%')
            continue;
        if (fmt[i + 1] == '%') {
            ++i;
            continue;
        }
        const size_t n = parse(fmt + i, nullptr);
        if (n == 0)
            return false;
        ++conversions;
        // One less than the length, since the loop's own increment steps over the last character.
        i += n - 1;
    }
    return conversions == 1;
}

// The buffer needs room for maxch + 1 elements, because the terminator is written after the cut
// and is not counted in the result. Going through signed char sign-extends bytes from 0x80 up when
// the output is 16-bit; run masks such characters back to their low byte when they appear in a
// format.
template <class O>
size_t store(O* out, size_t maxch, const std::string& s)
{
    const size_t n = s.size() < maxch ? s.size() : maxch;
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<O>(static_cast<signed char>(s[i]));
    out[n] = 0;
    return n;
}

}  // namespace

hrt_parg hrt_pargb(int v)
{
    return hrt_parg{HRT_ARG_BOOL, v, 0.0, nullptr, nullptr};
}

hrt_parg hrt_pargs(short v)
{
    return hrt_parg{HRT_ARG_SHORT, v, 0.0, nullptr, nullptr};
}

hrt_parg hrt_pargi(int v)
{
    return hrt_parg{HRT_ARG_INT, v, 0.0, nullptr, nullptr};
}

hrt_parg hrt_pargl(long long v)
{
    return hrt_parg{HRT_ARG_LONG, v, 0.0, nullptr, nullptr};
}

hrt_parg hrt_pargr(float v)
{
    // The bits are kept too: the null test must not convert the value. A
    // signaling NaN (a damaged file holds any bits) traps when converted with
    // the traps on; its quiet twin converts silently and prints the same.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    const float quiet = hrt_isnanr(v) ? std::bit_cast<float>(bits | 0x00400000u) : v;
    // The bits are widened from unsigned, so i is never negative and matches the equally widened
    // null pattern in is_null. Formatting takes the value from d.
    return hrt_parg{HRT_ARG_REAL, static_cast<long long>(bits), static_cast<double>(quiet), nullptr, nullptr};
}

hrt_parg hrt_pargd(double v)
{
    return hrt_parg{HRT_ARG_DOUBLE, 0, v, nullptr, nullptr};
}

// Only the pointer is kept, so the string must outlive the formatting call.
hrt_parg hrt_pargstr(const char* v)
{
    return hrt_parg{HRT_ARG_STR, 0, 0.0, v, nullptr};
}

hrt_parg hrt_pargstr(const hchar* v)
{
    return hrt_parg{HRT_ARG_HSTR, 0, 0.0, nullptr, v};
}

hrt_parg hrt_pargc(int v)
{
    return hrt_parg{HRT_ARG_CHAR, v, 0.0, nullptr, nullptr};
}

size_t hrt_fmtparse(const char* fmt, hrt_fmtdesc* fs)
{
    return parse(fmt, fs);
}

size_t hrt_fmtparse(const hchar* fmt, hrt_fmtdesc* fs)
{
    return parse(fmt, fs);
}

bool hrt_fmtcheck(const char* fmt)
{
    return check(fmt);
}

bool hrt_fmtcheck(const hchar* fmt)
{
    return check(fmt);
}

// The order of the tests matters: a null prints as INDEF under any code, then strings are handled,
// and only numbers reach the switch. The conversions below therefore never see a NaN.
void hrt_fmtone(std::string& out, const hrt_fmtdesc& fs, const hrt_parg& arg)
{
    // Values from data files may be NaN or huge: no trap may fire here.
    hrt_fpmask mask;
    if (is_null(arg)) {
        hrt_fmtdesc s = fs;
        s.zero = false;
        pad_out(out, s, "", "INDEF", false);
        return;
    }
    if (is_string_kind(arg.kind)) {
        std::string s = string_of(arg);
        // For a string, 'c' keeps the first character, or none if it is empty. Codes other than
        // 'c' and 's' print the whole string, and their precision is ignored.
        if (fs.code == 'c')
            s = s.substr(0, 1);
        else if (fs.prec >= 0 && (fs.code == 's') && s.size() > static_cast<size_t>(fs.prec))
            s.resize(static_cast<size_t>(fs.prec));
        pad_out(out, fs, "", s, false);
        return;
    }
    const bool real = is_real_kind(arg.kind);
    const double d = real ? arg.d : static_cast<double>(arg.i);
    switch (fs.code) {
    case 'b': {
        const bool truth = real ? d != 0.0 : arg.i != 0;
        pad_out(out, fs, "", truth ? "yes" : "no", false);
        return;
    }
    case 'c': {
        // The low byte of the nearest integer; fmod keeps a huge real from
        // overflowing the integer it passes through.
        const long long c = !real ? arg.i : std::isfinite(d) ? static_cast<long long>(std::fmod(nint(d), 256.0)) : 0;
        pad_out(out, fs, "", std::string(1, static_cast<char>(c)), false);
        return;
    }
    case 's': {
        std::string s;
        // The precision is not used for numbers here: the real kind gets 7 significant digits and
        // double gets 15.
        if (real)
            s = float_text(d, 'g', arg.kind == HRT_ARG_REAL ? 7 : 15);
        else
            s = std::to_string(arg.i < 0 ? -arg.i : arg.i);
        const bool neg = real ? std::signbit(d) : arg.i < 0;
        pad_out(out, fs, neg ? "-" : "", s, false);
        return;
    }
    case 'd':
    case 'x':
    case 'o': {
        bool neg;
        std::string body;
        if (real) {
            if (std::isinf(d)) {
                pad_out(out, fs, sign_of(d < 0, fs), "inf", false);
                return;
            }
            const double r = nint(d);
            // Taken after rounding, so -0.4 prints as 0 without a minus.
            neg = r < 0;
            if (std::fabs(r) < 9.0e18) {
                const auto u = static_cast<unsigned long long>(std::fabs(r));
                body = fs.code == 'd' ? digits_of(u, 10) : digits_of(u, fs.code == 'x' ? 16 : 8);
            } else {
                body = integral_text(r);
            }
        } else {
            neg = arg.i < 0;
            // Negating in unsigned arithmetic also covers the most negative long long, which has
            // no positive counterpart. Hexadecimal and octal show sign and magnitude: -255 under
            // 'x' is -ff.
            const unsigned long long u =
                neg ? 0ull - static_cast<unsigned long long>(arg.i) : static_cast<unsigned long long>(arg.i);
            body = digits_of(u, fs.code == 'd' ? 10 : (fs.code == 'x' ? 16 : 8));
        }
        // Precision is the least number of digits, and giving one turns off zero padding to the
        // width: 42 under "%08.5d" becomes 00042 after three blanks.
        if (fs.prec > 0 && body.size() < static_cast<size_t>(fs.prec))
            body.insert(0, static_cast<size_t>(fs.prec) - body.size(), '0');
        hrt_fmtdesc s = fs;
        if (fs.prec >= 0)
            s.zero = false;
        pad_out(out, s, sign_of(neg, fs), body, true);
        return;
    }
    case 'f':
    case 'e':
    case 'g': {
        // A negative zero keeps its sign: the text must read back as the
        // value it was made of.
        const bool neg = std::signbit(d);
        pad_out(out, fs, sign_of(neg, fs), float_text(d, fs.code, fs.prec), !std::isinf(d));
        return;
    }
    case 'h':
    case 'H':
    case 'm':
    case 'M': {
        const double v = (fs.code == 'H' || fs.code == 'M') ? d / 15.0 : d;
        if (std::isinf(v)) {
            pad_out(out, fs, sign_of(v < 0, fs), "inf", false);
            return;
        }
        const bool three = fs.code == 'h' || fs.code == 'H';
        std::string body = sexagesimal_text(v, three, fs.prec);
        // A value that rounds to zero prints without a sign.
        bool zero = true;
        for (char c : body)
            if (c >= '1' && c <= '9')
                zero = false;
        pad_out(out, fs, sign_of(v < 0 && !zero, fs), body, true);
        return;
    }
    default:
        return;
    }
}

size_t hrt_sprintf(char* out, size_t maxch, const char* fmt, std::initializer_list<hrt_parg> args)
{
    return store(out, maxch, run(fmt, args));
}

size_t hrt_sprintf(char* out, size_t maxch, const hchar* fmt, std::initializer_list<hrt_parg> args)
{
    return store(out, maxch, run(fmt, args));
}

size_t hrt_sprintf(hchar* out, size_t maxch, const char* fmt, std::initializer_list<hrt_parg> args)
{
    return store(out, maxch, run(fmt, args));
}

size_t hrt_sprintf(hchar* out, size_t maxch, const hchar* fmt, std::initializer_list<hrt_parg> args)
{
    return store(out, maxch, run(fmt, args));
}

std::string hrt_format(const char* fmt, std::initializer_list<hrt_parg> args)
{
    return run(fmt, args);
}

std::string hrt_format(const hchar* fmt, std::initializer_list<hrt_parg> args)
{
    return run(fmt, args);
}

// The text is built in full before anything is handed to the file layer.
void hrt_fprintf(int fd, const char* fmt, std::initializer_list<hrt_parg> args)
{
    hrt_putstr(fd, run(fmt, args).c_str());
}
