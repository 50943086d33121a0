// Column selector: reads the selector text (and the list files it names)
// token by token and turns it into column-selector descriptors.
#include <cstring>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_pattern.h"
#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/selector/tcs.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"

namespace {

constexpr int MAX_STREAMS = 8;       // the selector text and 7 nested list files
constexpr int LINE_CHARS = 1023;     // one read of a list file
constexpr int CH_EOF = -0x10000;     // end of a stream; no character has this code

using Text = std::vector<XCHAR>;

// Descriptors; handle h names element h - 1, an empty record is free.
std::vector<std::vector<int>>& descriptors() {
    // One table serves the whole process, so handles are unique across open tables.
    static std::vector<std::vector<int>> table;
    return table;
}

// Handles of 0 or less, past the end or already freed give null. The pointer is good only until
// desc_new next adds a record, since that may move the table's elements.
std::vector<int>* desc_or_null(int d) {
    auto& table = descriptors();
    if (d < 1 || static_cast<size_t>(d) > table.size() || table[static_cast<size_t>(d) - 1].empty()) return nullptr;
    return &table[static_cast<size_t>(d) - 1];
}

// Freed slots are filled first, so an old handle may come to name a newer descriptor. A record in
// use always has at least two fields, which is why emptiness can mark a free slot.
int desc_new(std::vector<int> rec) {
    auto& table = descriptors();
    for (size_t i = 0; i < table.size(); i++) {
        if (table[i].empty()) {
            table[i] = std::move(rec);
            return static_cast<int>(i) + 1;
        }
    }
    table.push_back(std::move(rec));
    return static_cast<int>(table.size());
}

void desc_free(int d) {
    std::vector<int>* rec = desc_or_null(d);
    if (rec != nullptr) {
        rec->clear();
        rec->shrink_to_fit();
    }
}

// Zero and the control characters, line ends among them, count as blanks. CH_EOF is negative and
// does not, so loops that read up to a blank must test for it as well.
bool is_blank(int c) { return c >= 0 && c <= 32; }
bool is_quote(int c) { return c == '\'' || c == '"'; }

// One input: the selector text, or a list file read by lines.
struct Stream {
    const XCHAR* text = nullptr;  // selector text; null for a file
    size_t pos = 0;               // next character of text
    int fd = 0;                   // list file handle; 0 for the text
    Text line;                    // current piece of the file
    size_t linepos = 0;           // next character of line
    bool ended = false;           // the stream has ended
};

struct Reader {
    std::vector<Stream> streams;  // back() is read

    int getch() {
        Stream& s = streams.back();
        // The position stays on the terminator, so reading past the end keeps returning CH_EOF.
        if (s.text != nullptr) return s.text[s.pos] == 0 ? CH_EOF : s.text[s.pos++];
        // A loop rather than a single read, so that a read giving no characters leads to the next
        // one.
        while (!s.ended && s.linepos >= s.line.size()) {
            XCHAR buf[LINE_CHARS + 1];
            long n = hrt_getline(s.fd, buf, LINE_CHARS);
            if (n == HRT_EOF) {
                s.ended = true;
                break;
            }
            s.line.assign(buf, buf + n);
            s.linepos = 0;
        }
        return s.ended ? CH_EOF : s.line[s.linepos++];
    }
    void close_top() {
        // The handle is taken out first because pop_back destroys the stream. A failing close is
        // caught and ignored, so the selection goes on.
        int fd = streams.back().fd;
        streams.pop_back();
        if (fd != 0) hrt_iferr([&] { hrt_close(fd); });
    }
    // Closes list files still open when reading stops early; the bottom stream is the selector
    // text and has no file.
    ~Reader() {
        while (streams.size() > 1) close_top();
    }

    // The next token, or false when the last stream has ended.
    bool token(Text& tok) {
        int c;
        for (;;) {
            c = getch();
            if (c == CH_EOF) {
                if (streams.size() <= 1) return false;
                // Reading resumes in the enclosing stream just after the "@file" token that opened
                // this one.
                close_top();
                continue;
            }
            if (is_blank(c) || c == ',') continue;
            // In a list file '#' starts a comment wherever it stands, the
            // first line included; in the selector text it is a character
            // of a name.
            if (c == '#' && streams.back().fd != 0) {
                while (c != CH_EOF && c != '\n') c = getch();
                // If the comment ran to the end of the file, the next getch returns CH_EOF again,
                // because ended stays set, and the stream is closed above.
                continue;
            }
            break;
        }
        // Tokens are kept whole: a cut name would select another column.
        tok.clear();
        auto put = [&](int ch) { tok.push_back(static_cast<XCHAR>(ch)); };
        put(c);
        // The mark is a token by itself, so "!flux" gives "!" and then "flux". Both spellings
        // become '!', the one form tcsopen looks for.
        if (c == '!' || c == '~') {
            tok[0] = '!';
        } else if (is_quote(c)) {
            int quote = c;
            // Blanks and commas inside the quotes belong to the name. Both quotes stay in the
            // token, since they tell split and select_name to take the name literally.
            for (c = getch(); c != CH_EOF; c = getch()) {
                put(c);
                if (c == quote) break;
            }
        } else if (c == '@') {
            for (c = getch(); c != CH_EOF && !is_blank(c) && c != ','; c = getch()) put(c);
        } else {
            // Counts open parentheses so that a comma between axes does not end the token:
            // flux(1:5,2) is one token.
            int level = 0;
            for (c = getch(); c != CH_EOF && !is_blank(c) && !(c == ',' && level <= 0); c = getch()) {
                if (c == '(') level++;
                if (c == ')') level--;
                put(c);
            }
        }
        return true;
    }
};

// The column's axes with the section applied, as a descriptor record.
std::vector<int> make_record(IRAFPointer tp, IRAFPointer cp, const Text& section) {
    // Starts from the full extent of each axis and lets the section replace it. For a column of
    // two axes, "(1:10:2,*)" gives the triples 1, 10, 2 and 1, axlen[1], 1.
    int ndim = 0;
    int axlen[TCS_MAXDIM] = {};
    tbciga(tp, cp, ndim, axlen, TCS_MAXDIM);
    if (ndim > TCS_MAXDIM) ndim = TCS_MAXDIM;
    if (ndim < 0) ndim = 0;
    std::vector<int> rec(static_cast<size_t>(3 * ndim + 2), 0);
    rec[TCS_COLUMN] = cp;
    for (int j = 0; j < ndim; j++) {
        rec[static_cast<size_t>(TCS_AXES + 3 * j)] = 1;
        rec[static_cast<size_t>(TCS_AXES + 3 * j + 1)] = axlen[j];
        rec[static_cast<size_t>(TCS_AXES + 3 * j + 2)] = 1;
    }
    if (!section.empty()) {
        // section holds "(" group { "," group } ")" without blanks.
        size_t pos = 1, len = section.size();
        for (int j = 0; j < ndim; j++) {
            // Starts with one field, so a group without colons is a single field; each colon opens
            // another, up to first, last and increment.
            std::vector<Text> fields(1);
            while (pos < len && section[pos] != ',' && section[pos] != ')') {
                if (section[pos] == ':')
                    fields.emplace_back();
                else
                    fields.back().push_back(section[pos]);
                pos++;
            }
            if (fields.size() > 3) tb_error(TERR_GENERAL, "Syntax error in array section");
            int first = 1, last = 1, inc = 1;
            for (size_t f = 0; f < fields.size(); f++) {
                Text& t = fields[f];
                int v = 0;
                // As the first field '*' takes the whole axis, as the second it runs to the axis
                // end, so "3:*" starts at 3. As an increment it falls through to the number scan.
                if (t.size() == 1 && t[0] == '*' && f < 2) {
                    if (f == 0) first = 1;
                    last = axlen[j];
                    continue;
                }
                t.push_back(0);
                size_t ip = 0;
                // The whole field must be used up: "3x" leaves ip on the 'x' and is refused.
                if (hrt_ctoi(t.data(), &ip, &v) == 0 || t[ip] != 0)
                    tb_error(TERR_GENERAL, "Syntax error in array section");
                // A lone number picks one element, so "(4)" gives first and last 4. A second field
                // then replaces last.
                if (f == 0) first = last = v;
                if (f == 1) last = v;
                if (f == 2) inc = v;
            }
            if (last < first || first < 1 || inc < 1) tb_error(TERR_GENERAL, "Syntax error in array section");
            rec[static_cast<size_t>(TCS_AXES + 3 * j)] = first;
            rec[static_cast<size_t>(TCS_AXES + 3 * j + 1)] = last;
            rec[static_cast<size_t>(TCS_AXES + 3 * j + 2)] = inc;
            if (pos >= len) tb_error(TERR_GENERAL, "Syntax error in array section");
            if (section[pos] == ',') {
                // The section needs exactly one group per axis: a comma after the last axis and a
                // ")" before it both raise the error.
                if (j == ndim - 1) tb_error(TERR_GENERAL, "Dimension of section does not match column");
                pos++;
                continue;
            }
            if (j < ndim - 1) tb_error(TERR_GENERAL, "Dimension of section does not match column");
            pos++;
        }
        // Catches text after the ")" and also a section such as "(1)" on a column without axes,
        // for which the loop never ran.
        if (pos != len) tb_error(TERR_GENERAL, "Dimension of section does not match column");
    }
    // Depends on the column's shape, not on the section: lengths 10, 1, 1 keep one axis, while 1,
    // 5 keep two. The dropped axes still have their triples in the record.
    int kept = ndim;
    while (kept > 0 && axlen[kept - 1] <= 1) kept--;
    rec[TCS_NDIM] = kept;
    return rec;
}

// ncols refers to the caller's counter, so after an error in the middle of a selection tcsopen
// still knows how many descriptors to free.
struct Selection {
    IRAFPointer tp;
    int* descrip;
    int& ncols;
    int maxcols;

    bool has(IRAFPointer cp) const {
        for (int i = 0; i < ncols; i++)
            if (tcscolumn(descrip[i]) == cp) return true;
        return false;
    }
    // An unknown column, a repeated one or a full array is passed over silently. The first mention
    // of a column therefore fixes both its place and its section.
    void add(IRAFPointer cp, const Text& section) {
        if (cp == 0 || has(cp) || ncols >= maxcols) return;
        descrip[ncols] = desc_new(make_record(tp, cp, section));
        // Counted after make_record has succeeded, so a bad section leaves no entry behind.
        ncols++;
    }
};

// Splits a name token into the name and its section: the section runs from
// the first "(" to its matching ")", blanks removed; the character after
// the ")" is dropped and the rest joins the name. A quoted name has no
// section: its parentheses belong to the name.
void split(const Text& tok, Text& name, Text& section) {
    name.clear();
    section.clear();
    size_t open = tok.size();
    if (tok.empty() || !is_quote(tok[0]))
        for (size_t i = 0; i < tok.size(); i++)
            if (tok[i] == '(') {
                open = i;
                break;
            }
    name.assign(tok.begin(), tok.begin() + static_cast<long>(open));
    if (open == tok.size()) return;
    int level = 0;
    size_t close = tok.size();
    for (size_t i = open; i < tok.size(); i++) {
        if (tok[i] == '(') level++;
        if (tok[i] == ')' && --level == 0) {
            close = i;
            break;
        }
    }
    // Without a matching ")" the section takes the rest of the token, and make_record refuses it
    // for a column with axes.
    size_t end = close == tok.size() ? close : close + 1;
    for (size_t i = open; i < end; i++)
        if (!is_blank(tok[i])) section.push_back(tok[i]);
    if (close + 2 < tok.size()) name.insert(name.end(), tok.begin() + static_cast<long>(close + 2), tok.end());
}

// The column of a name (0-terminated); the lookup compares names cut to the
// longest column name, so a longer name names no column.
IRAFPointer find_column(TbTable* t, const Text& name) {
    // Stays 0 for a name that is too long, which Selection::add ignores.
    IRAFPointer cp = 0;
    if (tbstrlen(name.data()) <= TB_COLTEXT_CHARS) tbcfnd1(t->handle, name.data(), cp);
    return cp;
}

// A quoted name is looked up literally, a name without wildcards is looked up once, and a pattern
// is tried on each column. The name is lowered first, as the column names are before matching.
void select_name(TbTable* t, Selection& sel, const Text& tok) {
    Text name, section;
    split(tok, name, section);
    for (XCHAR& c : name) c = hrt_hlower(c);
    if (!name.empty() && is_quote(name[0])) {
        // The size test covers a token that is a lone quote, where dropping a last character would
        // put the end before the beginning.
        Text lit(name.begin() + 1, name.size() >= 2 ? name.end() - 1 : name.end());
        lit.push_back(0);
        sel.add(find_column(t, lit), section);
        return;
    }
    // Two forms are built side by side because it is not known until the end whether the name has
    // a wildcard: pattern for matching, plain for direct lookup.
    Text pattern{'^'}, plain;
    bool wild = false;
    for (size_t i = 0; i < name.size(); i++) {
        XCHAR c = name[i];
        // An escaped character never makes the name a pattern. The backslash stays in pattern but
        // is dropped from plain, so a\*b looks up the column a*b.
        if (c == '\\' && i + 1 < name.size()) {
            pattern.push_back(c);
            pattern.push_back(name[i + 1]);
            plain.push_back(name[++i]);
            continue;
        }
        if (c == '*') {
            // The '*' itself follows below, so "fl*" becomes "^fl?*$"; the anchors make the
            // pattern cover the entire name.
            pattern.push_back('?');
            wild = true;
        } else if (c == '[' || c == '?' || c == '{') {
            wild = true;
        }
        pattern.push_back(c);
        plain.push_back(c);
    }
    if (!wild) {
        plain.push_back(0);
        sel.add(find_column(t, plain), section);
        return;
    }
    pattern.push_back('$');
    pattern.push_back(0);
    hrt_pattern pat;
    if (!hrt_patmake(pattern.data(), &pat))
        tb_errorf(TERR_GENERAL, "Syntax error in wildcard pattern (%s)", tbstrto8(pattern.data()).c_str());
    // Matches are added in table order, and columns chosen by an earlier token keep their earlier
    // place. The one section goes to each match, so a match whose axes do not fit it raises an
    // error.
    for (int j = 1; j <= t->ncols; j++) {
        TbColumn* c = tb_column_of(t, j);
        XCHAR lower[TB_COLTEXT_CHARS + 1];
        int n = tbstrcpy(lower, c->cname, TB_COLTEXT_CHARS);
        for (int k = 0; k < n; k++) lower[k] = hrt_hlower(lower[k]);
        if (hrt_patmatch(lower, pat)) sel.add(c->handle, section);
    }
}

}  // namespace

IRAFPointer tcscolumn(int descrip) {
    std::vector<int>* rec = desc_or_null(descrip);
    return rec == nullptr ? 0 : (*rec)[TCS_COLUMN];
}

int tcsndim(int descrip) {
    std::vector<int>* rec = desc_or_null(descrip);
    return rec == nullptr ? 0 : (*rec)[TCS_NDIM];
}

bool tcsaxis(int descrip, int axis, int& first, int& last, int& inc) {
    std::vector<int>* rec = desc_or_null(descrip);
    // An axis below 1 makes this value meaningless, but it is tested before use. A two-axis record
    // has 8 fields: axis 2 starts at 5 and just fits, axis 3 would start at 8 and gives false,
    // with the outputs untouched.
    size_t at = static_cast<size_t>(TCS_AXES + 3 * (axis - 1));
    if (rec == nullptr || axis < 1 || at + 3 > rec->size()) return false;
    first = (*rec)[at];
    last = (*rec)[at + 1];
    inc = (*rec)[at + 2];
    return true;
}

void tcsclose(int descrip[], int ncols) {
    for (int i = 0; i < ncols; i++) {
        desc_free(descrip[i]);
        // With the handle zeroed, closing the same entry again does nothing.
        descrip[i] = 0;
    }
}

// Unlike Selection::add, this accepts a column that is already in the array and raises an error
// when the array is full, before a descriptor is made.
void tcsaddcol(IRAFPointer tp, IRAFPointer cp, int descrip[], int& ncols, int maxcols) {
    if (ncols >= maxcols) tb_error(TERR_GENERAL, "Overflow in descriptor array");
    descrip[ncols] = desc_new(make_record(tp, cp, Text{}));
    ncols++;
}

// Tokens are handled as they are read, so descriptors build up in descrip along the way. Any error
// is caught, the descriptors made so far are freed, and the error is raised again.
void tcsopen(IRAFPointer tp, const XCHAR* colsel, int descrip[], int& ncols, int maxcols) {
    TbTable* t = tbtptr(tp, "tcsopen");
    ncols = 0;
    Selection sel{tp, descrip, ncols, maxcols};
    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            Reader in;
            Stream text;
            text.text = colsel;
            in.streams.push_back(text);
            bool negate = false, named = false;
            Text tok;
            while (in.token(tok)) {
                if (tok.size() == 1 && tok[0] == '!') {
                    negate = !named;
                } else if (tok[0] == '@') {
                    // Tested before the file is opened. It also stops a list file that names
                    // itself.
                    if (static_cast<int>(in.streams.size()) >= MAX_STREAMS)
                        tb_error(TERR_GENERAL, "Column list has too many nested files");
                    Text fname(tok.begin() + 1, tok.end());
                    fname.push_back(0);
                    Stream file;
                    file.fd = hrt_open(fname.data(), HRT_READ_ONLY, HRT_TEXT_FILE);
                    in.streams.push_back(std::move(file));
                } else {
                    // Set even when the name matches no column, so a selector of unknown names
                    // selects nothing instead of falling back to the full table.
                    named = true;
                    select_name(t, sel, tok);
                }
            }
            if (!named)
                for (int j = 1; j <= t->ncols; j++) sel.add(t->colptr[static_cast<size_t>(j) - 1], Text{});
            if (negate) {
                // Gathered before tcsclose, because has reads the descriptors that are about to be
                // freed. With columns a, b and c, "!b" leaves a and c in table order, without
                // sections.
                std::vector<IRAFPointer> keep;
                for (int j = 1; j <= t->ncols; j++) {
                    IRAFPointer cp = t->colptr[static_cast<size_t>(j) - 1];
                    if (!sel.has(cp)) keep.push_back(cp);
                }
                tcsclose(descrip, ncols);
                ncols = 0;
                for (IRAFPointer cp : keep) sel.add(cp, Text{});
            }
        },
        &err);
    if (failed) {
        tcsclose(descrip, ncols);
        ncols = 0;
        hrt_error(err);
    }
}
