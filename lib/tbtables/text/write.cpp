// Writing a text table: the file of a new table, the kept comment lines,
// and the whole table written anew when a changed table is closed. The file
// syntax is described in text/text.h.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_format.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/text/values.h"
#include "lib/tbtables/text/text.h"

namespace {

constexpr int NEW_COMMENT_CHARS = 1023;  // nominal size of a new table's comment buffer
constexpr int COMMENT_GROWTH = 1024;     // room added when the comment buffer fills
constexpr size_t PATH_CHARS = 4095;      // a temporary file's name

bool is_blank(XCHAR c) { return c == ' ' || c == '\t'; }

std::string str8(const XCHAR* s) { return tbstrto8(s); }

// Whether a string cell must be written between double quotes to read back
// as it is: empty, only blanks, a blank inside, a leading comma, or a
// character that the reader would take as a quote, a comment, an escape or
// a line end.
bool needs_quotes(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) b--;
    if (a == b || s[a] == ',') return true;  // a leading comma reads as a null placeholder
    for (size_t i = a; i < b; i++)
        if (s[i] == ' ' || s[i] == '\t') return true;
    return s.find_first_of("\"'#\\\n") != std::string::npos;
}

// Between double quotes, with the quote, the backslash and the newline
// escaped as the word reader decodes them.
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
std::string def_word(const std::string& s) {
    bool plain = !s.empty() && s[0] != '"' && s[0] != '\'' && s.find_first_of(" \t\n") == std::string::npos;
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

void write_coldefs(TbTable* t, int fd) {
    for (int j = 1; j <= t->ncols; j++) {
        TbColumn* cp = tb_column_of(t, j);
        std::string line = "#c " + def_word(str8(cp->cname)) + " " + type_word(cp->datatype) + " ";
        std::string fmt = str8(cp->print_format), units = str8(cp->units);
        if (!fmt.empty() || !units.empty()) line += def_word(fmt);
        line += " ";
        if (!units.empty()) line += def_word(units);
        hrt_putstr(fd, (line + "\n").c_str());
    }
}

void write_rows(TbTable* t, int fd) {
    struct Out {
        TbzValues* v;       // the column's values
        std::string fmt;    // format of a value of the column
    };
    std::vector<Out> cols;
    for (int j = 1; j <= t->ncols; j++) {
        TbColumn* cp = tb_column_of(t, j);
        XCHAR fallback[TB_COLTEXT_CHARS + 1];
        const XCHAR* fmt = tbz_format(cp, fallback);
        TbzValues* v = &tbz_values(cp, "tbzwrt");
        cols.push_back({v, cell_format(fmt, v->datatype < 0)});
    }
    std::string line;
    for (int r = 1; r <= t->nrows; r++) {
        line.clear();
        for (size_t j = 0; j < cols.size(); j++) {
            TbzValues& v = *cols[j].v;
            const char* fmt = cols[j].fmt.c_str();
            if (j > 0) line += ' ';
            if (v.datatype == DTYPE_DOUBLE) {
                line += hrt_format(fmt, {hrt_pargd(v.d[r - 1])});
            } else if (v.datatype == DTYPE_INT) {
                // "INDEFI" so that a null reads back as an int.
                if (v.i[r - 1] == INDEF_INT)
                    line += hrt_format(fmt, {hrt_pargstr("INDEFI")});
                else
                    line += hrt_format(fmt, {hrt_pargi(v.i[r - 1])});
            } else {
                std::string s = str8(tbz_text(v, r));
                if (needs_quotes(s)) s = in_quotes(s);
                line += hrt_format(fmt, {hrt_pargstr(s.c_str())});
            }
        }
        line += '\n';
        hrt_putstr(fd, line.c_str());
    }
}

void write_table(TbTable* t, int fd) {
    if (t->table_subtype == TSUB_TEXT_COLDEFS) write_coldefs(t, fd);
    for (int k = 1; k <= t->nparams && k <= static_cast<int>(t->keyword_lines.size()); k++) {
        const std::vector<XCHAR>& kw = t->keyword_lines[static_cast<size_t>(k - 1)];
        if (!kw.empty()) hrt_putstr(fd, (str8(kw.data()) + "\n").c_str());
    }
    if (!t->comment_buf.empty() && t->comment_buf[0] != 0) hrt_putstr(fd, t->comment_buf.data());
    write_rows(t, fd);
}

// The directory part of a name, logical directory included ("" for none).
std::string directory_of(const std::string& name) {
    size_t at = name.find_last_of("/$");
    return at == std::string::npos ? "" : name.substr(0, at + 1);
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

    // The new text goes to a file beside the table, so that a failed write
    // leaves the old file as it was and the final rename does not copy.
    std::vector<char> temp(PATH_CHARS + 1);
    hrt_mktemp((directory_of(name) + "texttbl").c_str(), temp.data(), PATH_CHARS);
    hrt_errrec err{};
    int ofd = 0;
    bool failed = hrt_iferr(
        [&] {
            ofd = hrt_open(temp.data(), HRT_NEW_FILE, HRT_TEXT_FILE);
            write_table(t, ofd);
            int fd = ofd;
            ofd = 0;
            hrt_close(fd);
        },
        &err);
    if (failed) {
        if (ofd != 0) hrt_iferr([&] { hrt_close(ofd); });
        hrt_iferr([&] { hrt_fdelete(temp.data()); });
        hrt_error(err);
    }

    // The new file keeps the old one's permissions.
    std::error_code ec;
    std::string path = expanded(name);
    auto perms = std::filesystem::status(path, ec).permissions();
    if (!ec) std::filesystem::permissions(expanded(temp.data()), perms, ec);

    if (t->fd != 0) {
        int fd = t->fd;
        t->fd = 0;
        hrt_close(fd);
    }
    if (hrt_access(t->table_name, 0, 0)) hrt_fdelete(t->table_name);
    hrt_frename(temp.data(), name.c_str());
}

void tbzclo(TbTable* t) {
    // A table whose file was never created has nothing to write back.
    if (t->changed && t->iomode != TMODE_READ && t->file_open) tbzwrt(t);
    if (t->file_open) release_values(t, t->ncols);
    t->comment_buf.clear();
    t->comment_bufsize = 0;
    t->keyword_lines.clear();
}
