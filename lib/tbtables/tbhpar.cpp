// Header parameters of binary tables: keyword, typed value and optional
// comment in 80-character records (layout in binary/layout.cpp), plus HISTORY,
// COMMENT and blank-keyword entries, which hold text only and are always
// appended. Text and FITS tables are handed to their formats.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_except.h"
#include "lib/hostrt/hrt_format.h"
#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/tbconv.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/binary/layout.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/text/text.h"

namespace {

constexpr int REC = TB_PARAM_RECORD_CHARS;  // characters of a record
constexpr int KEYLEN = 8;                   // characters of a keyword
constexpr int VALCOL = 9;                   // 0-based index of the value

using hstr = std::basic_string<XCHAR>;

hstr h(const XCHAR* s) { return s != nullptr ? hstr(s) : hstr(); }
hstr h8(const std::string& s) {
    hstr out;
    for (char c : s) out += static_cast<XCHAR>(static_cast<signed char>(c));
    return out;
}

// The keyword upper-cased and cut to 8 characters. Blanks and tabs before
// it are no part of it (a record or card could not hold the name with them,
// and a commentary name must be known as one however it is padded).
hstr keyword8(const XCHAR* keyword) {
    while (*keyword == ' ' || *keyword == '\t') keyword++;
    hstr k;
    for (int i = 0; i < KEYLEN && keyword[i] != 0; i++) k += hrt_hupper(keyword[i]);
    return k;
}

hstr strip(const hstr& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) b--;
    return s.substr(a, b - a);
}

hstr rstrip(const hstr& s) {
    size_t b = s.size();
    while (b > 0 && (s[b - 1] == ' ' || s[b - 1] == '\t')) b--;
    return s.substr(0, b);
}

std::string lower8(const hstr& s) {
    std::string out;
    for (XCHAR c : s) out += static_cast<char>(hrt_hlower(c) & 0xFF);
    return out;
}

char type_letter(int dtype) {
    switch (dtype) {
    case DTYPE_BOOL:
        return PTYPE_BOOL;
    case DTYPE_INT:
        return PTYPE_INT;
    case DTYPE_REAL:
        return PTYPE_REAL;
    case DTYPE_DOUBLE:
        return PTYPE_DOUBLE;
    default:
        return PTYPE_TEXT;
    }
}

int letter_type(XCHAR c) {
    switch (c) {
    case 'b':
        return DTYPE_BOOL;
    case 'd':
        return DTYPE_DOUBLE;
    case 'i':
        return DTYPE_INT;
    case 'r':
        return DTYPE_REAL;
    default:
        return DTYPE_CHAR;
    }
}

bool is_quote(XCHAR c) { return c == '"' || c == '\''; }

// A quoted text value from s[at] (the opening quote) on: a doubled quote
// inside stands for one quote character (records of older files hold no
// doubled quotes and read as before). end is set past the closing quote,
// or to the end of s when none closes it; closed tells which.
hstr unquote(const hstr& s, size_t at, size_t& end, bool* closed = nullptr) {
    XCHAR q = s[at];
    hstr v;
    size_t i = at + 1;
    if (closed != nullptr) *closed = false;
    for (; i < s.size(); i++) {
        if (s[i] != q) {
            v += s[i];
        } else if (i + 1 < s.size() && s[i + 1] == q) {
            v += q;
            i++;
        } else {
            end = i + 1;
            if (closed != nullptr) *closed = true;
            return v;
        }
    }
    end = s.size();
    return v;
}

// A text value in single quotes, each quote inside doubled.
hstr quote(const hstr& v) {
    hstr out(1, static_cast<XCHAR>('\''));
    for (XCHAR c : v) {
        out += c;
        if (c == '\'') out += c;
    }
    out += static_cast<XCHAR>('\'');
    return out;
}

// One word from s[ip] on (a quoted string is one word, without its quotes);
// ip is moved past it.
hstr next_word(const hstr& s, size_t& ip) {
    XCHAR word[REC + 1];
    hrt_ctowrd(s.c_str(), &ip, word, REC);
    return h(word);
}

// A text table's keyword line may be longer than a record: its record is
// read and written whole.
hstr read_record(TbTable* t, int parnum) {
    if (t->table_type == TKIND_TEXT) return h(tbz_param_record(t, parnum).data());
    XCHAR rec[REC + 1];
    tbhrpr(t->handle, parnum, rec);
    return h(rec);
}

void write_record(TbTable* t, int parnum, const hstr& rec) {
    hstr r = t->table_type == TKIND_TEXT ? rec : rec.substr(0, REC);
    tbhwpr(t->handle, parnum, r.c_str());
}

// The text a value is given as to the append, so that the append's split
// into value and comment gives it back whole.
hstr as_value(const hstr& v) {
    size_t ip = 0;
    while (ip < v.size() && (v[ip] == ' ' || v[ip] == '\t')) ip++;
    return ip < v.size() && is_quote(v[ip]) ? quote(v) : v;
}

// Index (0-based) where the comment of a record begins; npos when none.
size_t comment_at(const hstr& rec) {
    int index;
    tbhfcm(rec.c_str(), index);
    return index > 0 ? static_cast<size_t>(index - 1) : hstr::npos;
}

// A binary table's record holds a text value of at most 71 characters, in
// quotes when they fit (a keyword's value of at most 69 characters with
// its doubled quotes), else as it is; one written as it is must not begin
// with a quote, which the reader would take for an opening one. What a
// record cannot hold is refused, not cut.
void check_text_fits(TbTable* t, const hstr& kw, int dtype, const hstr& val, const char* who) {
    if (t->table_type == TKIND_TEXT || type_letter(dtype) != PTYPE_TEXT) return;
    constexpr size_t room = REC - VALCOL;
    bool commentary = tbhisc(kw.c_str());
    if (val.size() > room)
        tb_errorf(TERR_GENERAL,
                  "%s:  the value of keyword `%s' has %d characters; a parameter record can't hold more than %d",
                  who, tbstrto8(kw.c_str()).c_str(), static_cast<int>(val.size()), static_cast<int>(room));
    if (!commentary && quote(val).size() > room && is_quote(val[0]))
        tb_errorf(TERR_GENERAL,
                  "%s:  the value of keyword `%s' begins with a quote and has %d characters; a parameter record "
                  "can't hold it in quotes",
                  who, tbstrto8(kw.c_str()).c_str(), static_cast<int>(val.size()));
}

int find(TbTable* t, const XCHAR* keyword) {
    int parnum;
    tbhfkw(t->handle, keyword, parnum);
    return parnum;
}

hstr fmt_double(double v);
hstr fmt_real(float v);

// The number formatted again in its type's field, as the records hold it;
// a value that does not read as a number stays as it is.
hstr format_number(int dtype, const hstr& value) {
    double d;
    size_t ip = 0;
    if (hrt_ctod(value.c_str(), &ip, &d) == 0) return value;
    std::string out;
    if (dtype == DTYPE_DOUBLE)
        return fmt_double(d);
    else if (dtype == DTYPE_REAL)
        return fmt_real(tb_header_real(d));
    else
        out = hrt_format("%-11d", {hrt_pargi(tb_conv<TB_PUT, TB_DOUBLE, TB_INT>(d))});
    return h8(out);
}

TbTable* writable(IRAFPointer tp, const char* who) {
    TbTable* t = tbtptr(tp, who);
    if (t->write_protected) tb_error(TERR_READONLY, "can't write to table; it's readonly");
    return t;
}

// Add or put of a value already formatted as text.
void add_value(TbTable* t, const XCHAR* keyword, int dtype, const hstr& value, bool must_exist, const char* who,
               const char* add_name) {
    if (t->table_type == TKIND_FITS) {
        tbfhpt(t, keyword, value.c_str());
        return;
    }
    int parnum = dtype == DTYPE_CHAR && tbhisc(keyword) ? 0 : find(t, keyword);
    if (parnum > 0) {
        tbhpnp(t->handle, parnum, keyword, dtype, value.c_str());
    } else if (must_exist) {
        tb_errorf(TERR_PARAM_NOT_FOUND, "%s:  `%s' not found; use %s to add new parameter", who,
                  tbstrto8(keyword).c_str(), add_name);
    } else {
        tbhanp(t->handle, keyword, dtype, value.c_str(), parnum);
    }
}

void numeric_add(IRAFPointer tp, const XCHAR* keyword, int dtype, const hstr& value, double raw, bool put,
                 const char* who, const char* add_name) {
    TbTable* t = writable(tp, who);
    if (tbhisc(keyword)) {
        const char* what = dtype == DTYPE_BOOL ? "Boolean" : "numeric";
        if (put)
            tb_errorf(TERR_NUMERIC_COMMENT, "%s:  may not put %s parameter as comment or history", who, what);
        tb_errorf(TERR_NUMERIC_COMMENT, "%s:  can't put %s parameter as comment or history", who, what);
    }
    if (t->table_type == TKIND_FITS) {
        tbf_put_number(t, keyword, dtype, raw);
        return;
    }
    add_value(t, keyword, dtype, value, put, who, add_name);
}

// 16 (7) significant digits read back as the value for most numbers; the
// others get the 17 (9) that every double (real) needs.
hstr fmt_double(double v) {
    hrt_fpmask_sse mask;  // a text beyond the range overflows the scan
    std::string s = hrt_format("%-25.16g", {hrt_pargd(v)});
    if (std::strtod(s.c_str(), nullptr) != v) s = hrt_format("%-25.17g", {hrt_pargd(v)});
    return h8(s);
}
// A real's text must also stay within the real range read as a double, or
// the reader takes it for a value no real holds: FLT_MAX needs 10 digits.
hstr fmt_real(float v) {
    hrt_fpmask_sse mask;  // a text beyond the range overflows the scan
    std::string s = hrt_format("%-15.7g", {hrt_pargr(v)});
    if (std::strtof(s.c_str(), nullptr) == v) return h8(s);
    for (int digits : {9, 10}) {
        s = hrt_format(digits == 9 ? "%-15.9g" : "%-15.10g", {hrt_pargr(v)});
        if (std::strtof(s.c_str(), nullptr) == v && std::fabs(std::strtod(s.c_str(), nullptr)) <= FLT_MAX) break;
    }
    return h8(s);
}
hstr fmt_int(int v) { return h8(hrt_format("%-11d", {hrt_pargi(v)})); }

// The value text of a parameter for the get family, whole.
hstr get_value(IRAFPointer tp, const XCHAR* keyword, const char* who, int& dtype) {
    tbtptr(tp, who);
    int parnum;
    tbhfkw(tp, keyword, parnum);
    if (parnum == 0)
        tb_errorf(TERR_PARAM_NOT_FOUND, "%s:  table header parameter `%s' not found", who,
                  tbstrto8(keyword).c_str());
    return h(tbh_whole_value(tp, parnum, dtype).data());
}

// A header number: an infinity as the add writes one (the host's formatted
// output gives inf and -inf for an infinite double or real), else the
// number the value begins with; INDEF_DOUBLE when there is none.
double scan_double(const hstr& value) {
    double d;
    if (tbz_infinity(value.c_str(), d)) return d;
    hrt_sscan(value.c_str());
    if (!hrt_gargd(&d)) d = INDEF_DOUBLE;
    return d;
}

// The table when it is a FITS table, whose keywords the FITS format reads.
TbTable* fits_table(IRAFPointer tp, const char* who) {
    TbTable* t = tbtptr(tp, who);
    return t->table_type == TKIND_FITS ? t : nullptr;
}

}  // namespace

bool tbhisc(const XCHAR* keyword) {
    hstr k = keyword8(keyword);
    if (strip(k).empty()) return true;
    hstr r = rstrip(k);
    return r == h8("HISTORY") || r == h8("COMMENT");
}

bool tbhkeq(const XCHAR* keyword, const XCHAR* record) {
    hstr k = keyword8(keyword);
    for (size_t i = 0; i < k.size(); i++)
        if (record[i] != k[i]) return false;
    return k.size() >= KEYLEN || record[k.size()] == ' ';
}

void tbhfkw(IRAFPointer tp, const XCHAR* keyword, int& parnum) {
    TbTable* t = tbtptr(tp, "tbhfkw");
    parnum = 0;
    if (t->table_type == TKIND_FITS) {
        parnum = tbffkw(t, keyword);
        return;
    }
    for (int i = 1; i <= t->nparams; i++) {
        hstr rec = read_record(t, i);
        if (tbhkeq(keyword, rec.c_str())) {
            parnum = i;
            return;
        }
    }
}

void tbhfcm(const XCHAR* record, int& index) {
    index = 0;
    hstr rec = h(record);
    if (rec.size() < VALCOL + 1) return;
    // History and comment text is written as it is, with no comment: a
    // quote that begins it is part of the text.
    if (tbhisc(rec.substr(0, KEYLEN).c_str())) return;
    if (rec[KEYLEN] == PTYPE_TEXT && !is_quote(rec[VALCOL])) return;
    size_t ip = VALCOL;
    if (is_quote(rec[VALCOL]))
        unquote(rec, VALCOL, ip);
    else
        next_word(rec, ip);
    while (ip < rec.size() && (rec[ip] == ' ' || rec[ip] == '\t')) ip++;
    if (ip < rec.size()) index = static_cast<int>(ip) + 1;
}

namespace {

// Keyword, type and whole value of parameter parnum of a table that is not
// FITS.
hstr read_param(TbTable* t, int parnum, XCHAR* keyword, int& dtype) {
    hstr rec = read_record(t, parnum);
    int k = 0;
    for (; k < KEYLEN && k < static_cast<int>(rec.size()) && rec[k] != ' '; k++) keyword[k] = rec[k];
    keyword[k] = 0;
    dtype = letter_type(rec.size() > KEYLEN ? rec[KEYLEN] : 0);
    size_t cut = comment_at(rec);
    if (cut != hstr::npos) {
        while (cut > VALCOL + 1 && (rec[cut - 1] == ' ' || rec[cut - 1] == '\t')) cut--;
        rec.resize(cut);
    }
    hstr v;
    // A binary table's history and comment text is written as it is; a text
    // table's is quoted when it begins with a quote.
    bool raw = t->table_type != TKIND_TEXT && tbhisc(rec.substr(0, KEYLEN).c_str());
    if (!raw && rec.size() > VALCOL && is_quote(rec[VALCOL])) {
        size_t end;
        v = unquote(rec, VALCOL, end);
    } else if (rec.size() > VALCOL) {
        v = rec.substr(VALCOL);
    }
    return rstrip(v);
}

}  // namespace

void tbhgnp(IRAFPointer tp, int parnum, XCHAR* keyword, int& dtype, XCHAR* value) {
    TbTable* t = tbtptr(tp, "tbhgnp");
    keyword[0] = 0;
    value[0] = 0;
    dtype = 0;
    if (parnum < 1 || parnum > t->nparams) return;
    if (t->table_type == TKIND_FITS) {
        XCHAR comment[REC + 1];
        tbfgnp(t, parnum, keyword, dtype, value, comment, REC);
        return;
    }
    tbstrcpy(value, read_param(t, parnum, keyword, dtype).c_str(), REC);
}

std::vector<XCHAR> tbh_whole_value(IRAFPointer tp, int parnum, int& dtype) {
    TbTable* t = tbtptr(tp, "tbhgnp");
    XCHAR keyword[REC + 1];
    hstr v;
    if (t->table_type == TKIND_FITS || parnum < 1 || parnum > t->nparams) {
        XCHAR value[REC + 1];
        tbhgnp(tp, parnum, keyword, dtype, value);
        v = h(value);
    } else {
        v = read_param(t, parnum, keyword, dtype);
    }
    return std::vector<XCHAR>(v.c_str(), v.c_str() + v.size() + 1);
}

void tbhfkr(IRAFPointer tp, const XCHAR* keyword, int& dtype, XCHAR* value, int& parnum) {
    TbTable* t = tbtptr(tp, "tbhfkr");
    dtype = 0;
    value[0] = 0;
    tbhfkw(tp, keyword, parnum);
    if (parnum > 0) {
        XCHAR kw[KEYLEN + 1];
        tbhgnp(t->handle, parnum, kw, dtype, value);
    }
}

void tbhpnp(IRAFPointer tp, int parnum, const XCHAR* keyword, int dtype, const XCHAR* value) {
    TbTable* t = tbtptr(tp, "tbhpnp");
    if (parnum < 1 || parnum > t->maxpar) tb_error(TERR_GENERAL, "tbhpnp:  parnum out of range");
    if (t->table_type == TKIND_FITS) {
        tbfpnp(t, parnum, keyword, dtype, value);
        return;
    }
    hstr kw = keyword8(keyword);
    hstr val = strip(h(value));
    check_text_fits(t, kw, dtype, val, "tbhpnp");
    hstr old_comment;
    if (parnum <= t->nparams) {
        hstr old = read_record(t, parnum);
        if (tbhkeq(kw.c_str(), old.c_str())) {
            size_t at = comment_at(old);
            if (at != hstr::npos) old_comment = old.substr(at);
        }
    }
    hstr rec = kw;
    rec.resize(KEYLEN, ' ');
    rec += static_cast<XCHAR>(type_letter(dtype));
    bool comment_ok = true;
    if (dtype == DTYPE_BOOL) {
        std::string b = lower8(val);
        rec += h8(b == "1" || b == "yes" || b == "y" || b == "true" || b == "t" ? "1" : "0");
    } else if (type_letter(dtype) == PTYPE_TEXT) {
        hstr quoted = quote(val);
        if (quoted.size() > 71 || tbhisc(kw.c_str())) {
            rec += val;
            comment_ok = false;
        } else {
            rec += quoted;
        }
    } else {
        rec += format_number(dtype, val);
    }
    if (comment_ok && !old_comment.empty()) {
        rec += static_cast<XCHAR>(' ');
        rec += old_comment;
    }
    write_record(t, parnum, rec);
    t->changed = 1;
}

namespace {

// Whether a text holds something besides blanks, tabs and quotes.
bool has_content(const hstr& s) {
    for (XCHAR c : s)
        if (c != ' ' && c != '\t' && !is_quote(c)) return true;
    return false;
}

// The value and comment of an appended parameter. A text is a value and
// comment only when it begins with a quoted string that holds more than
// blanks and quotes and is followed by a blank or nothing; any other text
// is the value whole (so a text of quote characters alone is kept as it
// is). Other types: the first word and the rest. History and comment text
// has no comment: it is the value whole, quotes and all.
void split_value(const hstr& v, int dtype, hstr& val, hstr& comment, bool commentary) {
    size_t ip = 0;
    while (ip < v.size() && (v[ip] == ' ' || v[ip] == '\t')) ip++;
    val = v;
    comment.clear();
    if (commentary) return;
    if (type_letter(dtype) == PTYPE_TEXT) {
        if (ip >= v.size() || !is_quote(v[ip])) return;
        size_t end;
        bool closed;
        hstr q = unquote(v, ip, end, &closed);
        if (!closed || !has_content(q) || (end < v.size() && v[end] != ' ' && v[end] != '\t')) return;
        val = q;
        ip = end;
    } else {
        val = next_word(v, ip);
    }
    while (ip < v.size() && (v[ip] == ' ' || v[ip] == '\t')) ip++;
    comment = v.substr(ip);
}

}  // namespace

void tbhanp(IRAFPointer tp, const XCHAR* keyword, int dtype, const XCHAR* value, int& parnum) {
    TbTable* t = tbtptr(tp, "tbhanp");
    if (t->table_type == TKIND_TEXT) {
        // The line holds a text split off a comment, or one beginning with
        // a quote, in quotes, as the record of a binary table does; blanks
        // and tabs around the value are no part of it there (tbhpnp), nor
        // here, where quotes would otherwise keep them.
        hstr val, comment, line = h(value);
        bool commentary = tbhisc(keyword8(keyword).c_str());
        split_value(line, dtype, val, comment, commentary);
        if (type_letter(dtype) == PTYPE_TEXT) {
            if (!commentary) val = strip(val);
            line = comment.empty() ? as_value(val) : quote(val) + static_cast<XCHAR>(' ') + comment;
        }
        return tbz_append_param(t, keyword, dtype, line.c_str(), parnum);
    }
    if (t->table_type == TKIND_FITS) {
        parnum = tbfanp(t, keyword, dtype, value);
        return;
    }
    hstr val, comment;
    split_value(h(value), dtype, val, comment, tbhisc(keyword8(keyword).c_str()));
    // A history or comment text longer than a record goes on in further
    // records of the same keyword, as such text does in FITS headers, so a
    // long one (a full 72-character FITS card) loses nothing.
    constexpr size_t room = REC - VALCOL;
    if (tbhisc(keyword8(keyword).c_str()) && type_letter(dtype) == PTYPE_TEXT && strip(val).size() > room) {
        hstr rest = strip(val);
        while (rest.size() > room) {
            tbhanp(tp, keyword, dtype, rest.substr(0, room).c_str(), parnum);
            rest.erase(0, room);
        }
        return tbhanp(tp, keyword, dtype, rest.c_str(), parnum);
    }
    check_text_fits(t, keyword8(keyword), dtype, strip(val), "tbhanp");
    if (t->nparams >= t->maxpar) tbtchs(tp, t->maxpar + 5, -1, -1, -1);
    // The parameter counts once its record is written; a failed add (a
    // table not yet created has no file) leaves the header as it was.
    int old_nparams = t->nparams;
    parnum = old_nparams + 1;
    hrt_errrec err{};
    if (hrt_iferr(
            [&] {
                write_record(t, parnum, hstr(REC, ' '));
                tbhpnp(tp, parnum, keyword, dtype, val.c_str());
                t->nparams = parnum;
                tbhpcm(tp, keyword, comment.c_str());
            },
            &err)) {
        t->nparams = old_nparams;
        parnum = 0;
        hrt_error(err);
    }
}

void tbhpcm(IRAFPointer tp, const XCHAR* keyword, const XCHAR* comment) {
    TbTable* t = tbtptr(tp, "tbhpcm");
    if (comment == nullptr || comment[0] == 0) return;
    if (t->table_type == TKIND_FITS) {
        tbfpcm(t, keyword, comment);
        return;
    }
    if (tbhisc(keyword)) return;
    int parnum = find(t, keyword);
    if (parnum == 0)
        tb_errorf(TERR_GENERAL, "tbhpcm:  keyword `%s' not found in table `%s'", tbstrto8(keyword).c_str(),
                  tbstrto8(t->table_name).c_str());
    hstr rec = read_record(t, parnum);
    hstr head = rec.substr(0, VALCOL < rec.size() ? VALCOL : rec.size());
    head.resize(VALCOL, ' ');
    hstr rest = rec.size() > VALCOL ? rec.substr(VALCOL) : hstr();
    hstr out = head;
    if (rec.size() > KEYLEN && rec[KEYLEN] == PTYPE_TEXT) {
        hstr value;
        if (!rest.empty() && is_quote(rest[0])) {
            size_t end;
            value = unquote(rest, 0, end);
        } else {
            if (rec.size() > 78) return;
            value = rstrip(rest);
        }
        // A comment goes after the value in quotes: in a binary record, a
        // value whose quoted form leaves no room (quotes doubled) keeps its
        // record, without the comment.
        hstr quoted = quote(value);
        if (t->table_type != TKIND_TEXT && quoted.size() + 1 >= static_cast<size_t>(REC - VALCOL)) return;
        out += quoted;
        out += static_cast<XCHAR>(' ');
    } else {
        size_t ip = 0;
        out += next_word(rest, ip);
        out += static_cast<XCHAR>(' ');
    }
    out += h(comment);
    write_record(t, parnum, out);
    t->changed = 1;
}

void tbhgcm(IRAFPointer tp, const XCHAR* keyword, XCHAR* comment, int maxch) {
    TbTable* t = tbtptr(tp, "tbhgcm");
    comment[0] = 0;
    if (t->table_type == TKIND_FITS) {
        tbfgcm(t, keyword, comment, maxch);
        return;
    }
    if (tbhisc(keyword)) return;
    int parnum = find(t, keyword);
    if (parnum == 0)
        tb_errorf(TERR_GENERAL, "tbhgcm:  keyword `%s' not found in table `%s'", tbstrto8(keyword).c_str(),
                  tbstrto8(t->table_name).c_str());
    hstr rec = read_record(t, parnum);
    size_t at = comment_at(rec);
    if (at != hstr::npos) tbstrcpy(comment, rstrip(rec.substr(at)).c_str(), maxch);
}

void tbhrpr(IRAFPointer tp, int parnum, XCHAR* record) {
    TbTable* t = tbtptr(tp, "tbhrpr");
    if (t->table_type == TKIND_TEXT) return tbz_read_param(t, parnum, record);
    if (t->table_type == TKIND_FITS) tbf_header("tbhrpr");
    tbl_read_param(t, parnum, record);
}

void tbhwpr(IRAFPointer tp, int parnum, const XCHAR* record) {
    TbTable* t = tbtptr(tp, "tbhwpr");
    if (t->table_type == TKIND_TEXT) return tbz_write_param(t, parnum, record);
    if (t->table_type == TKIND_FITS) tbf_header("tbhwpr");
    tbl_write_param(t, parnum, record);
}

void tbhadd(IRAFPointer tp, const XCHAR* keyword, double value) {
    numeric_add(tp, keyword, DTYPE_DOUBLE, fmt_double(value), value, false, "tbhadd", "tbhadd");
}
void tbhadr(IRAFPointer tp, const XCHAR* keyword, float value) {
    numeric_add(tp, keyword, DTYPE_REAL, fmt_real(value), value, false, "tbhadr", "tbhadr");
}
void tbhadi(IRAFPointer tp, const XCHAR* keyword, int value) {
    numeric_add(tp, keyword, DTYPE_INT, fmt_int(value), value, false, "tbhadi", "tbhadi");
}
void tbhadb(IRAFPointer tp, const XCHAR* keyword, int value) {
    numeric_add(tp, keyword, DTYPE_BOOL, fmt_int(value != 0 ? 1 : 0), value, false, "tbhadb", "tbhadb");
}
void tbhadt(IRAFPointer tp, const XCHAR* keyword, const XCHAR* text) {
    TbTable* t = writable(tp, "tbhadt");
    add_value(t, keyword, DTYPE_CHAR, h(text), false, "tbhadt", "tbhadt");
}
void tbhptd(IRAFPointer tp, const XCHAR* keyword, double value) {
    numeric_add(tp, keyword, DTYPE_DOUBLE, fmt_double(value), value, true, "tbhptd", "tbhadd");
}
void tbhptr(IRAFPointer tp, const XCHAR* keyword, float value) {
    numeric_add(tp, keyword, DTYPE_REAL, fmt_real(value), value, true, "tbhptr", "tbhadr");
}
void tbhpti(IRAFPointer tp, const XCHAR* keyword, int value) {
    numeric_add(tp, keyword, DTYPE_INT, fmt_int(value), value, true, "tbhpti", "tbhadi");
}
void tbhptb(IRAFPointer tp, const XCHAR* keyword, int value) {
    numeric_add(tp, keyword, DTYPE_BOOL, fmt_int(value != 0 ? 1 : 0), value, true, "tbhptb", "tbhadb");
}
void tbhptt(IRAFPointer tp, const XCHAR* keyword, const XCHAR* text) {
    TbTable* t = writable(tp, "tbhptt");
    if (t->table_type == TKIND_FITS) {
        tbfhpt(t, keyword, text);
        return;
    }
    if (tbhisc(keyword)) tb_error(TERR_ADD_COMMENT, "use tbhadt, not tbhptt, to add new comment or history");
    add_value(t, keyword, DTYPE_CHAR, h(text), true, "tbhptt", "tbhadt");
}

double tbhgtd(IRAFPointer tp, const XCHAR* keyword) {
    if (TbTable* t = fits_table(tp, "tbhgtd")) return tbfhgd(t, keyword);
    int dtype;
    return scan_double(get_value(tp, keyword, "tbhgtd", dtype));
}

float tbhgtr(IRAFPointer tp, const XCHAR* keyword) {
    if (TbTable* t = fits_table(tp, "tbhgtr")) return tbfhgr(t, keyword);
    int dtype;
    hstr v = get_value(tp, keyword, "tbhgtr", dtype);
    double inf;
    if (tbz_infinity(v.c_str(), inf)) return inf < 0 ? -HUGE_VALF : HUGE_VALF;
    hrt_sscan(v.c_str());
    float r;
    hrt_gargr(&r);
    return r;
}

int tbhgti(IRAFPointer tp, const XCHAR* keyword) {
    if (TbTable* t = fits_table(tp, "tbhgti")) return tbfhgi(t, keyword);
    int dtype;
    return tb_conv<TB_PUT, TB_DOUBLE, TB_INT>(scan_double(get_value(tp, keyword, "tbhgti", dtype)));
}

int tbhgtb(IRAFPointer tp, const XCHAR* keyword) {
    if (TbTable* t = fits_table(tp, "tbhgtb")) return tbfhgb(t, keyword);
    int dtype;
    hstr v = get_value(tp, keyword, "tbhgtb", dtype);
    double d = scan_double(v);
    if (d == INDEF_DOUBLE && dtype == DTYPE_CHAR) {
        std::string w = lower8(strip(v));
        if (w == "yes" || w == "y" || w == "true" || w == "t") d = 1.0;
        if (w == "no" || w == "n" || w == "false" || w == "f") d = 0.0;
    }
    return d != INDEF_DOUBLE && d >= 0.5 && d < 1.5 ? 1 : 0;
}

void tbhgtt(IRAFPointer tp, const XCHAR* keyword, XCHAR* text, int maxch) {
    if (TbTable* t = fits_table(tp, "tbhgtt")) return tbfhgt(t, keyword, text, maxch);
    int dtype;
    tbstrcpy(text, get_value(tp, keyword, "tbhgtt", dtype).c_str(), maxch);
}

void tbhcal(IRAFPointer itp, IRAFPointer otp) {
    TbTable* in = tbtptr(itp, "tbhcal");
    TbTable* out = tbtptr(otp, "tbhcal");
    if (!out->file_open) tb_error(TERR_GENERAL, "tbhcal:  output table is not open yet");
    if (out->write_protected) tb_error(TERR_READONLY, "tbhcal:  can't write to table; it's readonly");
    if (in->table_type == TKIND_FITS || out->table_type == TKIND_FITS) {
        tbfcal(in, out);
        out->changed = 1;
        return;
    }
    // A text table's value may be longer than a binary table's record
    // holds: the copy is refused, naming it, before anything is copied.
    // Records of other values that are longer (a long comment) are made
    // anew rather than copied as they are.
    bool records_fit = true;
    for (int i = 1; i <= in->nparams && out->table_type != TKIND_TEXT; i++) {
        XCHAR kw[REC + 1];
        int dt;
        hstr val = read_param(in, i, kw, dt);
        hstr v = strip(val);
        if (tbhisc(keyword8(kw).c_str()) && v.size() > static_cast<size_t>(REC - VALCOL))
            records_fit = false;  // added in more than one record
        else
            check_text_fits(out, keyword8(kw), dt, v, "tbhcal");
        if (read_record(in, i).size() > static_cast<size_t>(REC)) records_fit = false;
    }
    // A text table quotes history and comment text that begins with a
    // quote, a binary table holds it as it is: such a record is made anew.
    for (int i = 1; i <= in->nparams && (in->table_type == TKIND_TEXT) != (out->table_type == TKIND_TEXT); i++) {
        hstr rec = read_record(in, i);
        if (tbhisc(rec.substr(0, KEYLEN).c_str()) && rec.size() > VALCOL && is_quote(rec[VALCOL]))
            records_fit = false;
    }
    if (out->table_type == TKIND_TEXT && !in->comment_buf.empty()) tbbcmt(out, in->comment_buf.data());
    if (out->maxpar - out->nparams < in->nparams) tbtchs(otp, out->nparams + in->nparams + 5, -1, -1, -1);
    if (out->nparams == 0 && records_fit) {
        for (int i = 1; i <= in->nparams; i++) write_record(out, i, read_record(in, i));
        out->nparams = in->nparams;
    } else {
        // The output's keywords that are not comment keywords, by number.
        std::vector<std::pair<hstr, int>> known;
        for (int i = 1; i <= out->nparams; i++) {
            XCHAR kw[REC + 1], val[REC + 1];
            int dt;
            tbhgnp(otp, i, kw, dt, val);
            if (!tbhisc(kw)) known.push_back({h(kw), i});
        }
        for (int i = 1; i <= in->nparams; i++) {
            XCHAR kw[REC + 1], cut[REC + 1], cm[REC + 1];
            int dt;
            tbhgnp(itp, i, kw, dt, cut);
            hstr val = h(tbh_whole_value(itp, i, dt).data());
            tbhgcm(itp, kw, cm, REC);
            int at = 0;
            for (const auto& k : known)
                if (k.first == h(kw)) at = k.second;
            if (at > 0) {
                tbhpnp(otp, at, kw, dt, val.c_str());
            } else {
                // A text that an add would read as a quoted string (and a
                // comment) is put in quotes; any other, quotes alone
                // included, is kept as given by the add itself.
                hstr given = val;
                if (type_letter(dt) == PTYPE_TEXT && !tbhisc(kw)) {
                    hstr as_read, note;
                    split_value(val, dt, as_read, note, false);
                    if (as_read != val || !note.empty()) given = as_value(val);
                }
                tbhanp(otp, kw, dt, given.c_str(), at);
            }
            tbhpcm(otp, kw, cm);
        }
    }
    out->changed = 1;
}
