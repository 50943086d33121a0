// Writing a text table: the file of a new table, the kept comment lines,
// and the whole table written anew when a changed table is closed. The file
// syntax is described in text/text.h.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_replace.h"
#include "lib/hostrt/hrt_format.h"
#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/text/values.h"
#include "lib/tbtables/text/text.h"

namespace {

constexpr int NEW_COMMENT_CHARS = 1023;  // nominal size of a new table's comment buffer
constexpr int COMMENT_GROWTH = 1024;     // room added when the comment buffer fills
constexpr size_t PATH_CHARS = 4095;      // an expanded file name

bool is_blank(XCHAR c) { return c == ' ' || c == '\t'; }

std::string str8(const XCHAR* s) { return tbstrto8(s); }

// Whether a string cell must be written between double quotes to read back
// as it is: empty, only blanks, a blank or control character inside, a
// leading comma, a character that the reader would take as a quote, a
// comment, an escape or a line end, and a leading or trailing blank, which
// an unquoted word would lose.
bool needs_quotes(const std::string& s) {
    size_t b = s.size();
    while (b > 0 && (s[b - 1] == ' ' || s[b - 1] == '\t')) b--;
    if (b < s.size()) return true;
    if (b == 0 || s[0] == ',' || s[0] == ' ' || s[0] == '\t') return true;  // a leading comma reads as a null
    for (size_t i = 0; i < b; i++)
        if (static_cast<unsigned char>(s[i]) <= ' ' || s[i] == 127) return true;
    return s.find_first_of("\"'#\\") != std::string::npos;
}

// Between double quotes, with the quote, the backslash and the newline
// escaped as the word reader decodes them; other control characters stay
// raw, which inside quotes never stand at a line's end.
std::string in_quotes(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        else if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// A name, format or units on a "#c" line: one word as the reader splits it.
// A control character goes between quotes too: a CR that ended up at the
// line's end would be read as part of the line end.
std::string def_word(const std::string& s) {
    bool plain = !s.empty() && s[0] != '"' && s[0] != '\'';
    for (char c : s)
        if (static_cast<unsigned char>(c) <= ' ' || c == 127) plain = false;
    return plain ? s : in_quotes(s);
}

// Column names c1, c2, ... are the ones a plain table gives its columns.
bool plain_name(const XCHAR* name) {
    if (hrt_hlower(name[0]) != 'c' || name[1] < '1' || name[1] > '9') return false;
    for (int i = 2; name[i] != 0; i++)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

std::string type_word(int datatype) {
    if (datatype == DTYPE_DOUBLE) return "d";
    if (datatype == DTYPE_INT) return "i";
    if (datatype < 0) return "ch*" + std::to_string(-datatype);
    return "ch*1024";
}

// A cell is written with the conversion of the column's format alone: text
// around it would read back as words of other columns. A string cell takes
// only the conversion's flag and width: a precision would cut the value, or
// its closing quote.
std::string cell_format(const XCHAR* fmt, bool string) {
    int k = 0;
    while (fmt[k] != 0 && fmt[k] != '%') k++;
    hrt_fmtdesc fs{};
    size_t n = fmt[k] == 0 ? 0 : hrt_fmtparse(fmt + k, &fs);
    if (n == 0) return string ? "%s" : str8(fmt);
    if (!string) return str8(fmt + k).substr(0, n);
    return std::string("%") + (fs.left ? "-" : "") + (fs.width > 0 ? std::to_string(fs.width) : "") + "s";
}

void put_line(int fd, const std::string& line);

void write_coldefs(TbTable* t, int fd) {
    for (int j = 1; j <= t->ncols; j++) {
        TbColumn* cp = tb_column_of(t, j);
        std::string line = "#c " + def_word(str8(cp->cname)) + " " + type_word(cp->datatype) + " ";
        std::string fmt = str8(cp->print_format), units = str8(cp->units);
        if (!fmt.empty() || !units.empty()) line += def_word(fmt);
        line += " ";
        if (!units.empty()) line += def_word(units);
        put_line(fd, line);
    }
}

// Whether a word as written reads back exactly as v, its sign included
// (-0 is no 0).
bool reads_back(const std::string& word, double v) {
    std::vector<XCHAR> x(word.size() + 1, 0);
    for (size_t i = 0; i < word.size(); i++) x[i] = static_cast<XCHAR>(static_cast<unsigned char>(word[i]));
    size_t ip = 0;
    while (x[ip] == ' ') ip++;
    double d = 0;
    return hrt_ctod(x.data(), &ip, &d) > 0 && d == v && std::signbit(d) == std::signbit(v);
}

// A double as the column's format writes it when that reads back exactly;
// else in the fewest digits that do (up to 17 significant digits always
// do), in the format's field, so that a rewrite never changes a value.
std::string double_word(const char* fmt, const hrt_fmtdesc& fs, double v) {
    std::string word = hrt_format(fmt, {hrt_pargd(v)});
    if (v == INDEF_DOUBLE || hrt_isnand(v) || std::isinf(v) || reads_back(word, v)) return word;
    for (int digits = 15; digits <= 17; digits++) {
        word = hrt_format(("%." + std::to_string(digits) + "g").c_str(), {hrt_pargd(v)});
        if (reads_back(word, v)) break;
    }
    if (static_cast<int>(word.size()) < fs.width) {
        std::string pad(static_cast<size_t>(fs.width) - word.size(), ' ');
        word = fs.left ? word + pad : pad + word;
    }
    return word;
}

// An int as the column's format writes it when that reads back as the
// value (a fixed-point or exponent form may round it); else in decimal, in
// the format's field.
std::string int_word(const char* fmt, const hrt_fmtdesc& fs, int32_t v) {
    std::string word = hrt_format(fmt, {hrt_pargi(v)});
    if (fs.code == 'd' || reads_back(word, v)) return word;
    word = std::to_string(v);
    if (static_cast<int>(word.size()) < fs.width) {
        std::string pad(static_cast<size_t>(fs.width) - word.size(), ' ');
        word = fs.left ? word + pad : pad + word;
    }
    return word;
}

[[noreturn]] void line_too_long() {
    tb_errorf(TERR_GENERAL, "tbzwrt:  a line of the table would be longer than %d characters, the most a text "
              "table can read back", TBZ_LINE_MAX);
}

// The data lines.
std::string format_rows(TbTable* t) {
    struct Out {
        TbzValues* v;       // the column's values
        std::string fmt;    // format of a value of the column
        hrt_fmtdesc fs;     // that format's conversion
    };
    std::vector<Out> cols;
    for (int j = 1; j <= t->ncols; j++) {
        TbColumn* cp = tb_column_of(t, j);
        XCHAR fallback[TB_COLTEXT_CHARS + 1];
        const XCHAR* fmt = tbz_format(cp, fallback);
        TbzValues* v = &tbz_values(cp, "tbzwrt");
        Out o{v, cell_format(fmt, v->datatype < 0), hrt_fmtdesc{}};
        size_t pct = o.fmt.find('%');
        if (pct == std::string::npos || hrt_fmtparse(o.fmt.c_str() + pct, &o.fs) == 0) o.fs = hrt_fmtdesc{};
        cols.push_back(o);
    }
    std::string out, line;
    for (int r = 1; r <= t->nrows; r++) {
        line.clear();
        for (size_t j = 0; j < cols.size(); j++) {
            TbzValues& v = *cols[j].v;
            const char* fmt = cols[j].fmt.c_str();
            if (j > 0) line += ' ';
            if (v.datatype == DTYPE_DOUBLE) {
                line += double_word(fmt, cols[j].fs, v.d[static_cast<size_t>(r - 1)]);
            } else if (v.datatype == DTYPE_INT) {
                // "INDEFI" so that a null reads back as an int.
                if (v.i[static_cast<size_t>(r - 1)] == INDEF_INT)
                    line += hrt_format(fmt, {hrt_pargstr("INDEFI")});
                else
                    line += int_word(fmt, cols[j].fs, v.i[static_cast<size_t>(r - 1)]);
            } else {
                std::string s = str8(tbz_text(v, r));
                if (needs_quotes(s)) s = in_quotes(s);
                line += hrt_format(fmt, {hrt_pargstr(s.c_str())});
            }
        }
        if (line.size() > static_cast<size_t>(TBZ_LINE_MAX)) line_too_long();
        out += line;
        out += '\n';
    }
    return out;
}

// Whether a plain table read from `rows` would have the table's columns:
// the same number, each of the same type, width and print format. The
// names c1, c2, ... come back by themselves; anything else needs "#c"
// lines.
bool reads_back_plain(TbTable* t, const std::string& rows) {
    std::vector<TbzGuess> cols;
    std::vector<XCHAR> line, word;
    bool failed = hrt_iferr([&] {
        size_t at = 0;
        int lineno = 0;
        while (at < rows.size()) {
            size_t end = rows.find('\n', at);
            line.assign(rows.begin() + static_cast<std::ptrdiff_t>(at), rows.begin() + static_cast<std::ptrdiff_t>(end));
            for (XCHAR& c : line) c = static_cast<XCHAR>(static_cast<unsigned char>(c));
            line.push_back(0);
            word.assign(line.size(), 0);
            lineno++;
            tbz_guess_line(cols, lineno == 1, line.data(), word.data(), static_cast<int>(line.size()) - 1, lineno);
            at = end + 1;
        }
    });
    if (failed || static_cast<int>(cols.size()) != t->ncols) return false;
    for (int j = 1; j <= t->ncols; j++) {
        TbColumn* cp = tb_column_of(t, j);
        const TbzGuess& g = cols[static_cast<size_t>(j - 1)];
        if (g.datatype != cp->datatype || tbz_guess_format(g) != str8(cp->print_format)) return false;
    }
    return true;
}

void put_line(int fd, const std::string& line) {
    if (line.size() > static_cast<size_t>(TBZ_LINE_MAX)) line_too_long();
    hrt_putstr(fd, (line + "\n").c_str());
}

// The kept comment lines, each written so that it reads back as a comment
// of its own: a line that would read as another kind gets "# " in front,
// and one that ends in a backslash a blank after it, which stops it from
// continuing over the line after it (a row).
std::string comment_lines(const std::vector<XCHAR>& buf) {
    std::string all = buf.empty() ? std::string() : str8(buf.data()), out;
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        size_t first = line.find_first_not_of(" \t");
        bool kind_of_its_own = line.rfind("#k ", 0) == 0 || line.rfind("#K ", 0) == 0 ||
                               line.rfind("#c ", 0) == 0 || line.rfind("#C ", 0) == 0;
        if ((first != std::string::npos && line[first] != '#') || kind_of_its_own) line = "# " + line;
        if (!line.empty() && line.back() == '\\') line += ' ';
        out += line + "\n";
        at = end + 1;
    }
    return out;
}

void write_table(TbTable* t, int fd) {
    std::string rows = format_rows(t);
    // A plain table types its columns from the words: when these words
    // would give other columns, the table is written with its definitions.
    if (t->table_subtype != TSUB_TEXT_COLDEFS && !reads_back_plain(t, rows)) t->table_subtype = TSUB_TEXT_COLDEFS;
    if (t->table_subtype == TSUB_TEXT_COLDEFS) write_coldefs(t, fd);
    for (int k = 1; k <= t->nparams && k <= static_cast<int>(t->keyword_lines.size()); k++) {
        const std::vector<XCHAR>& kw = t->keyword_lines[static_cast<size_t>(k - 1)];
        if (!kw.empty()) put_line(fd, str8(kw.data()));
    }
    hrt_putstr(fd, comment_lines(t->comment_buf).c_str());
    hrt_putstr(fd, rows.c_str());
}

std::string expanded(const std::string& name) {
    std::vector<char> buf(PATH_CHARS + 1);
    hrt_expand_name(name.c_str(), buf.data(), PATH_CHARS);
    return buf.data();
}

// Frees the value arrays of columns 1 to count; each column's row_offset
// becomes its place in a row again, as before the table had its file.
void release_values(TbTable* t, int count) {
    int offset = 0;
    for (int j = 1; j <= t->ncols; j++) {
        TbColumn* cp = tb_column_of(t, j);
        if (j <= count) tbz_free_values(cp->row_offset);
        cp->row_offset = offset;
        offset += cp->cell_length;
    }
}

// Writes a new table into its own file (see tbzwrt).
void write_new(TbTable* t) {
    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            if (t->fd == 0) t->fd = hrt_open(t->table_name, HRT_NEW_FILE, HRT_TEXT_FILE);
            write_table(t, t->fd);
            int fd = t->fd;
            t->fd = 0;
            hrt_close(fd);
        },
        &err);
    if (failed) {
        if (t->fd != 0) hrt_iferr([&] { hrt_close(t->fd); });
        t->fd = 0;
        hrt_iferr([&] { hrt_fdelete(t->table_name); });
        hrt_error(err);
    }
}

// Prefix of the temporaries of text rewrites (hrt_replace.h names them).
constexpr char TEMP_PREFIX[] = "texttbl";

}  // namespace

void tbbcmt(TbTable* tp, const XCHAR* text) {
    int len = tbstrlen(text);
    if (len == 0) return;
    if (tp->comment_buf.empty()) {
        tp->comment_buf.assign(1, 0);
        tp->comment_bufsize = len + COMMENT_GROWTH;
    }
    int first = 0;
    while (is_blank(text[first])) first++;
    bool mark = text[first] != 0 && text[first] != '#' && text[first] != '\n';
    bool newline = text[len - 1] != '\n';
    int64_t stored = static_cast<int64_t>(tp->comment_buf.size()) - 1;
    int64_t need = stored + len + (mark ? 2 : 0) + (newline ? 1 : 0);
    if (need > tp->comment_bufsize) {
        int64_t size = int64_t{tp->comment_bufsize} + len + COMMENT_GROWTH;
        if (size < need || size > INT32_MAX) tb_error(TERR_GENERAL, "tbbcmt:  too many comment lines");
        tp->comment_bufsize = static_cast<int>(size);
    }
    std::vector<XCHAR>& buf = tp->comment_buf;
    buf.pop_back();
    if (mark) {
        buf.push_back('#');
        buf.push_back(' ');
    }
    buf.insert(buf.end(), text, text + len);
    if (newline) buf.push_back('\n');
    buf.push_back(0);
}

void tbznew(TbTable* t) {
    tbz_no_extension(t);
    if (t->alloc_rows < 1) t->alloc_rows = 100;
    hrt_errrec err{};
    int done = 0;
    bool failed = hrt_iferr(
        [&] {
            for (; done < t->ncols; done++) tbzadd(t, tb_column_of(t, done + 1));
            // Last, so that a table that could not be set up leaves no file.
            t->fd = hrt_open(t->table_name, t->iomode, HRT_TEXT_FILE);
        },
        &err);
    if (failed) {
        release_values(t, done);
        hrt_error(err);
    }
    t->used_rowlen = t->rowlen;
    if (t->maxpar < 1) t->maxpar = 128;
    t->keyword_lines.assign(static_cast<size_t>(t->maxpar), {});
    if (t->comment_buf.empty()) {
        t->comment_buf.assign(1, 0);
        t->comment_bufsize = NEW_COMMENT_CHARS;
    }
}

void tbzwrt(TbTable* t) {
    if (!t->changed) return;
    std::string name = str8(t->table_name);
    int stream = hrt_stdstream(name.c_str());
    if (stream == HRT_STDIN) stream = 0;

    if (t->table_subtype != TSUB_TEXT_COLDEFS) {
        for (int j = 1; j <= t->ncols; j++) {
            TbColumn* cp = tb_column_of(t, j);
            if (cp->units[0] != 0 || !plain_name(cp->cname)) t->table_subtype = TSUB_TEXT_COLDEFS;
        }
    }

    if (stream != 0) {
        write_table(t, stream);
        hrt_flush(stream);
        t->fd = 0;
        return;
    }

    // A new table's file was made empty by this process when the table was
    // created and is still open: it holds nothing to keep, so the text goes
    // into it. A rename would put another file under the name, and a caller
    // that made that name (a copy building its output beside the final
    // name) would find its file replaced. A failure leaves no part of a
    // table: the file goes, and a later close makes it anew.
    if (t->iomode == TMODE_NEW) {
        write_new(t);
        return;
    }

    // The new text goes to a file beside the table (beside the file a link
    // names), so that a failed write leaves the old file as it was and the
    // final rename neither copies nor replaces a link.
    hrt_replace rep;
    hrt_replace_begin(rep, expanded(name), TEMP_PREFIX, "", HRT_REPLACE_FILE, t->fd);
    hrt_errrec err{};
    int ofd = 0;
    bool failed = hrt_iferr(
        [&] {
            ofd = hrt_replace_open(rep, HRT_TEXT_FILE);
            write_table(t, ofd);
            int fd = ofd;
            ofd = 0;
            hrt_close(fd);
        },
        &err);
    if (failed) {
        if (ofd != 0) hrt_iferr([&] { hrt_close(ofd); });
        hrt_replace_abort(rep);
        hrt_error(err);
    }

    // The old file was only read; its contents are all in the new one, so
    // a failure to close it loses nothing.
    if (t->fd != 0) {
        int fd = t->fd;
        t->fd = 0;
        hrt_iferr([&] { hrt_close(fd); });
    }
    // One rename over the old file: at every instant the old table or the
    // new one is under the name (removing the old file first would leave
    // none for a moment).
    hrt_replace_commit(rep);
}

void tbzclo(TbTable* t) {
    // A table whose file was never created has nothing to write back.
    if (t->changed && t->iomode != TMODE_READ && t->file_open) tbzwrt(t);
    if (t->file_open) release_values(t, t->ncols);
    t->comment_buf.clear();
    t->comment_bufsize = 0;
    t->keyword_lines.clear();
}
