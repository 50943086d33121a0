// FITS tables: header parameters are the keyword cards of the table's HDU.
//
// A card is 80 characters: the keyword in columns 1-8, "= " in columns 9-10
// when it has a value, the value, then " / " and a comment. HISTORY,
// COMMENT and the blank keyword carry text from column 9 or later and no
// value. In the fixed format a string begins with a quote in column 11, and
// a logical (T or F) or a number ends in column 30. A string's quotes inside
// it are doubled, and its closing quote must lie within the card, so a
// string holds at most 68 characters. A number is an optional sign, digits
// with an optional point and an optional exponent written E or D.
//
// Most cards are written by CFITSIO from typed values; the cards of the
// generic parameter routines (tbfanp, tbfpnp) are built here, and they keep
// to the rules above: a value that is not a number is refused under a
// numeric type, and exponents are upper case.
//
// A longer string value is written with the long-string convention: the
// first card's string ends with '&' and CONTINUE cards carry the rest; the
// header then holds LONGSTRN, which tells readers the convention is used.
// Such values are read whole.
//
// A keyword longer than 8 characters is refused, never cut (two keywords
// would become one card), and so are the keywords that say what the HDU is
// and where its columns lie: a header put that changed them would make the
// data unreadable. Column keywords are changed by the column calls.
// CONTINUE and HIERARCH name no keyword of their own (the rest of a long
// string, a longer name), and a name with a character no keyword may hold
// would make CFITSIO write a HIERARCH card or an invalid one; all are
// refused. A name is taken without the blanks and tabs around it, as
// CFITSIO writes it, before any of these checks.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_except.h"
#include "lib/hostrt/hrt_format.h"
#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/tbconv.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/fits/calls.h"
#include "lib/tbtables/fits/fits.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"

namespace {

constexpr size_t KEYLEN = 8;           // characters of a keyword
constexpr size_t NUMBER_FIELD = 20;    // columns 11-30 of a fixed-format value
constexpr int PARAM_CHARS = 80;        // value and comment handed back to the core
// A header parameter named twice is its first card, as in the other formats.
// Column keywords are not looked up this way: CFITSIO takes a column's
// description from the last of its cards.
constexpr int FIRST_CARD = 1;

bool is_commentary(const std::string& kw) { return kw.empty() || kw == "HISTORY" || kw == "COMMENT"; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string unquoted(const std::string& value);

// When card parnum holds a string that continues on CONTINUE cards (it ends
// with '&'), its whole value.
bool long_string(int unit, int parnum, const std::string& kw, const std::string& raw, std::string& whole) {
    std::string first = unquoted(raw), comment;
    if (first.empty() || first.back() != '&') return false;
    int status = 0;
    fsgkls(unit, kw, whole, comment, status, parnum);
    if (status == 0) return true;
    ftcmsg();
    return false;
}

// Whether card parnum (read as `card`, a keyword's card or a CONTINUE card)
// holds a string that goes on in a CONTINUE card after it.
bool continued_at(int unit, int parnum, const std::string& card, int ncards) {
    std::string value, comment, next;
    int status = 0;
    if (card.compare(0, 8, "CONTINUE") == 0) {
        // CFITSIO reads no value from a CONTINUE card: its string follows
        // the name.
        const size_t at = card.find_first_not_of(' ', 8);
        if (at != std::string::npos) value = card.substr(at);
    } else {
        fspsvc(card, value, comment, status);
    }
    if (status == 0 && parnum < ncards) fsgrec(unit, parnum + 1, next, status);
    if (status != 0) {
        ftcmsg();
        return false;
    }
    std::string text = !value.empty() && value[0] == '\'' ? unquoted(value) : std::string();
    return !text.empty() && text.back() == '&' && next.compare(0, 8, "CONTINUE") == 0;
}

// XTENSION, BITPIX, NAXIS and NAXISn, PCOUNT, GCOUNT, TFIELDS, THEAP, the
// numbered TFORM, TBCOL, TTYPE, TDIM, TZERO, TSCAL and TNULL keywords, END,
// and the primary HDU's SIMPLE and EXTEND.
bool structural(const std::string& k) {
    static const char* const exact[] = {"XTENSION", "BITPIX", "PCOUNT", "GCOUNT", "TFIELDS",
                                        "THEAP",    "END",    "SIMPLE", "EXTEND"};
    for (const char* e : exact)
        if (k == e) return true;
    auto numbered = [&](const char* root, bool bare) {
        size_t n = std::strlen(root);
        if (k.size() < n || k.compare(0, n, root) != 0) return false;
        if (k.size() == n) return bare;
        for (size_t i = n; i < k.size(); i++)
            if (!is_digit(k[i])) return false;
        return true;
    };
    if (numbered("NAXIS", true)) return true;
    for (const char* r : {"TFORM", "TBCOL", "TTYPE", "TDIM", "TZERO", "TSCAL", "TNULL"})
        if (numbered(r, false)) return true;
    return false;
}

bool is_pad(XCHAR c) { return c == ' ' || c == '\t'; }

// Characters of the keyword without the blanks and tabs around it; one of
// more than 8 is refused.
size_t keyword_chars(const XCHAR* keyword) {
    size_t a = 0, n = 0;
    while (is_pad(keyword[a])) a++;
    while (keyword[n] != 0) n++;
    while (n > a && is_pad(keyword[n - 1])) n--;
    return n - a;
}

// CONTINUE carries the rest of another keyword's long string, HIERARCH a
// name longer than a keyword.
bool not_a_keyword(const std::string& k) { return k == "CONTINUE" || k == "HIERARCH"; }

bool keyword_char(char c) { return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '_'; }

std::string whole_keyword(const XCHAR* keyword, const char* who) {
    if (keyword_chars(keyword) > KEYLEN)
        tb_errorf(TERR_GENERAL, "%s:  keyword `%s' is longer than 8 characters", who, tbf8(keyword).c_str());
    return tbf_keyword(keyword);
}

// The keyword of a put: whole, not one of the table's structure, a keyword
// of its own, and made of the characters a keyword may hold.
std::string put_keyword(const XCHAR* keyword, const char* who) {
    std::string k = whole_keyword(keyword, who);
    if (structural(k))
        tb_errorf(TERR_GENERAL,
                  "%s:  keyword %s belongs to the table's structure; it can't be set as a header parameter", who,
                  k.c_str());
    if (not_a_keyword(k))
        tb_errorf(TERR_GENERAL, "%s:  %s is not a keyword of its own; it can't be set as a header parameter", who,
                  k.c_str());
    for (char c : k)
        if (!keyword_char(c))
            tb_errorf(TERR_GENERAL,
                      "%s:  keyword `%s' holds a character other than letters, digits, '-' and '_'", who,
                      k.c_str());
    return k;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) b--;
    return s.substr(a, b - a);
}

std::string rtrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

std::string pad(std::string s, size_t n) {
    if (s.size() < n) s.append(n - s.size(), ' ');
    return s;
}

std::string right(const std::string& s, size_t n) { return s.size() >= n ? s : std::string(n - s.size(), ' ') + s; }

// A string value in card form: quotes doubled, cut to TBF_STRING_ROOM
// characters without splitting a doubled quote.
std::string quoted(const std::string& value) {
    std::string out;
    for (char c : value) {
        size_t need = c == '\'' ? 2 : 1;
        if (out.size() + need > TBF_STRING_ROOM) break;
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

bool needs_continue(const std::string& value) { return tbf_card_chars(value) > TBF_STRING_ROOM; }

// The text of a quoted value from the card: doubled quotes undone, trailing
// blanks dropped.
std::string unquoted(const std::string& value) {
    std::string out;
    for (size_t i = 1; i < value.size(); i++) {
        if (value[i] == '\'') {
            if (i + 1 < value.size() && value[i + 1] == '\'') {
                out += '\'';
                i++;
                continue;
            }
            break;
        }
        out += value[i];
    }
    return rtrim(out);
}

// The text as a FITS number with an upper-case exponent; false when it is
// not one.
bool fits_number(const std::string& text, std::string& out) {
    size_t i = 0, n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) i++;
    size_t digits = 0;
    while (i < n && is_digit(text[i])) i++, digits++;
    if (i < n && text[i] == '.') {
        i++;
        while (i < n && is_digit(text[i])) i++, digits++;
    }
    if (digits == 0) return false;
    out = text.substr(0, i);
    if (i < n && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        out += text[i] == 'e' || text[i] == 'E' ? 'E' : 'D';
        i++;
        size_t start = i;
        if (i < n && (text[i] == '+' || text[i] == '-')) out += text[i++];
        size_t exp_digits = 0;
        while (i < n && is_digit(text[i])) out += text[i++], exp_digits++;
        if (exp_digits == 0 || start == n) return false;
    }
    return i == n;
}

// A double as the shortest text that reads back as the same value.
std::string number_text(double d) {
    hrt_fpmask_sse mask;  // a text beyond the range overflows the scan
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15G", d);
    if (std::strtod(buf, nullptr) != d) std::snprintf(buf, sizeof buf, "%.17G", d);
    return buf;
}

// A numeric value for the fixed-format field; a long one is rewritten with
// just the digits a double keeps.
std::string number_value(const std::string& keyword, const std::string& text, const char* who) {
    std::string n;
    double d = 0;
    size_t ip = 0;
    // Syntax first, then the magnitude: 1E400 is written like a number but
    // no reader can hold it.
    if (!fits_number(text, n) || hrt_ctod(n.c_str(), &ip, &d) == 0 || ip != n.size())
        tb_errorf(TERR_GENERAL, "%s:  value `%s' of keyword %s is not a number", who, text.c_str(), keyword.c_str());
    if (n.size() <= NUMBER_FIELD) return n;
    return number_text(d);
}

// The logical card: T or F in column 30.
std::string logical_card(const std::string& kw, bool value) {
    return pad(kw, KEYLEN) + "=" + right(value ? "T" : "F", NUMBER_FIELD + 1) + " / ";
}

// Text as the card's value or the commentary keyword's text: a header holds
// printable ASCII only, and a byte outside it is refused, never written as
// another character.
std::string printable(const std::string& s, const std::string& kw) {
    for (unsigned char c : s)
        if (c < 32 || c > 126)
            tb_errorf(TERR_GENERAL, "text of keyword %s holds the byte 0x%02X, which a FITS header can't hold",
                      kw.empty() ? "(blank)" : kw.c_str(), c);
    return s;
}

void add_history(int unit, const std::string& kw, const std::string& text, const std::string& blank, int& status) {
    printable(text, kw);
    // CFITSIO writes no card for an empty text; the entry is a card of its own.
    if (text.empty() && !kw.empty())
        fsprec(unit, kw, status);
    else if (kw == "HISTORY")
        fsphis(unit, text, status);
    else if (kw == "COMMENT")
        fspcom(unit, text, status);
    else
        fsprec(unit, blank + text, status);
}

// The raw value of a keyword (a string with its quotes); a missing keyword
// is an error.
std::string raw_value(TbTable* tp, const XCHAR* keyword, const char* who) {
    std::string kw = whole_keyword(keyword, who), value, comment;
    int status = 0;
    fsgkey(tbf_unit(tp, who), kw, value, comment, status, FIRST_CARD);
    tbferr(status);
    return value;
}

// A value's text for the numeric getters: a string from its second
// character on, T as 1 and F as 0.
std::string numeric_text(const std::string& raw) {
    if (raw.empty()) return raw;
    if (raw[0] == '\'') return raw.substr(1);
    if (raw[0] == 'T') return "1";
    if (raw[0] == 'F') return "0";
    return raw;
}

double scan_double(const std::string& text) {
    hrt_sscan(text.c_str());
    double d;
    hrt_gargd(&d);
    return d;
}

enum Kind { K_DOUBLE, K_REAL, K_INT, K_BOOL };

// Significant digits that make the value read back as itself: at least
// the 15 (double) or 7 (real) a card has always carried, at most 17 or 9.
int digits_of(double value, Kind kind) {
    hrt_fpmask_sse mask;  // a text beyond the range overflows the scan
    // A real's text must also stay within the real range read as a double,
    // or a reader takes it for a value no real holds: FLT_MAX needs 10 digits.
    int lo = kind == K_REAL ? 7 : 15, hi = kind == K_REAL ? 10 : 17;
    for (int p = lo; p < hi; p++) {
        char buf[512];  // the compiler cannot bound %G by the precision
        std::snprintf(buf, sizeof buf, "%.*G", p, value);
        double back = std::strtod(buf, nullptr);
        if (kind == K_REAL ? std::strtof(buf, nullptr) == tb_header_real(value) && std::fabs(back) <= FLT_MAX
                           : back == value)
            return p;
    }
    return hi;
}

bool is_null(double value, Kind kind) {
    switch (kind) {
    case K_DOUBLE:
        return value == INDEF_DOUBLE;
    case K_REAL:
        return value == static_cast<double>(INDEF_REAL);
    case K_INT:
        return value == static_cast<double>(INDEF_INT);
    default:
        return false;
    }
}

// A null is a keyword without a value (it reads back null); its comment,
// when it had one, stays.
void put_null(TbTable* tp, int unit, const std::string& kw, const XCHAR* keyword, bool present,
              const std::string& comment, int& status) {
    std::string card = pad(kw, KEYLEN) + "=";
    if (!present) {
        fsprec(unit, card, status);
        return;
    }
    if (!comment.empty()) card = pad(card, 30) + " / " + comment;
    fsmrec(unit, tbffkw(tp, keyword), card.substr(0, TBF_CARD), status);
}

// tbfhpd, tbfhpr, tbfhpi, tbfhpb: the keyword added with the value's type
// when absent; otherwise written in the kind of its old value, its comment
// kept. Digits enough that the value reads back as itself; a null is a
// keyword without a value; an infinity or a NaN no card can hold.
void put_number(TbTable* tp, const XCHAR* keyword, Kind kind, double value) {
    int unit = tbf_unit(tp, "tbhadd");
    std::string kw = put_keyword(keyword, "tbhadd"), old, comment;
    if (!is_null(value, kind) && !std::isfinite(value))
        tb_errorf(TERR_GENERAL, "tbhadd:  value %s of keyword %s can't be written in a FITS header",
                  std::isnan(value) ? "NaN" : value > 0 ? "+Inf" : "-Inf", kw.c_str());
    int status = 0;
    fsgkey(unit, kw, old, comment, status, FIRST_CARD);
    if (is_null(value, kind) && (status == 0 || status == TBF_KEY_NO_EXIST)) {
        bool present = status == 0;
        status = 0;
        ftcmsg();
        put_null(tp, unit, kw, keyword, present, rtrim(comment), status);
        tbferr(status);
        tbf_header_space(tp);
        tp->changed = 1;
        return;
    }
    int p = kind == K_DOUBLE || kind == K_REAL ? digits_of(value, kind) : 0;
    float r = kind == K_REAL ? tb_header_real(value) : 0.0f;
    // INT_MIN is no null here (the null was handled above): a card holds it.
    int i = kind != K_INT                       ? 0
            : value == static_cast<double>(INT_MIN) ? INT_MIN
                                                  : tb_conv<TB_PUT, TB_DOUBLE, TB_INT>(value);
    bool b = value != 0.0;
    if (status == TBF_KEY_NO_EXIST) {
        status = 0;
        ftcmsg();
        switch (kind) {
        case K_DOUBLE:
            fspkyd(unit, kw, value, -p, "", status);
            break;
        case K_REAL:
            fspkye(unit, kw, r, -p, "", status);
            break;
        case K_INT:
            fspkyj(unit, kw, i, "", status);
            break;
        default:
            fspkyl(unit, kw, b, "", status);
        }
    } else if (status == 0 && !old.empty() && old[0] == '\'') {
        std::string text;
        switch (kind) {
        case K_DOUBLE:
            text = hrt_format(("%-25." + std::to_string(p) + "g").c_str(), {hrt_pargd(value)});
            break;
        case K_REAL:
            text = hrt_format(("%-15." + std::to_string(p) + "g").c_str(), {hrt_pargr(r)});
            break;
        case K_INT:
            text = hrt_format("%-10d", {hrt_pargi(i)});
            break;
        default:
            text = b ? "TRUE" : "FALSE";
        }
        fsmkys(unit, kw, text, nullptr, status, FIRST_CARD);
    } else if (status == 0 && !old.empty() && (old[0] == 'T' || old[0] == 'F')) {
        fsmkyl(unit, kw, b, nullptr, status, FIRST_CARD);
    } else if (status == 0) {
        switch (kind) {
        case K_DOUBLE:
            fsmkyd(unit, kw, value, -p, nullptr, status, FIRST_CARD);
            break;
        case K_REAL:
            fsmkye(unit, kw, r, -p, nullptr, status, FIRST_CARD);
            break;
        case K_INT:
            fsmkyj(unit, kw, i, nullptr, status, FIRST_CARD);
            break;
        default:
            fsmkyl(unit, kw, b, nullptr, status, FIRST_CARD);
        }
    }
    tbferr(status);
    tbf_header_space(tp);
    tp->changed = 1;
}

// The first word of the text (a quoted string is one word, without its
// quotes) and the rest after blanks.
void split_value(const XCHAR* text, std::string& value, std::string& comment) {
    size_t ip = 0;
    XCHAR word[PARAM_CHARS + 1];
    hrt_ctowrd(text, &ip, word, PARAM_CHARS);
    while (text[ip] == ' ' || text[ip] == '\t') ip++;
    value = tbf8(word);
    comment = tbf8(text + ip);
}

bool old_true(const std::string& value) {
    std::string v = lower(value);
    if (v == "t" || v == "true" || v == "yes") return true;
    long long n = 0;
    size_t i = 0;
    while (i < v.size() && is_digit(v[i]) && n < 10) n = n * 10 + (v[i++] - '0');
    return i > 0 && n == 1;
}

}  // namespace

std::string tbf_keyword(const XCHAR* keyword) {
    while (is_pad(*keyword)) keyword++;
    std::string k;
    for (int i = 0; i < static_cast<int>(KEYLEN) && keyword[i] != 0; i++)
        k += static_cast<char>(hrt_hupper(keyword[i]) & 0xFF);
    return rtrim(k);
}

bool tbfres(const XCHAR* keyword) {
    std::string k = tbf_keyword(keyword);
    static const char* const exact[] = {"XTENSION", "BITPIX", "PCOUNT", "GCOUNT", "TFIELDS", "END", "THEAP"};
    for (const char* e : exact)
        if (k == e) return true;
    if (k == "NAXIS") return true;
    // Only a root followed by a column or axis number: TSCALE, TUNITS or
    // NAXISX are a user's keywords.
    static const char* const roots[] = {"NAXIS", "TBCOL", "TFORM", "TTYPE", "TUNIT", "TSCAL",
                                        "TZERO", "TNULL", "TDISP", "TDIM"};
    for (const char* r : roots) {
        size_t n = std::strlen(r);
        if (k.size() <= n || k.compare(0, n, r) != 0) continue;
        bool digits = true;
        for (size_t i = n; i < k.size(); i++) digits = digits && is_digit(k[i]);
        if (digits) return true;
    }
    return false;
}

int tbfanp(TbTable* tp, const XCHAR* keyword, int dtype, const XCHAR* text) {
    int unit = tbf_unit(tp, "tbhanp");
    std::string kw = put_keyword(keyword, "tbhanp");
    int status = 0, first_card = 0;
    if (is_commentary(kw)) {
        add_history(unit, kw, tbf8(text), std::string(10, ' '), status);
    } else {
        std::string value, comment;
        size_t lead = 0;
        while (text[lead] == ' ' || text[lead] == '\t') lead++;
        if (dtype == DTYPE_CHAR && text[lead] != '"' && text[lead] != '\'')
            value = tbf8(text);
        else
            split_value(text, value, comment);
        std::string card;
        if (dtype == DTYPE_CHAR && needs_continue(printable(value, kw))) {
            // LONGSTRN first: the keyword's cards are then the last ones,
            // and its number that of the first of them.
            fsplsw(unit, status);
            int more = 0;
            fsghsp(unit, first_card, more, status);
            first_card++;
            fspkls(unit, kw, printable(value, kw), printable(comment, kw).c_str(), status);
        } else if (dtype == DTYPE_CHAR) {
            card = pad(pad(kw, KEYLEN) + "= '" + pad(quoted(printable(value, kw)), 8) + "'", 30) + " / ";
        } else if (dtype == DTYPE_BOOL) {
            card = logical_card(kw, old_true(value));
        } else {
            std::string n = number_value(kw, value, "tbhanp");
            card = pad(kw, KEYLEN) + "= " + right(n, NUMBER_FIELD) + " / ";
        }
        if (!card.empty()) fsprec(unit, (card + printable(comment, kw)).substr(0, TBF_CARD), status);
    }
    tbferr(status);
    tbf_header_space(tp);
    tp->changed = 1;
    return first_card > 0 ? first_card : tp->nparams;
}

void tbfpnp(TbTable* tp, int parnum, const XCHAR* keyword, int dtype, const XCHAR* text) {
    int unit = tbf_unit(tp, "tbhpnp");
    std::string kw = put_keyword(keyword, "tbhpnp"), value = trim(tbf8(text)), card;
    bool commentary = is_commentary(kw);
    std::string old, oldvalue, oldcomment;
    int status = 0;
    fsgrec(unit, parnum, old, status);
    tbferr(status);
    size_t end = old.find(' ');
    std::string oldkw = old.substr(0, end == std::string::npos ? old.size() : end).substr(0, KEYLEN);
    if (structural(oldkw))
        tb_errorf(TERR_GENERAL, "tbhpnp:  card %d (%s) belongs to the table's structure; it can't be replaced",
                  parnum, oldkw.c_str());
    // A long string's cards are one value: one of them replaced alone would
    // leave the others cut off or orphaned.
    if (oldkw == "CONTINUE" || continued_at(unit, parnum, old, tp->nparams))
        tb_errorf(TERR_GENERAL, "tbhpnp:  card %d (%s) is part of a long string; put it by keyword", parnum,
                  oldkw.c_str());
    // One card cannot take a long value; the keyword puts write it over
    // CONTINUE cards.
    if (dtype == DTYPE_CHAR && !commentary && needs_continue(printable(value, kw)))
        tb_errorf(TERR_GENERAL, "tbhpnp:  value of %s is longer than one card holds; put it by keyword",
                  kw.c_str());
    if (dtype == DTYPE_CHAR && commentary) {
        card = pad(kw, KEYLEN) + " " + printable(value, kw);
    } else if (dtype == DTYPE_CHAR) {
        std::string q = quoted(printable(value, kw));
        std::string head = pad(kw, KEYLEN) + "= '";
        if (q.size() <= 7)
            card = head + pad(q, 8) + "'" + std::string(12, ' ') + "/ ";
        else if (q.size() <= 17)
            card = pad(head + q + "'", 30) + " / ";
        else
            card = head + q + "' / ";
    } else if (dtype == DTYPE_BOOL) {
        std::string v = lower(value);
        card = logical_card(kw, v == "yes" || v == "y" || v == "true" || v == "t" || v == "1");
    } else {
        card = pad(kw, KEYLEN) + "= " + right(number_value(kw, value, "tbhpnp"), NUMBER_FIELD) + " / ";
    }
    if (!commentary) {
        // The old card's comment follows a new value of the same keyword.
        fspsvc(old, oldvalue, oldcomment, status);
        status = 0;
        ftcmsg();
        if (oldkw == kw) card += rtrim(oldcomment);
    }
    fsmrec(unit, parnum, card.substr(0, TBF_CARD), status);
    tbferr(status);
    tp->changed = 1;
}

void tbfgnp(TbTable* tp, int parnum, XCHAR* keyword, int& dtype, XCHAR* value, XCHAR* comment, int maxch) {
    int unit = tbf_unit(tp, "tbhgnp");
    std::string card, v, c;
    int status = 0;
    fsgrec(unit, parnum, card, status);
    tbferr(status);
    size_t end = card.find(' ');
    std::string kw = card.substr(0, end == std::string::npos ? card.size() : end).substr(0, KEYLEN);
    fspsvc(card, v, c, status);
    tbferr(status);
    XCHAR kw16[KEYLEN + 1];
    tbf16(kw, kw16, KEYLEN);
    bool commentary = tbhisc(kw16);
    std::string text, note;
    if (commentary) {
        // The text of a commentary card is all of it after the keyword, as
        // CFITSIO writes it: an "=" or a quote there is text.
        text = rtrim(c);
    } else {
        text = !v.empty() && v[0] == '\'' ? unquoted(v) : rtrim(v);
        note = rtrim(c);
        std::string whole;
        if (!v.empty() && v[0] == '\'' && long_string(unit, parnum, kw, v, whole)) text = whole;
    }
    if (commentary || (card.size() > 10 && card[10] == '\'') || (!v.empty() && v[0] == '\'')) {
        dtype = DTYPE_CHAR;
    } else if ((card.size() > 29 && (card[29] == 'T' || card[29] == 'F')) || v == "T" || v == "F") {
        dtype = DTYPE_BOOL;
    } else {
        std::string u = upper(card.substr(0, card.find('/')));
        std::string field = u.size() > 10 ? u.substr(10, 20) : std::string();
        dtype = field.find_first_of(".ED") != std::string::npos ? DTYPE_DOUBLE : DTYPE_INT;
    }
    tbf16(kw, keyword, KEYLEN);
    tbf16(text, value, maxch);
    tbf16(note, comment, maxch);
}

int tbffkw(TbTable* tp, const XCHAR* keyword) {
    int unit = tbf_unit(tp, "tbhfkw");
    // No card has a keyword of more than 8 characters.
    if (keyword_chars(keyword) > KEYLEN) return 0;
    for (int n = 1; n <= tp->nparams; n++) {
        std::string card;
        int status = 0;
        fsgrec(unit, n, card, status);
        tbferr(status);
        XCHAR rec[TBF_CARD + 1];
        tbf16(card, rec, TBF_CARD);
        if (tbhkeq(keyword, rec)) return n;
    }
    return 0;
}

void tbfgcm(TbTable* tp, const XCHAR* keyword, XCHAR* comment, int maxch) {
    comment[0] = 0;
    std::string kw = whole_keyword(keyword, "tbhgcm");
    if (is_commentary(kw)) return;
    std::string value, note;
    int status = 0;
    int unit = tbf_unit(tp, "tbhgcm");
    fsgkey(unit, kw, value, note, status, FIRST_CARD);
    tbferr(status);
    // A long string's comment is on its last card.
    const std::string text = value.size() > 2 && value[0] == '\'' ? unquoted(value) : std::string();
    if (!text.empty() && text.back() == '&') {
        std::string whole;
        fsgkls(unit, kw, whole, note, status, FIRST_CARD);
        tbferr(status);
        note = trim(note);  // CFITSIO joins the comments of all the cards
    }
    tbf16(rtrim(note), comment, maxch);
}

void tbfpcm(TbTable* tp, const XCHAR* keyword, const XCHAR* comment) {
    if (comment == nullptr || comment[0] == 0) return;
    std::string kw = whole_keyword(keyword, "tbhpcm");
    if (is_commentary(kw)) return;
    int status = 0;
    fsmcom(tbf_unit(tp, "tbhpcm"), kw, printable(tbf8(comment), kw), status, FIRST_CARD);
    tbferr(status);
    tp->changed = 1;
}

double tbfhgd(TbTable* tp, const XCHAR* keyword) {
    return scan_double(numeric_text(raw_value(tp, keyword, "tbhgtd")));
}

float tbfhgr(TbTable* tp, const XCHAR* keyword) {
    hrt_sscan(numeric_text(raw_value(tp, keyword, "tbhgtr")).c_str());
    float r;
    hrt_gargr(&r);
    return r;
}

int tbfhgi(TbTable* tp, const XCHAR* keyword) {
    double d = scan_double(numeric_text(raw_value(tp, keyword, "tbhgti")));
    return tb_conv<TB_PUT, TB_DOUBLE, TB_INT>(d);
}

int tbfhgb(TbTable* tp, const XCHAR* keyword) {
    std::string v = upper(raw_value(tp, keyword, "tbhgtb"));
    size_t i = !v.empty() && v[0] == '\'' ? 1 : 0;
    if (i < v.size() && v[i] == 'T') return 1;
    if (i < v.size() && v[i] == 'F') return 0;
    hrt_sscan(v.c_str() + i);
    double d;
    if (!hrt_gargd(&d) || d == INDEF_DOUBLE) return 0;
    return std::fabs(d) >= 0.5 ? 1 : 0;
}

void tbfhgt(TbTable* tp, const XCHAR* keyword, XCHAR* text, int maxch) {
    std::string kw = whole_keyword(keyword, "tbhgtt"), value, comment;
    int status = 0;
    // A commentary card has no value to read as a string: its text is
    // what CFITSIO gives as the comment.
    bool commentary = is_commentary(kw);
    if (commentary)
        fsgkey(tbf_unit(tp, "tbhgtt"), kw, value, comment, status, FIRST_CARD);
    else
        fsgkls(tbf_unit(tp, "tbhgtt"), kw, value, comment, status, FIRST_CARD);
    tbferr(status);
    std::string out = rtrim(commentary ? comment : value);
    tbf16(out, text, maxch);
}

void tbfhpd(TbTable* tp, const XCHAR* keyword, double value) { put_number(tp, keyword, K_DOUBLE, value); }
void tbfhpr(TbTable* tp, const XCHAR* keyword, float value) { put_number(tp, keyword, K_REAL, value); }
void tbfhpi(TbTable* tp, const XCHAR* keyword, int value) { put_number(tp, keyword, K_INT, value); }
void tbfhpb(TbTable* tp, const XCHAR* keyword, int value) { put_number(tp, keyword, K_BOOL, value != 0 ? 1 : 0); }

void tbf_put_number(TbTable* tp, const XCHAR* keyword, int dtype, double value) {
    switch (dtype) {
    case DTYPE_DOUBLE:
        put_number(tp, keyword, K_DOUBLE, value);
        return;
    case DTYPE_REAL:
        put_number(tp, keyword, K_REAL, value);
        return;
    case DTYPE_INT:
        put_number(tp, keyword, K_INT, value);
        return;
    default:
        put_number(tp, keyword, K_BOOL, value != 0.0 ? 1 : 0);
    }
}

void tbfhpt(TbTable* tp, const XCHAR* keyword, const XCHAR* text) {
    int unit = tbf_unit(tp, "tbhadt");
    std::string kw = put_keyword(keyword, "tbhadt"), t = tbf8(text);
    int status = 0;
    if (is_commentary(kw)) {
        add_history(unit, kw, t, std::string(8, ' '), status);
    } else {
        std::string old, comment;
        fsgkys(unit, kw, old, comment, status, FIRST_CARD);
        bool continued = needs_continue(printable(t, kw)), absent = status == TBF_KEY_NO_EXIST;
        if (absent) {
            status = 0;
            ftcmsg();
        }
        if (continued) fsplsw(unit, status);
        if (absent && continued) {
            fspkls(unit, kw, printable(t, kw), "", status);
        } else if (absent) {
            fspkys(unit, kw, t, "", status);
        } else if (continued || (!old.empty() && old.back() == '&')) {
            // The long-string write also removes an old value's CONTINUE
            // cards; it takes the old comment only when given it.
            fsmkls(unit, kw, printable(t, kw), comment.c_str(), status, FIRST_CARD);
        } else {
            fsmkys(unit, kw, t, nullptr, status, FIRST_CARD);
        }
    }
    tbferr(status);
    tbf_header_space(tp);
    tp->changed = 1;
}

namespace {

// What the text of a numeric value holds.
enum Reading { R_NUMBER, R_NULL, R_TEXT };

// A number (FITS may write its exponent with D; an infinity is read as one,
// for the put to refuse), a null (no value, or INDEF), or text that does
// not read as a number.
Reading read_number(const std::string& value, double& d) {
    std::string t = trim(value);
    d = INDEF_DOUBLE;
    if (t.empty() || upper(t) == "INDEF") return R_NULL;
    for (char& c : t)
        if (c == 'D' || c == 'd') c = 'E';
    size_t ip = 0;
    if (hrt_ctod(t.c_str(), &ip, &d) > 0 && ip == t.size()) return d == INDEF_DOUBLE ? R_NULL : R_NUMBER;
    char* end = nullptr;
    hrt_fpmask_sse mask;  // a text beyond the range overflows the scan
    double x = std::strtod(t.c_str(), &end);
    if (end != nullptr && *end == 0 && !std::isfinite(x)) {
        d = x;
        return R_NUMBER;
    }
    return R_TEXT;
}

// One keyword of the copy: value, then comment.
void copy_keyword(TbTable* in, TbTable* out, int n, bool into_fits,
                  const std::function<bool(const char*)>& has, std::set<std::string>& seen) {
    XCHAR kw[PARAM_CHARS + 1], value[PARAM_CHARS + 1], comment[PARAM_CHARS + 1];
    int dtype;
    tbhgnp(in->handle, n, kw, dtype, value);
    if (tbfres(kw)) return;
    std::string k = tbf_keyword(kw);
    // A FITS header's own structure keywords and checksums describe the
    // HDU they stand in; copied into another they would be false.
    if (into_fits && (k == "SIMPLE" || k == "EXTEND" || k == "BLOCKED" || k == "CHECKSUM" || k == "DATASUM"))
        return;
    // CONTINUE cards are read with the string they continue.
    if (in->table_type == TKIND_FITS && k == "CONTINUE") return;
    // A HIERARCH card's name is longer than a keyword: another FITS header
    // takes the card as it is, no other table can hold it.
    if (in->table_type == TKIND_FITS && k == "HIERARCH") {
        std::string raw;
        int status = 0;
        fsgrec(tbf_unit(in, "tbhcal"), n, raw, status);
        tbferr(status);
        if (!into_fits)
            tb_errorf(TERR_GENERAL, "tbhcal:  the name of card `%s' is longer than a keyword; the table can't hold it",
                      rtrim(raw.substr(0, raw.find('='))).c_str());
        fsprec(tbf_unit(out, "tbhcal"), raw, status);
        tbferr(status);
        tbf_header_space(out);
        return;
    }
    if ((k == "EXTNAME" || k == "EXTVER") && has(k.c_str())) return;
    std::string v = tbf8(value);
    std::string raw;
    if (in->table_type == TKIND_FITS) {
        int status = 0;
        fsgrec(tbf_unit(in, "tbhcal"), n, raw, status);
        tbferr(status);
    }
    bool commentary = tbhisc(kw);
    // A card that is no value card (no "= " after its keyword), a number
    // that does not read as one, a keyword without a value, a keyword given
    // again: another FITS header takes the card as it is; another table
    // takes the value's text, or appends the repeated keyword.
    double d = 0;
    Reading rd = R_NUMBER;
    bool letter = true;  // a logical written T or F, not as a number
    bool value_card = raw.size() >= 9 && raw[8] == '=' && (raw.size() == 9 || raw[9] == ' ');
    if (!commentary && in->table_type == TKIND_FITS && !value_card) {
        rd = R_TEXT;
        v = trim(raw.size() > 8 ? raw.substr(8) : std::string());
    } else if (!commentary && (dtype == DTYPE_INT || dtype == DTYPE_REAL || dtype == DTYPE_DOUBLE)) {
        rd = read_number(v, d);
    } else if (dtype == DTYPE_BOOL) {
        std::string t = upper(trim(v));
        letter = t == "T" || t == "F";
        if (!letter && read_number(v, d) != R_NUMBER) rd = R_TEXT;
    }
    bool again = !commentary && !seen.insert(k).second;
    // An integer no int holds, or the one an int keeps for null, stays an
    // integer card from FITS to FITS, and a logical read from a number stays
    // that number.
    bool wide = dtype == DTYPE_INT && rd == R_NUMBER && (std::fabs(d) > 2147483647.0 || d == INDEF_INT);
    if (into_fits && in->table_type == TKIND_FITS && (again || rd != R_NUMBER || wide || !letter)) {
        int status = 0;
        const int from = tbf_unit(in, "tbhcal"), to = tbf_unit(out, "tbhcal");
        fsprec(to, raw, status);
        // A string that goes on in CONTINUE cards goes with them.
        for (int m = n; status == 0 && continued_at(from, m, raw, in->nparams); m++) {
            fsgrec(from, m + 1, raw, status);
            fsprec(to, raw, status);
        }
        tbferr(status);
        tbf_header_space(out);
        out->changed = 1;
        return;
    }
    if (rd == R_TEXT) {
        std::vector<XCHAR> text(v.size() + 1);
        tbf16(v, text.data(), static_cast<int>(v.size()));
        if (again) {
            int parnum = 0;
            tbhanp(out->handle, kw, DTYPE_CHAR, text.data(), parnum);
            return;
        }
        tbhadt(out->handle, kw, text.data());
        tbhgcm(in->handle, kw, comment, PARAM_CHARS);
        tbhpcm(out->handle, kw, comment);
        return;
    }
    if (again) {
        int parnum = 0;
        tbhanp(out->handle, kw, dtype, value, parnum);
        return;
    }
    switch (dtype) {
    case DTYPE_BOOL: {
        std::string t = trim(v);
        int b;
        if (!t.empty() && (t[0] == 'F' || t[0] == 'f')) {
            b = 0;
        } else if (!t.empty() && (t[0] == 'T' || t[0] == 't')) {
            b = 1;
        } else {
            int i = 0;
            size_t ip = 0;
            if (hrt_ctoi(t.c_str(), &ip, &i) == 0) i = 0;
            b = i != 0 ? 1 : 0;
        }
        tbhadb(out->handle, kw, b);
        break;
    }
    case DTYPE_CHAR: {
        // A long string comes whole, not as the part the parameter reader
        // holds.
        std::string whole, c;
        int status = 0;
        int unit = in->table_type == TKIND_FITS ? tbf_unit(in, "tbhcal") : 0;
        if (unit != 0 && !tbhisc(kw)) {
            fspsvc(raw, whole, c, status);
            tbferr(status);
        }
        if (unit != 0 && !tbhisc(kw) && !whole.empty() && whole[0] == '\'' &&
            long_string(unit, n, k, whole, whole)) {
            std::vector<XCHAR> text(whole.size() + 1);
            tbf16(whole, text.data(), static_cast<int>(whole.size()));
            tbhadt(out->handle, kw, text.data());
        } else if (in->table_type != TKIND_FITS) {
            // A text table's value may be longer than the parameter reader's.
            int type;
            tbhadt(out->handle, kw, tbh_whole_value(in->handle, n, type).data());
        } else {
            tbhadt(out->handle, kw, value);
        }
        break;
    }
    case DTYPE_INT:
        // An integer no int holds goes as a double, not as a null.
        if (rd == R_NUMBER && std::fabs(d) > 2147483647.0)
            tbhadd(out->handle, kw, d);
        else
            tbhadi(out->handle, kw, rd == R_NULL ? INDEF_INT : tb_conv<TB_PUT, TB_DOUBLE, TB_INT>(d));
        break;
    case DTYPE_REAL:
        tbhadr(out->handle, kw, rd == R_NULL ? INDEF_REAL : std::isfinite(d) ? tb_header_real(d) : static_cast<float>(d));
        break;
    case DTYPE_DOUBLE:
        tbhadd(out->handle, kw, rd == R_NULL ? INDEF_DOUBLE : d);
        break;
    default:
        tb_error(TERR_GENERAL, "tbhcal:  bad data type");
    }
    tbhgcm(in->handle, kw, comment, PARAM_CHARS);
    tbhpcm(out->handle, kw, comment);
}

}  // namespace

// A keyword that cannot be copied (a card the output's format cannot take,
// a value longer than a binary table's record, a card damaged in the input)
// is not lost in silence: the others are still copied, then the copy fails
// naming the keywords it left out and why the first was.
void tbfcal(TbTable* in, TbTable* out) {
    bool into_fits = out->table_type == TKIND_FITS;
    std::function<bool(const char*)> has = [&](const char* kw) {
        XCHAR buf[PARAM_CHARS + 1];
        XCHAR k[KEYLEN + 1];
        tbf16(kw, k, KEYLEN);
        return !hrt_iferr([&] { tbhgtt(out->handle, k, buf, PARAM_CHARS); });
    };
    std::string left_out;
    hrt_errrec first{};
    std::set<std::string> seen;
    for (int n = 1; n <= in->nparams; n++) {
        hrt_errrec err{};
        if (!hrt_iferr([&] { copy_keyword(in, out, n, into_fits, has, seen); }, &err)) continue;
        XCHAR kw[PARAM_CHARS + 1], value[PARAM_CHARS + 1];
        int dtype;
        std::string k;
        if (!hrt_iferr([&] { tbhgnp(in->handle, n, kw, dtype, value); })) k = tbf8(kw);
        if (k.empty()) k = "card " + std::to_string(n);
        if (left_out.empty()) first = err;
        left_out += (left_out.empty() ? "" : ", ") + k;
    }
    if (!left_out.empty())
        tb_errorf(TERR_GENERAL, "tbhcal:  keywords not copied: %s (%s)", left_out.c_str(), first.message);
}

void tbf_header(const char* who) {
    tb_errorf(TERR_BAD_TABLE_TYPE, "%s:  FITS tables keep header cards, not parameter records", who);
}

void tbf_hdu_within_file(const TbTable* tp, int extension) {
    // Every HDU takes at least one 2880-byte header block. CFITSIO reserves
    // room for as many HDUs as the number asks before it reads a header, so
    // a number past what the file can hold is settled here, with the error
    // CFITSIO gives for a number just past the last HDU.
    constexpr long long BLOCK = 2880;
    std::string name = tbf8(tp->expanded_name);
    if (extension < 0 || (static_cast<long long>(extension) + 1) * BLOCK > tbf_file_bytes(name)) {
        ftcmsg();
        tbferr(TBF_END_OF_FILE);
    }
}
