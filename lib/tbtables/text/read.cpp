// Reading a text table into memory when it is opened: keyword and comment
// lines kept, columns taken from "#c" lines or inferred from the data, and
// every row stored in the columns' value arrays. The file syntax is
// described in text/text.h.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_indef.h"
#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/text/values.h"
#include "lib/tbtables/text/text.h"

namespace {

constexpr int COMMENT_CHARS = 5119;  // nominal size of the comment buffer at open

// One logical line and where it came from.
struct Line {
    std::vector<XCHAR> text = std::vector<XCHAR>(1, 0);  // the line, 0-terminated
    std::vector<XCHAR> word = std::vector<XCHAR>(1, 0);  // scratch for one word, as long as the line
    int len = 0;      // characters, or TBZ_EOF
    int lineno = 0;   // physical lines read so far
    int kind = 0;     // TBZ_ line kind

    void next(int fd) {
        len = tbzlin(fd, text, TBZ_LINE_MAX, lineno, kind);
        if (len >= 0 && word.size() < static_cast<size_t>(len) + 1) word.resize(static_cast<size_t>(len) + 1);
    }
    int room() const { return static_cast<int>(word.size()) - 1; }
};

// The word that begins after `from` starts with an unquoted comma: a
// placeholder that leaves its cell null, not a value.
bool comma_at(const XCHAR* line, int from) {
    while (line[from] == ' ' || line[from] == '\t') from++;
    return line[from] == ',';
}

bool begins(const XCHAR* s, const char* head) {
    for (int i = 0; head[i] != 0; i++)
        if (s[i] != head[i]) return false;
    return true;
}

// An int column's value from a word: the number the word begins with,
// rounded when it has a fraction or an exponent (as a format such as %e
// writes an int), or the null.
int32_t int_value(const XCHAR* word) {
    size_t ip = 0;
    int i;
    if (hrt_ctoi(word, &ip, &i) > 0 && word[ip] != '.' && word[ip] != 'e' && word[ip] != 'E' && word[ip] != 'd' &&
        word[ip] != 'D')
        return i;
    double d;
    ip = 0;
    if (hrt_ctod(word, &ip, &d) == 0 || hrt_isnand(d) || std::fabs(d) >= 2147483647.5) return INDEF_INT;
    return static_cast<int32_t>(std::lround(d));
}

// Stores one word as the value of a column (tbzpbt).
void tbzpbt(TbTable* t, TbColumn* cp, int row, const XCHAR* word) {
    tbzwer(t, row);
    TbzValues& v = tbz_values(cp, "tbzpbt");
    if (v.datatype == DTYPE_DOUBLE) {
        double d;
        v.d[row - 1] = tbz_ctod(word, d) ? d : INDEF_DOUBLE;
    } else if (v.datatype == DTYPE_INT) {
        v.i[row - 1] = int_value(word);
    } else {
        tbz_set_text(v, row, word);
    }
}

[[noreturn]] void too_wide(int lineno) {
    tb_errorf(TERR_GENERAL, "string in line %d is too long for a table; the maximum is %d", lineno, DTYPE_STRING_MAX);
}

void add_column(TbTable* t, const XCHAR* name, const XCHAR* units, const XCHAR* format, int datatype) {
    // tbcadd reads its texts from slots of TB_NAME_SLOT characters.
    XCHAR n[TB_NAME_SLOT], u[TB_NAME_SLOT], f[TB_NAME_SLOT];
    tbstrcpy(n, name, TB_COLTEXT_CHARS);
    tbstrcpy(u, units, TB_COLTEXT_CHARS);
    tbstrcpy(f, format, TB_COLTEXT_CHARS);
    IRAFPointer cp = 0;
    int one = 1;
    tbcadd(t->handle, &cp, n, u, f, &datatype, &one, 1);
}

// The print format of a guessed double column: "%w.pc".
std::string double_format(const TbzGuess& f) {
    int w = std::min(f.width, 25);
    char code = (f.code == 'h' || f.code == 'm') ? f.code : 'g';
    int p = code == 'g' ? std::min(std::max(w - 2, f.precision), 16) : std::min(f.precision, 16);
    return "%" + std::to_string(w) + "." + std::to_string(p) + code;
}

// The columns a plain table's first data line defines (tbzcol): one for
// each word.
void first_line(std::vector<TbzGuess>& cols, const XCHAR* line, XCHAR* word, int room) {
    if (begins(line, "SIMPLE  = ")) tb_error(TERR_GENERAL, "file is an image header, not a table");
    int ip = 0;
    for (;;) {
        int start = ip, width, precision, datatype;
        char code;
        if (tbbwrd(line, ip, word, room, width, precision, datatype, code) == 0) break;
        if (comma_at(line, start)) continue;
        // The column also owns the blanks before its word, so that a
        // right-justified layout keeps its widths.
        int stretch = cols.empty() ? ip : ip - start - 1;
        width = std::max(width, stretch);
        if (datatype < 0) datatype = -std::min(width, static_cast<int>(DTYPE_STRING_MAX));
        cols.push_back({datatype, width, precision, code});
    }
}

}  // namespace

// What one data line tells of the columns (tbzmem without the storing): a
// column widens, or becomes a double or a string column, as its words ask.
// The guess depends only on the words, so that the values can be stored
// once the types are known, each word as it is written.
void tbz_guess_line(std::vector<TbzGuess>& cols, bool first, const XCHAR* line, XCHAR* word, int room, int lineno) {
    if (first) first_line(cols, line, word, room);
    int ip = 0;
    size_t i = 0;
    for (;;) {
        int start = ip, width, precision, datatype;
        char code;
        if (tbbwrd(line, ip, word, room, width, precision, datatype, code) == 0) break;
        if (++i > cols.size())
            tb_errorf(TERR_GENERAL, "column found in line %d that was not defined in first row", lineno);
        if (width > DTYPE_STRING_MAX) too_wide(lineno);
        TbzGuess& f = cols[i - 1];
        f.width = std::max(f.width, width);
        f.precision = std::max(f.precision, precision);
        if (comma_at(line, start)) continue;
        if (f.datatype < 0) {
            if (-f.datatype < width) f.datatype = -width;
        } else if (datatype < 0) {
            f.datatype = -std::clamp(f.width, 1, static_cast<int>(DTYPE_STRING_MAX));
            f.code = 's';
        } else if (f.datatype == DTYPE_INT && datatype == DTYPE_DOUBLE && !begins(word, "INDEF")) {
            f.datatype = DTYPE_DOUBLE;
        }
        if (f.datatype == DTYPE_DOUBLE) {
            if (code == 'h') {
                if (f.code == 'g') f.precision = std::max({f.precision - 6, precision, 1});
                f.code = 'h';
            } else if (code == 'm') {
                if (f.code == 'g') f.precision = std::max({f.precision - 4, precision, 1});
                if (f.code != 'h') f.code = 'm';
            } else if (code == 'g' && f.code == 'd') {
                f.code = 'g';
            }
        }
    }
}

std::string tbz_guess_format(const TbzGuess& g) {
    if (g.datatype == DTYPE_DOUBLE) return double_format(g);
    if (g.datatype == DTYPE_INT) return "%" + std::to_string(std::min(g.width, 11)) + "d";
    return "%-" + std::to_string(-g.datatype) + "s";
}

namespace {

// Plain table: one data line as row `row` of the columns guessed (tbzmem).
void tbzmem(TbTable* t, const XCHAR* line, XCHAR* word, int room, int row) {
    tbzwer(t, row);
    int ip = 0, i = 0;
    for (;;) {
        int start = ip, width, precision, datatype;
        char code;
        if (tbbwrd(line, ip, word, room, width, precision, datatype, code) == 0) break;
        ++i;
        if (comma_at(line, start)) continue;
        tbzpbt(t, tb_column_of(t, i), row, word);
    }
}

// Column-definition table: one data line as row `row` (tbzmex).
void tbzmex(TbTable* t, Line& ln, int row) {
    tbzwer(t, row);
    int ip = 0, i = 0;
    for (;;) {
        int start = ip, width, precision, datatype;
        char code;
        XCHAR* word = ln.word.data();
        if (tbbwrd(ln.text.data(), ip, word, ln.room(), width, precision, datatype, code) == 0) break;
        if (++i > t->ncols)
            tb_errorf(TERR_GENERAL, "column was found that was not explicitly defined (line %d)", ln.lineno);
        int len = tbstrlen(word);
        if (len > DTYPE_STRING_MAX) too_wide(ln.lineno);
        if (len == 1 && comma_at(ln.text.data(), start)) continue;
        TbColumn* cp = tb_column_of(t, i);
        if (cp->datatype > 0 && len > 0 && word[len - 1] == ',') word[len - 1] = 0;
        tbzpbt(t, cp, row, word);
    }
}

// A "#c" line: name, type, format, units (tbbecd).
void tbbecd(TbTable* t, Line& ln) {
    const XCHAR* line = ln.text.data();
    std::vector<XCHAR> words[4];
    size_t room = static_cast<size_t>(std::max(ln.len, 1));
    for (auto& w : words) w.assign(room + 1, 0);
    size_t ip = 3;  // after "#c "
    int found = 0;
    while (found < 4 && hrt_ctowrd(line, &ip, words[found].data(), room) > 0) found++;
    if (found < 1) tb_error(TERR_GENERAL, "could not read column name");
    if (found < 2) tbstrfrom8(words[1].data(), "d", 1);
    XCHAR format[TB_COLTEXT_CHARS + 1];
    tbbftp(words[2].data(), format);
    int datatype;
    tbztyp(words[1].data(), datatype);
    add_column(t, words[0].data(), words[3].data(), format, datatype);
}

// Keyword and comment lines, wherever they stand, are kept for write-back.
bool keep_line(TbTable* t, Line& ln) {
    if (ln.kind == TBZ_KEYWORD) {
        tbz_keep_key(t, ln.text.data());
        return true;
    }
    if (ln.kind == TBZ_COMMENT) {
        tbbcmt(t, ln.text.data());
        return true;
    }
    return false;
}

[[noreturn]] void coldef_after_data() {
    tb_error(TERR_GENERAL, "tbtopn:  column definitions must precede all data lines");
}

// Classifies the file from its first lines (tbzsub): keyword and comment
// lines are kept until a column definition, a data line or the end.
int tbzsub(TbTable* t, Line& ln) {
    for (ln.next(t->fd); ln.len != TBZ_EOF; ln.next(t->fd)) {
        if (keep_line(t, ln)) continue;
        return ln.kind == TBZ_COLDEF ? TSUB_TEXT_COLDEFS : TSUB_TEXT_PLAIN;
    }
    return TSUB_TEXT_PLAIN;
}

// Plain table, from the line that ended the classification (tbzrds). The
// types are guessed from every data line before any value is stored, so
// that a column that turns out to hold strings keeps each word as it is
// written, not a number written anew.
void tbzrds(TbTable* t, Line& ln) {
    std::vector<TbzGuess> cols;
    std::vector<XCHAR> data;    // the data lines, each 0-terminated
    std::vector<size_t> start;  // where each begins in data
    size_t longest = 0;
    for (; ln.len != TBZ_EOF; ln.next(t->fd)) {
        if (keep_line(t, ln)) continue;
        if (ln.kind == TBZ_COLDEF) coldef_after_data();
        tbz_guess_line(cols, start.empty(), ln.text.data(), ln.word.data(), ln.room(), ln.lineno);
        start.push_back(data.size());
        data.insert(data.end(), ln.text.begin(), ln.text.begin() + ln.len + 1);
        longest = std::max(longest, static_cast<size_t>(ln.len));
    }
    XCHAR empty[1] = {0};
    for (size_t j = 0; j < cols.size(); j++) {
        std::string name = "c" + std::to_string(j + 1);
        XCHAR xname[TB_NAME_SLOT];
        tbstrfrom8(xname, name.c_str(), TB_COLTEXT_CHARS);
        add_column(t, xname, empty, empty, cols[j].datatype);
    }
    // Data lines without a word (a lone backslash) define no column; with
    // no column they make no row, as the table written again has none.
    if (cols.empty()) start.clear();
    std::vector<XCHAR> word(longest + 1, 0);
    if (!start.empty()) tbzwer(t, static_cast<int>(start.size()));
    for (size_t r = 0; r < start.size(); r++)
        tbzmem(t, data.data() + start[r], word.data(), static_cast<int>(longest), static_cast<int>(r) + 1);
    for (int j = 1; j <= t->ncols; j++) {
        TbColumn* cp = tb_column_of(t, j);
        tbstrfrom8(cp->print_format, tbz_guess_format(cols[static_cast<size_t>(j - 1)]).c_str(), TB_COLTEXT_CHARS);
        cp->cell_length = tbz_cell_length(cp->datatype);
        cp->nelem = 1;
    }
}

// Column-definition table, from its first "#c" line (tbzrdx).
void tbzrdx(TbTable* t, Line& ln) {
    int row = 0;
    for (; ln.len != TBZ_EOF; ln.next(t->fd)) {
        if (keep_line(t, ln)) continue;
        if (ln.kind == TBZ_COLDEF) {
            if (row > 0) coldef_after_data();
            tbbecd(t, ln);
        } else {
            tbzmex(t, ln, ++row);
        }
    }
}

}  // namespace

void tbz_no_extension(const TbTable* t) {
    if (t->hdu >= 0 || t->hdu_name[0] != 0 || t->extver > 0 || t->replace_hdu != 0)
        tb_errorf(TERR_GENERAL, "can't open an extension of `%s'; the file is a text table, which holds no extensions",
                  tbstrto8(t->table_name).c_str());
}

void tbzopn(TbTable* t) {
    tbz_no_extension(t);
    t->fd = hrt_open(t->table_name, t->iomode, HRT_TEXT_FILE);
    if (t->iomode != TMODE_READ) hrt_lock_writer(t->fd, "table");
    t->file_open = 1;
    t->data_start = 0;
    t->colptr.assign(static_cast<size_t>(std::max(t->alloc_cols, 0)), 0);
    if (t->maxpar < 1) t->maxpar = 128;
    t->keyword_lines.assign(static_cast<size_t>(t->maxpar), {});
    t->comment_buf.assign(1, 0);
    t->comment_bufsize = COMMENT_CHARS;

    Line ln;
    t->table_subtype = tbzsub(t, ln);
    if (t->table_subtype == TSUB_TEXT_COLDEFS)
        tbzrdx(t, ln);
    else
        tbzrds(t, ln);
    t->rowlen = tbz_row_length(t);
    t->used_rowlen = t->rowlen;
}
