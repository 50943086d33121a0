// Header parameters of a text table: its "#k" lines, kept whole and in
// order, and the conversion between such a line and the parameter record
// through which the core reads and writes parameters (keyword in columns
// 1-8, type letter in column 9, value from column 10). A line may hold a
// longer value than the 80 characters of a binary table's record: the
// header-parameter routines take its record whole, the record routines
// (tbhrpr) cut to 80.
#include <algorithm>
#include <string>
#include <vector>

#include "lib/tbtables/tberr.h"
#include "lib/tbtables/binary/layout.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/text/text.h"

namespace {

constexpr int REC = TB_PARAM_RECORD_CHARS;  // characters of a parameter record
constexpr int KEYLEN = 8;                   // characters of a keyword
constexpr int VALCOL = 9;                   // 0-based index of the value in a record

using hstr = std::basic_string<XCHAR>;

hstr h8(const char* s) {
    hstr out;
    for (; *s != 0; s++) out += static_cast<XCHAR>(static_cast<signed char>(*s));
    return out;
}

bool is_blank(XCHAR c) { return c == ' ' || c == '\t'; }
bool ends_keyword(XCHAR c) { return c == 0 || is_blank(c) || c == '='; }
bool is_keyword_line(const XCHAR* s) { return s[0] == '#' && (s[1] == 'k' || s[1] == 'K') && s[2] == ' '; }

void store(TbTable* tp, const XCHAR* line, int parnum, bool mark_changed) {
    int len = tbstrlen(line);
    if (len > 0 && line[len - 1] == '\n') len--;
    if (len == 0) return;
    // A keyword line is one line of the file, kept as it stands: a line end
    // in it would make the rest a row, a column or a keyword of its own, and
    // any other control character would not read back as written. Lines
    // read from the file are kept as they are.
    for (int i = 0; mark_changed && i < len; i++)
        if ((line[i] >= 0 && line[i] < ' ' && line[i] != '\t') || line[i] == 127)
            tb_error(TERR_GENERAL, "text table keyword may not hold a newline or other control character");
    if (parnum < 1) parnum = tp->nparams + 1;
    if (parnum > tp->nparams + 1) tb_error(TERR_GENERAL, "tbzkey:  keyword number is out of range");
    if (tp->keyword_lines.empty() || tp->maxpar < parnum) tbtchs(tp->handle, tp->nparams + 128, -1, -1, -1);
    if (static_cast<int>(tp->keyword_lines.size()) < std::max(tp->maxpar, parnum))
        tp->keyword_lines.resize(static_cast<size_t>(std::max(tp->maxpar, parnum)));
    std::vector<XCHAR>& slot = tp->keyword_lines[static_cast<size_t>(parnum - 1)];
    slot.assign(line, line + len);
    slot.push_back(0);
    tp->nparams = std::max(tp->nparams, parnum);
    if (mark_changed) tp->changed = 1;
}

bool is_quote(XCHAR c) { return c == '"' || c == '\''; }

bool is_comment_keyword(const hstr& keyword) { return keyword == h8("HISTORY") || keyword == h8("COMMENT"); }

// How the reader judges a value from its first word.
int word_type(const XCHAR* value) {
    std::vector<XCHAR> word(static_cast<size_t>(tbstrlen(value)) + 1);
    int ip = 0, width, precision, datatype;
    char code;
    tbbwrd(value, ip, word.data(), static_cast<int>(word.size()) - 1, width, precision, datatype, code);
    return datatype;
}

// A text value as it is to stand after the "=". Bare it reads back whole
// unless its first word reads as a number (the parameter would turn into
// that number and the rest into its comment) or it begins with a quote;
// such a value is quoted, a quote inside doubled, as the header routines
// read it. The blanks around it are dropped as everywhere else.
hstr text_value(const hstr& value) {
    size_t from = 0, to = value.size();
    while (from < to && is_blank(value[from])) from++;
    while (to > from && is_blank(value[to - 1])) to--;
    if (from == to) return value;
    int datatype = word_type(value.c_str() + from);
    if (!is_quote(value[from]) && datatype != DTYPE_DOUBLE && datatype != DTYPE_INT) return value;
    hstr out(1, static_cast<XCHAR>('\''));
    for (size_t i = from; i < to; i++) {
        out += value[i];
        if (value[i] == '\'') out += value[i];
    }
    out += static_cast<XCHAR>('\'');
    return out;
}

// A real or double zero written "-0" reads as an int, which has no sign:
// written "-0.0" it stays a negative zero of its type.
hstr number_value(const hstr& value) {
    size_t from = 0;
    while (from < value.size() && is_blank(value[from])) from++;
    if (value.compare(from, 2, h8("-0")) != 0 || (from + 2 < value.size() && !is_blank(value[from + 2]))) return value;
    return value.substr(0, from + 2) + h8(".0") + value.substr(from + 2);
}

// The value part of a line for a parameter of the given type letter whose
// text from the "=" on is value (and, for a quoted text or a number, its
// comment). An unquoted text has no comment: it is the value whole.
hstr line_value(const hstr& keyword, char type, const hstr& value) {
    if (type == PTYPE_DOUBLE || type == PTYPE_REAL) return number_value(value);
    if (type != PTYPE_TEXT || is_comment_keyword(keyword)) return value;
    size_t from = 0;
    while (from < value.size() && is_blank(value[from])) from++;
    if (from < value.size() && is_quote(value[from])) return value;
    return text_value(value);
}

hstr trimmed_keyword(const hstr& field) {
    hstr k = field.substr(0, std::min<size_t>(field.size(), KEYLEN));
    while (!k.empty() && is_blank(k.back())) k.pop_back();
    for (XCHAR& c : k) c = hrt_hupper(c);
    return k;
}

}  // namespace

void tbzkey(TbTable* tp, const XCHAR* line, int parnum) { store(tp, line, parnum, true); }

void tbz_keep_key(TbTable* tp, const XCHAR* line) { store(tp, line, 0, false); }

void tbz_read_param(TbTable* tp, int parnum, XCHAR* record) {
    std::vector<XCHAR> whole = tbz_param_record(tp, parnum);
    tbstrcpy(record, whole.data(), REC);
}

std::vector<XCHAR> tbz_param_record(TbTable* tp, int parnum) {
    std::vector<XCHAR> record(1, 0);
    if (parnum < 1 || parnum > tp->nparams || parnum > static_cast<int>(tp->keyword_lines.size())) return record;
    const std::vector<XCHAR>& stored = tp->keyword_lines[static_cast<size_t>(parnum - 1)];
    if (stored.empty()) return record;
    const XCHAR* s = stored.data();
    int i = (s[0] == '#' && (s[1] == 'k' || s[1] == 'K')) ? 2 : 0;
    while (is_blank(s[i])) i++;
    hstr rec;
    for (; !ends_keyword(s[i]); i++)
        if (static_cast<int>(rec.size()) < KEYLEN) rec += hrt_hupper(s[i]);
    hstr keyword = rec;
    rec.resize(KEYLEN, ' ');
    while (is_blank(s[i])) i++;
    if (s[i] == 0) {
        rec += PTYPE_TEXT;
        record.assign(rec.c_str(), rec.c_str() + rec.size() + 1);
        return record;
    }
    if (s[i] == '=') i++;
    while (is_blank(s[i])) i++;
    const XCHAR* value = s + i;
    char type = PTYPE_TEXT;
    if (!is_comment_keyword(keyword)) {
        int datatype = word_type(value);
        if (datatype == DTYPE_DOUBLE) type = PTYPE_DOUBLE;
        if (datatype == DTYPE_INT) type = PTYPE_INT;
    }
    rec += static_cast<XCHAR>(type);
    rec += value;
    record.assign(rec.c_str(), rec.c_str() + rec.size() + 1);
    return record;
}

void tbz_write_param(TbTable* tp, int parnum, const XCHAR* record) {
    hstr line;
    if (is_keyword_line(record)) {
        line = record;
        size_t i = 3;
        while (i < line.size() && is_blank(line[i])) i++;
        for (; i < line.size() && !ends_keyword(line[i]); i++) line[i] = hrt_hupper(line[i]);
    } else {
        hstr rec = record;
        line = h8("#k ") + rec.substr(0, KEYLEN) + h8(" = ");
        if (rec.size() > VALCOL)
            line += line_value(trimmed_keyword(rec), static_cast<char>(rec[KEYLEN]), rec.substr(VALCOL));
    }
    tbzkey(tp, line.c_str(), parnum);
}

void tbz_append_param(TbTable* tp, const XCHAR* keyword, int dtype, const XCHAR* value, int& parnum) {
    char type = dtype == DTYPE_DOUBLE ? PTYPE_DOUBLE
                : dtype == DTYPE_REAL ? PTYPE_REAL
                : dtype == DTYPE_INT  ? PTYPE_INT
                : dtype == DTYPE_BOOL ? PTYPE_BOOL
                                      : PTYPE_TEXT;
    hstr line = h8("#k ") + hstr(keyword) + h8(" = ") + line_value(trimmed_keyword(keyword), type, value);
    tbzkey(tp, line.c_str(), 0);
    parnum = tp->nparams;
}
