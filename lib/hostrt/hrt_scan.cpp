/*
 * Turns 8- and 16-bit text into numbers, words, tokens and keyword indexes, without using the
 * locale. Each conversion is one template behind a pair of public overloads: it starts at the
 * caller's index, skips blanks and moves the index past what it took. Numbers in floating form go
 * through a single lexer, shared by the direct conversion, the tokenizer and the scan. The scan
 * keeps process-wide state: hrt_sscan stores a copy of the text, then the hrt_garg calls take
 * items from it in order. Once an item fails, the later ones fail too until the next hrt_sscan.
 */
#include "lib/hostrt/hrt_scan.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

#include "lib/hostrt/hrt_except.h"
#include "lib/hostrt/hrt_indef.h"

namespace {

// Characters as ints: 16-bit characters above 126 or below 0 are not ASCII.
template <class C>
int at(const C* s, size_t i)
{
    return static_cast<int>(s[i]);
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

bool is_alpha(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_blank(int c)
{
    return c == ' ' || c == '\t';
}

template <class C>
size_t count_digits(const C* s, size_t i)
{
    size_t n = 0;
    while (is_digit(at(s, i + n)))
        ++n;
    return n;
}

// Decimal digits to a double, exactly rounded, without the locale.
double digits_value(const std::string& text, bool* ok)
{
    double v = 0.0;
    // On a result outside the double range from_chars reports an error and leaves v at 0.0, for
    // overflow and underflow alike. The caller has to tell the two apart.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    *ok = r.ec == std::errc();
    return v;
}

// Reads the longest number that begins at s[i]. Returns the characters
// taken (0 for none) and the value in *out.
template <class C>
size_t lex_number(const C* s, size_t i, double* out, bool with_sign, bool with_indef)
{
    hrt_fpmask mask;  // huge or tiny values must not trap while converting
    size_t j = i;
    bool neg = false;
    if (with_sign && (at(s, j) == '+' || at(s, j) == '-')) {
        neg = at(s, j) == '-';
        ++j;
    }
    // The sign is accepted but has no effect here, so "-INDEF" gives the same null as "INDEF".
    // Capitals that follow are taken too, so "INDEFR" is consumed whole, while "INDEX" fails the
    // five-letter match and falls through to the digits.
    if (with_indef && at(s, j) == 'I') {
        static const char indef[] = "INDEF";
        size_t k = 0;
        while (k < 5 && at(s, j + k) == indef[k])
            ++k;
        if (k == 5) {
            j += 5;
            while (at(s, j) >= 'A' && at(s, j) <= 'Z')
                ++j;
            *out = HRT_INDEFD;
            return j - i;
        }
    }
    const size_t d1 = count_digits(s, j);

    // Sexagesimal: integer fields separated by colons, a fraction on the last.
    if (d1 > 0 && at(s, j + d1) == ':' && is_digit(at(s, j + d1 + 1))) {
        double fields[3] = {0.0, 0.0, 0.0};
        int nf = 0;
        size_t k = j;
        for (;;) {
            const size_t nd = count_digits(s, k);
            std::string t;
            for (size_t q = 0; q < nd; ++q)
                t.push_back(static_cast<char>(at(s, k + q)));
            k += nd;
            // A colon continues the number only when a digit follows and fewer than two fields are
            // stored, so fields never holds more than three. "1:2:3:4" stops before ":4", and
            // "12:" is read as plain 12 with the colon left.
            if (nf < 2 && at(s, k) == ':' && is_digit(at(s, k + 1))) {
                bool ok = false;
                fields[nf++] = digits_value(t, &ok);
                ++k;
                continue;
            }
            if (at(s, k) == '.') {
                t.push_back('.');
                ++k;
                const size_t nfrac = count_digits(s, k);
                for (size_t q = 0; q < nfrac; ++q)
                    t.push_back(static_cast<char>(at(s, k + q)));
                k += nfrac;
            }
            bool ok = false;
            fields[nf++] = digits_value(t, &ok);
            break;
        }
        // The sign applies to the whole sum and not to the first field, so "-0:30" gives -0.5.
        // "12:30:45" gives 12 + 30/60 + 45/3600 = 12.5125.
        double v = fields[0];
        if (nf >= 2)
            v += fields[1] / 60.0;
        if (nf == 3)
            v += fields[2] / 3600.0;
        *out = neg ? -v : v;
        return k - i;
    }

    std::string t;
    size_t k = j;
    for (size_t q = 0; q < d1; ++q)
        t.push_back(static_cast<char>(at(s, k + q)));
    k += d1;
    size_t d2 = 0;
    // The point is taken when there is a digit on either side, so "5." and ".5" are numbers, while
    // a lone "." leaves both counts at zero and is rejected below.
    if (at(s, k) == '.') {
        d2 = count_digits(s, k + 1);
        if (d1 + d2 > 0) {
            t.push_back('.');
            for (size_t q = 0; q < d2; ++q)
                t.push_back(static_cast<char>(at(s, k + 1 + q)));
            k += 1 + d2;
        }
    }
    if (d1 + d2 == 0)
        return 0;
    // Leading-digit position, to tell an overflow from an underflow.
    long e10 = 0;
    {
        // e10 is the power of ten for which the value reads 0.ddd times 10^e10 with a nonzero
        // first digit: "123" gives 3, "0.001" gives -2. The exponent is added to it later.
        size_t lead = 0;
        while (lead < d1 && at(s, j + lead) == '0')
            ++lead;
        if (lead < d1) {
            e10 = static_cast<long>(d1 - lead);
        } else {
            size_t z = 0;
            while (z < d2 && at(s, j + d1 + 1 + z) == '0')
                ++z;
            e10 = z < d2 ? -static_cast<long>(z) : -100000;  // all zeros: never overflows
        }
    }
    const int e = at(s, k);
    if (e == 'e' || e == 'E' || e == 'd' || e == 'D') {
        // The exponent is taken only if it has digits. In "12em" the number is 12 and "em" stays
        // unread, because k does not move until the digits are counted.
        size_t m = k + 1;
        bool eneg = false;
        if (at(s, m) == '+' || at(s, m) == '-') {
            eneg = at(s, m) == '-';
            ++m;
        }
        const size_t de = count_digits(s, m);
        if (de > 0) {
            // A 'd' or 'D' exponent is rewritten as 'e', the only letter of the four besides 'E'
            // that from_chars understands.
            t.push_back('e');
            if (eneg)
                t.push_back('-');
            long ev = 0;
            for (size_t q = 0; q < de; ++q) {
                t.push_back(static_cast<char>(at(s, m + q)));
                // ev stops growing once it reaches 100000000, so it stays below 10^9 and cannot
                // overflow a long however many exponent digits there are. The text itself still
                // gets all of them.
                if (ev < 100000000)
                    ev = ev * 10 + (at(s, m + q) - '0');
            }
            e10 += eneg ? -ev : ev;
            k = m + de;
        }
    }
    bool ok = false;
    double v = digits_value(t, &ok);
    if (!ok) {
        // "1e400" has e10 = 401 and is refused, while "1e-400" has e10 = -399 and becomes zero.
        if (e10 > 0)
            return 0;  // beyond the double range: not a number
        v = 0.0;
    }
    if (!std::isfinite(v))
        return 0;
    *out = neg ? -v : v;
    return k - i;
}

// The result counts the blanks skipped as well: "  3.5x" from index 0 returns 5 and leaves the
// index on the 'x'. When no number is found it returns 0, and both the index and *dval keep their
// values.
template <class C>
int ctod_any(const C* s, size_t* ip, double* dval)
{
    if (s == nullptr)
        return 0;
    size_t i = *ip;
    while (is_blank(at(s, i)))
        ++i;
    double v = 0.0;
    const size_t n = lex_number(s, i, &v, true, true);
    if (n == 0)
        return 0;
    *dval = v;
    const size_t taken = i + n - *ip;
    *ip = i + n;
    return static_cast<int>(taken);
}

template <class C>
int ctoi_any(const C* s, size_t* ip, int* ival)
{
    if (s == nullptr)
        return 0;
    size_t i = *ip;
    while (is_blank(at(s, i)))
        ++i;
    bool neg = false;
    if (at(s, i) == '+' || at(s, i) == '-') {
        neg = at(s, i) == '-';
        ++i;
    }
    const size_t nd = count_digits(s, i);
    if (nd == 0)
        return 0;
    long long v = 0;
    for (size_t q = 0; q < nd; ++q) {
        v = v * 10 + (at(s, i + q) - '0');
        // Testing after each digit keeps v far from the limit of long long. The bound is one above
        // the largest int so that "-2147483648" passes; the same digits without the minus are
        // refused after the sign is applied.
        if (v > 2147483648LL)
            return 0;
    }
    if (neg)
        v = -v;
    if (v > 2147483647LL)
        return 0;
    *ival = static_cast<int>(v);
    const size_t taken = i + nd - *ip;
    *ip = i + nd;
    return static_cast<int>(taken);
}

// Takes a quoted string or a run of characters up to a blank, newline or the end. At most maxch
// characters are stored and a terminator follows, so out needs room for maxch + 1. A longer word
// is cut in out but consumed whole, so the next call starts after it. The result counts blanks and
// quotes: an empty quoted word returns 2 and not 0, which tells it from the end of the text.
template <class C, class O>
int ctowrd_any(const C* s, size_t* ip, O* out, size_t maxch)
{
    size_t n = 0;
    auto put = [&](int c) {
        if (n < maxch)
            out[n++] = static_cast<O>(static_cast<signed char>(c));
    };
    if (s == nullptr) {
        out[0] = 0;
        return 0;
    }
    size_t i = *ip;
    while (is_blank(at(s, i)))
        ++i;
    const int c0 = at(s, i);
    if (c0 == 0 || c0 == '\n') {
        out[0] = 0;
        return 0;
    }
    if (c0 == '"' || c0 == '\'') {
        ++i;
        while (at(s, i) != 0 && at(s, i) != c0) {
            // The second test keeps i += 2 from stepping over the terminator: a backslash at the
            // very end is copied as an ordinary character.
            if (at(s, i) == '\\' && at(s, i + 1) != 0) {
                const int e = at(s, i + 1);
                if (e == c0)
                    put(c0);
                else if (e == 'n')
                    put('\n');
                else if (e == 't')
                    put('\t');
                else if (e == '\\')
                    put('\\');
                else {
                    // An unknown escape keeps its backslash, so "\q" stays two characters.
                    put('\\');
                    put(e);
                }
                i += 2;
                continue;
            }
            put(at(s, i));
            ++i;
        }
        if (at(s, i) == c0)
            ++i;
    } else {
        while (at(s, i) != 0 && !is_blank(at(s, i)) && at(s, i) != '\n') {
            put(at(s, i));
            ++i;
        }
    }
    out[n] = 0;
    const size_t taken = i - *ip;
    *ip = i;
    return static_cast<int>(taken);
}

bool is_punct(int c)
{
    // strchr also finds the terminator of its list, so without the first test a zero character
    // would count as punctuation.
    return c != 0 && std::strchr("(),:;[]{}", c) != nullptr;
}

bool is_word_char(int c)
{
    return is_alpha(c) || is_digit(c) || c == '$' || c == '.' || c == '_';
}

bool is_operator_char(int c)
{
    return c > 32 && c < 127 && !is_word_char(c) && !is_punct(c) && c != '"' && c != '\'' && c != '\\';
}

// Classifies by the first character after the blanks, and the order of the tests matters: digits
// and '.' are word characters too, so numbers are tried before words. Outside the end of the text
// each branch takes at least one character, so a loop calling this advances until HRT_TOK_EOS. As
// in ctowrd_any, out needs maxch + 1 elements and an overlong token is cut but consumed.
template <class C, class O>
int ctotok_any(const C* s, size_t* ip, O* out, size_t maxch)
{
    size_t n = 0;
    auto put = [&](int c) {
        if (n < maxch)
            out[n++] = static_cast<O>(static_cast<signed char>(c));
    };
    size_t i = *ip;
    int kind = HRT_TOK_EOS;
    while (is_blank(at(s, i)))
        ++i;
    const int c = at(s, i);
    if (c == 0) {
        kind = HRT_TOK_EOS;
    } else if (c == '\n') {
        put(c);
        ++i;
        kind = HRT_TOK_NEWLINE;
    } else if (is_digit(c) || (c == '.' && is_digit(at(s, i + 1)))) {
        double v = 0.0;
        // Signs and INDEF are switched off: "-5" gives an operator and then a number, and INDEF
        // comes out as a word.
        size_t k = lex_number(s, i, &v, false, false);
        // For "3e400" the lexer returns 0, so the token is just "3" and "e400" follows as a word.
        if (k == 0)
            k = count_digits(s, i) > 0 ? count_digits(s, i) : 1;  // too large: still a number token
        for (size_t q = 0; q < k; ++q)
            put(at(s, i + q));
        i += k;
        kind = HRT_TOK_NUMBER;
    } else if (is_word_char(c)) {
        while (is_word_char(at(s, i)))
            put(at(s, i++));
        kind = HRT_TOK_WORD;
    } else if (c == '"') {
        // The enclosing quotes are dropped and \" becomes a plain quote; other backslashes are
        // kept as they are.
        ++i;
        while (at(s, i) != 0 && at(s, i) != '"') {
            if (at(s, i) == '\\' && at(s, i + 1) == '"')
                ++i;
            put(at(s, i++));
        }
        if (at(s, i) == '"')
            ++i;
        kind = HRT_TOK_STRING;
    } else if (c == '\'') {
        // Unlike a string, a character constant keeps its quotes and its backslash. It holds one
        // character or one escaped pair, and the closing quote is taken only if it comes next.
        put(c);
        ++i;
        if (at(s, i) == '\\' && at(s, i + 1) != 0)
            put(at(s, i++));
        if (at(s, i) != 0)
            put(at(s, i++));
        if (at(s, i) == '\'')
            put(at(s, i++));
        kind = HRT_TOK_CHARCON;
    } else if (is_punct(c)) {
        put(c);
        ++i;
        kind = HRT_TOK_PUNCT;
    } else if (is_operator_char(c)) {
        // Operators are taken as the longest run, so "<=" is one token, and so is "=-" in "a=-b".
        while (is_operator_char(at(s, i)))
            put(at(s, i++));
        kind = HRT_TOK_OPERATOR;
    } else {
        put(c);
        ++i;
        kind = HRT_TOK_UNKNOWN;
    }
    out[n] = 0;
    *ip = i;
    return kind;
}

// Looks up a possibly abbreviated key in a dictionary whose first character is the separator. With
// "|red|green|blue", "gr" returns 2 and out receives the full "green". No match returns 0 and an
// ambiguous abbreviation returns -1, both with out left empty. Blanks after the key are not
// stripped and count as part of it.
template <class C, class O>
int strdic_any(const C* in, O* out, size_t maxch, const char* dict)
{
    if (out != nullptr)
        out[0] = 0;
    if (in == nullptr || dict == nullptr || dict[0] == 0)
        return 0;
    size_t i = 0;
    while (is_blank(at(in, i)))
        ++i;
    const C* key = in + i;
    size_t klen = 0;
    while (key[klen] != 0)
        ++klen;
    // An empty key would be a prefix of every entry, so it is turned away first.
    if (klen == 0)
        return 0;
    const char sep = dict[0];
    int index = 0;
    int found = 0;
    int matches = 0;
    const char* found_at = nullptr;
    size_t found_len = 0;
    for (const char* p = dict + 1; *p != 0;) {
        const char* e = std::strchr(p, sep);
        const size_t len = e != nullptr ? static_cast<size_t>(e - p) : std::strlen(p);
        ++index;
        bool prefix = klen <= len;
        for (size_t q = 0; prefix && q < klen; ++q)
            prefix = static_cast<int>(key[q]) == static_cast<int>(static_cast<signed char>(p[q]));
        if (prefix) {
            // An exact match ends the search and resets the count, so "red" finds the second entry
            // of "|redder|red" although it also abbreviates the first.
            if (klen == len) {
                found = index;
                found_at = p;
                found_len = len;
                matches = 1;
                break;
            }
            if (++matches == 1) {
                found = index;
                found_at = p;
                found_len = len;
            }
        }
        if (e == nullptr)
            break;
        p = e + 1;
    }
    if (matches == 0)
        return 0;
    if (matches > 1)
        return -1;
    size_t n = 0;
    for (; n < maxch && n < found_len; ++n)
        out[n] = static_cast<O>(static_cast<signed char>(found_at[n]));
    out[n] = 0;
    return found;
}

// The process's one scan state.
struct hrt_scanstate {
    std::string text;  // copy of the text being scanned, packed
    size_t ip;         // next character to read
    int nscan;         // items decoded so far
    bool failed;       // an item failed: the rest fail too
};
// Starts with empty text, so asking for an item before any hrt_sscan fails like reading past the
// end.
hrt_scanstate scan{};

bool next_number(double* v)
{
    if (scan.failed)
        return false;
    // Runs of separators count as one: "1,,2" holds two numbers. Newlines are skipped as well, so
    // numbers may continue on the next line.
    size_t i = scan.ip;
    while (at(scan.text.c_str(), i) == ' ' || at(scan.text.c_str(), i) == '\t' || at(scan.text.c_str(), i) == '\n' ||
           at(scan.text.c_str(), i) == ',')
        ++i;
    scan.ip = i;
    if (ctod_any(scan.text.c_str(), &scan.ip, v) == 0) {
        scan.failed = true;
        return false;
    }
    ++scan.nscan;
    return true;
}

}  // namespace

int hrt_ctoi(const char* s, size_t* ip, int* ival)
{
    return ctoi_any(s, ip, ival);
}

int hrt_ctoi(const hchar* s, size_t* ip, int* ival)
{
    return ctoi_any(s, ip, ival);
}

int hrt_ctod(const char* s, size_t* ip, double* dval)
{
    return ctod_any(s, ip, dval);
}

int hrt_ctod(const hchar* s, size_t* ip, double* dval)
{
    return ctod_any(s, ip, dval);
}

void hrt_sscan(const char* s)
{
    // A null text is scanned as an empty one. Position, count and failure flag are all reset here,
    // since they belong to the previous text.
    scan.text = s != nullptr ? s : "";
    scan.ip = 0;
    scan.nscan = 0;
    scan.failed = false;
}

void hrt_sscan(const hchar* s)
{
    scan.text = hrt_pack(s);
    scan.ip = 0;
    scan.nscan = 0;
    scan.failed = false;
}

namespace {

// The next number of the scan into *v: the type's null when it is INDEF or
// outside the type's range (tested before converting, so no trap can fire).
template <class T>
int garg_number(T* v, T indef, double limit)
{
    // A number that does not fit still counts as read: "1e10" into an int stores the null, returns
    // 1 and the scan goes on. Only text that is no number returns 0 and stops it. Fractions are
    // cut toward zero, so 2.7 gives 2.
    double d = 0.0;
    if (!next_number(&d)) {
        *v = indef;
        return 0;
    }
    if constexpr (std::is_same_v<T, double>)
        *v = d;
    else
        *v = (hrt_isindefd(d) || std::fabs(d) > limit) ? indef : static_cast<T>(d);
    return 1;
}

}  // namespace

// The limit is not used for double, whose INDEF is passed through as it is.
int hrt_gargd(double* v) { return garg_number<double>(v, HRT_INDEFD, 0.0); }

int hrt_gargr(float* v) { return garg_number<float>(v, HRT_INDEFR, static_cast<double>(FLT_MAX)); }

// The limit is compared with the absolute value, so -2147483648 also becomes the null.
int hrt_gargi(int* v) { return garg_number<int>(v, HRT_INDEFI, 2147483647.0); }

int hrt_gargs(short* v) { return garg_number<short>(v, HRT_INDEFS, 32767.0); }

int hrt_gargb(int* v)
{
    *v = 0;
    if (scan.failed)
        return 0;
    // Only the first letter decides, and the rest up to a blank or newline is consumed unchecked,
    // so "yes" and "Y" are equal. Commas are not skipped as they are before numbers.
    const char* s = scan.text.c_str();
    size_t i = scan.ip;
    while (s[i] == ' ' || s[i] == '\t')
        ++i;
    const char c = s[i];
    if (c != 'y' && c != 'Y' && c != 'n' && c != 'N') {
        scan.failed = true;
        return 0;
    }
    *v = (c == 'y' || c == 'Y') ? 1 : 0;
    while (s[i] != 0 && s[i] != ' ' && s[i] != '\t' && s[i] != '\n')
        ++i;
    scan.ip = i;
    ++scan.nscan;
    return 1;
}

namespace {

// The next word of the scan, 8- or 16-bit.
template <class C>
int garg_word(C* out, size_t maxch)
{
    // Set before the failure test, so the caller gets an empty word even when an earlier item had
    // already failed.
    out[0] = 0;
    if (scan.failed)
        return 0;
    if (ctowrd_any(scan.text.c_str(), &scan.ip, out, maxch) == 0) {
        scan.failed = true;
        return 0;
    }
    ++scan.nscan;
    return 1;
}

}  // namespace

int hrt_gargwrd(char* out, size_t maxch) { return garg_word(out, maxch); }

int hrt_gargwrd(hchar* out, size_t maxch) { return garg_word(out, maxch); }

int hrt_nscan()
{
    // Failed items are not counted: three integer reads from "3 4 x" leave 2 here.
    return scan.nscan;
}

int hrt_ctowrd(const char* s, size_t* ip, char* out, size_t maxch)
{
    return ctowrd_any(s, ip, out, maxch);
}

int hrt_ctowrd(const hchar* s, size_t* ip, hchar* out, size_t maxch)
{
    return ctowrd_any(s, ip, out, maxch);
}

int hrt_ctotok(const char* s, size_t* ip, char* out, size_t maxch)
{
    return ctotok_any(s, ip, out, maxch);
}

int hrt_ctotok(const hchar* s, size_t* ip, hchar* out, size_t maxch)
{
    return ctotok_any(s, ip, out, maxch);
}

int hrt_strdic(const char* in, char* out, size_t maxch, const char* dict)
{
    return strdic_any(in, out, maxch, dict);
}

int hrt_strdic(const hchar* in, hchar* out, size_t maxch, const char* dict)
{
    return strdic_any(in, out, maxch, dict);
}
