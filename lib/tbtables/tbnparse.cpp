// Table-name parsing: the file name, the bracket text after it, the FITS
// extension fields (number, EXTNAME, EXTVER, overwrite) and the selector
// texts of a table name.
#include <algorithm>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/fits/fits.h"
#include "lib/tbtables/selector/rdselect.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"

namespace {

// The limit on the joined bracket text; tbnparse raises it to maxch when the caller's buffers are
// longer than this.
constexpr int EXPR_CHARS = 1023;  // working space of the bracket expression

// TOK_NUMBER is digits with at most one point, so 12 and 12.5 both qualify, and to_int later
// refuses the second. TOK_NUMWORD starts with a digit but runs on into word characters, as 3abc or
// 1.2.3 do, and is taken as a name.
enum TokKind { TOK_EOS, TOK_NUMBER, TOK_NUMWORD, TOK_WORD, TOK_STRING, TOK_PUNCT, TOK_OPERATOR, TOK_BAD };

struct Token {
    TokKind kind;      // what the token is
    std::string text;  // its characters (a string without its quotes)
};

// The dollar sign, point and underscore count as word characters, so a.b_c comes out as one
// TOK_WORD instead of being split.
bool is_word_char(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '.' ||
           c == '_';
}
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_punct(int c) { return std::string("(),:;[]{}").find(static_cast<char>(c)) != std::string::npos; }

// The tokenizer of bracket expressions.
struct Lexer {
    // A reference, so the expression has to outlive the lexer and stay unchanged while tokens are
    // drawn.
    const std::string& s;  // the expression
    size_t p = 0;          // next character

    // The first character after the blanks decides the kind of token. Unless the text has ended, a
    // call moves p forward by at least one character, which is what lets the loop in tbnexr
    // finish; at the end, further calls keep returning TOK_EOS.
    Token next() {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) p++;
        if (p >= s.size()) return {TOK_EOS, ""};
        size_t start = p;
        int c = static_cast<unsigned char>(s[p]);
        if (is_digit(c)) {
            while (p < s.size() && is_digit(s[p])) p++;
            if (p < s.size() && s[p] == '.') {
                p++;
                while (p < s.size() && is_digit(s[p])) p++;
            }
            // Once a number runs into a word, the token extends to the next blank and not merely
            // to the next non-word character: 2a-b(c is a single name. Separators therefore have
            // to be blanks by the time the text is lexed.
            if (p < s.size() && is_word_char(static_cast<unsigned char>(s[p]))) {
                while (p < s.size() && s[p] != ' ' && s[p] != '\t') p++;
                return {TOK_NUMWORD, s.substr(start, p - start)};
            }
            return {TOK_NUMBER, s.substr(start, p - start)};
        }
        if (is_word_char(c)) {
            while (p < s.size() && is_word_char(static_cast<unsigned char>(s[p]))) p++;
            return {TOK_WORD, s.substr(start, p - start)};
        }
        if (c == '"') {
            size_t end = s.find('"', p + 1);
            // A string without its closing quote takes the rest of the text. tbnparse has already
            // refused an odd number of quotes, so its expressions don't get here.
            if (end == std::string::npos) end = s.size();
            std::string text = s.substr(p + 1, end - p - 1);
            p = end < s.size() ? end + 1 : end;
            return {TOK_STRING, text};
        }
        if (c == '\'' || c == '\\') {
            p++;
            return {TOK_BAD, s.substr(start, 1)};
        }
        if (is_punct(c)) {
            p++;
            return {TOK_PUNCT, s.substr(start, 1)};
        }
        // A run of other characters forms one operator. In extver=3 the operator is "=", but
        // extver=-3 yields "=-", which fails the test for "=", so a signed number is refused
        // there.
        while (p < s.size()) {
            int d = static_cast<unsigned char>(s[p]);
            if (d <= ' ' || is_word_char(d) || is_punct(d) || d == '"' || d == '\'' || d == '\\') break;
            p++;
        }
        // The loop stops at once on a control character; taking it as a token of its own keeps the
        // lexer from standing still.
        if (p == start) p++;
        return {TOK_OPERATOR, s.substr(start, p - start)};
    }
};

// Entry number of the dictionary entry that word names exactly or
// abbreviates uniquely; 0 when none, -1 when ambiguous.
int dict_lookup(const std::string& word, const char* dict) {
    char entry[32];
    return hrt_strdic(word.c_str(), entry, sizeof entry - 1, dict);
}

// Changes ASCII letters and leaves other bytes alone, so the keyword comparison does not depend on
// the locale.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Reads a whole token as a decimal integer.
bool to_int(const std::string& t, int& value) {
    // Nine digits give at most 999999999, which fits an int, so the loop below needs no overflow
    // test. Signs and points are refused; after a failure value may hold a partial result, as 12
    // from 12.5, and must not be used.
    if (t.empty() || t.size() > 9) return false;
    value = 0;
    for (char c : t) {
        if (!is_digit(c)) return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// tbnexr: reads the bracket expression into the extension fields.
void tbnexr(const std::string& expr, std::string& extname, bool& have_extname, int& extver, int& hdu,
            int& overwrite) {
    // The position of an entry is the number tested as k below, so the order must stay.
    // Abbreviations count: extn means extname, while ext fits three entries and is refused as
    // ambiguous. A name that collides with a keyword can be given in quotes, since TOK_STRING is
    // not looked up.
    static const char keywords[] = "|extension|extname|extver|overwrite|";
    // Entries 1 to 3 mean yes and 4 to 6 mean no; the range tests on yn depend on this order.
    static const char yesno[] = "|+|yes|true|-|no|false|";
    Lexer lex{expr};
    Token tok{TOK_EOS, ""};
    // Set when the overwrite branch has read one token too far; the next pass then handles tok
    // again instead of drawing a new one.
    bool reuse = false;
    for (;;) {
        if (!reuse) tok = lex.next();
        reuse = false;
        switch (tok.kind) {
        case TOK_EOS:
            break;
        case TOK_BAD:
            tb_error(TERR_GENERAL, "unrecognized character in table name");
        case TOK_NUMWORD:
        case TOK_STRING:
            extname = tok.text;
            have_extname = true;
            continue;
        case TOK_NUMBER: {
            int n;
            // The meaning of a bare number depends on what came before it. After a name it is the
            // version, so "sci 2" gives extname sci and extver 2; alone, "2" gives hdu 2. After
            // extver=1 with no name it could be either, and is refused.
            if (have_extname) {
                if (!to_int(tok.text, n)) tb_error(TERR_GENERAL, "tbnparse:  invalid EXTVER number");
                extver = n;
            } else if (extver > 0) {
                tb_error(TERR_GENERAL, "tbnparse:  ambiguous number in table name");
            } else {
                if (!to_int(tok.text, n)) tb_error(TERR_GENERAL, "tbnparse:  can't read HDU number");
                if (n < 0) tb_error(TERR_GENERAL, "tbnparse:  extension number can't be negative");
                hdu = n;
            }
            continue;
        }
        // Punctuation merely separates, so stray brackets and parentheses have no effect.
        case TOK_PUNCT:
            continue;
        case TOK_OPERATOR:
            tb_errorf(TERR_GENERAL, "syntax error:  `[%s]'", expr.c_str());
        case TOK_WORD: {
            std::string w = lower(tok.text);
            int k = dict_lookup(w, keywords);
            if (k == -1) tb_errorf(TERR_GENERAL, "`%s' is ambiguous", expr.c_str());
            if (k == 0) {
                // Takes the text as typed and not the lowered w, so the extension name keeps its
                // case.
                extname = tok.text;
                have_extname = true;
                continue;
            }
            if (k == 1) {
                if (hdu > 0) tb_error(TERR_GENERAL, "can't specify extension number twice");
                if (lex.next().text != "=") tb_error(TERR_GENERAL, "table name syntax:  [extension=<n>]");
                Token v = lex.next();
                int n;
                if (v.kind != TOK_NUMBER || !to_int(v.text, n))
                    tb_error(TERR_GENERAL, "tbnparse:  can't read extension number");
                // Zero is refused here, although a bare 0 is accepted as hdu above.
                if (n <= 0) tb_error(TERR_GENERAL, "extension number must be positive");
                hdu = n;
            } else if (k == 2) {
                if (lex.next().text != "=") tb_error(TERR_GENERAL, "table name syntax:  [extname=<n>]");
                Token v = lex.next();
                // A plain number is no name here: extname=5 is an error, while extname="5" is
                // accepted because quotes make it a TOK_STRING.
                if (v.kind != TOK_WORD && v.kind != TOK_STRING && v.kind != TOK_NUMWORD)
                    tb_error(TERR_GENERAL, "tbnparse:  missing EXTNAME string");
                extname = v.text;
                have_extname = true;
            } else if (k == 3) {
                if (lex.next().text != "=") tb_error(TERR_GENERAL, "table name syntax:  [extver=<n>]");
                Token v = lex.next();
                int n;
                if (v.kind != TOK_NUMBER || !to_int(v.text, n))
                    tb_error(TERR_GENERAL, "tbnparse:  invalid EXTVER number");
                extver = n;
            } else {
                Token v = lex.next();
                // The keyword alone means yes. Punctuation may be swallowed because it carries no
                // meaning, but the end is handed back so that the loop stops on it.
                if (v.kind == TOK_EOS || v.kind == TOK_PUNCT) {
                    overwrite = 1;
                    if (v.kind == TOK_EOS) {
                        tok = v;
                        reuse = true;
                    }
                    continue;
                }
                // The equals sign is optional: "overwrite no" and "overwrite=no" both turn
                // overwriting off.
                if (v.text == "=") v = lex.next();
                int yn = v.kind == TOK_EOS ? 0 : dict_lookup(lower(v.text), yesno);
                if (yn >= 1 && yn <= 3) {
                    overwrite = 1;
                } else if (yn >= 4) {
                    overwrite = 0;
                } else {
                    // The token was no yes or no, so overwrite stands alone and the token belongs
                    // to what follows. For "overwrite sci", sci matches no entry, overwrite
                    // becomes 1, and the next pass takes sci as the extension name.
                    overwrite = 1;
                    tok = v;
                    reuse = true;
                }
            }
            continue;
        }
        }
        // Reached from TOK_EOS, whose break leaves the switch; the cases that accept a token use
        // continue to draw another.
        break;
    }
    // A number and a name could point to different extensions, so they exclude each other unless
    // overwrite is on. An hdu of 0 or -1 passes this test.
    if (hdu > 0 && (have_extname || extver > 0) && overwrite == 0)
        tb_error(TERR_GENERAL, "can't give extension number and EXTNAME or EXTVER");
}

// A selector text, as it stands when it fits, else without its outer
// blanks, which mean nothing to either selector; one that still does not
// fit is refused, since a cut selector would select other rows or columns.
void copy_selector(XCHAR* out, const XCHAR* text, int maxsel, const char* kind) {
    int first = 0, last = tbstrlen(text);
    while (last > maxsel && (text[first] == ' ' || text[first] == '\t')) first++;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) last--;
    // The length is measured after trimming. With maxsel 3, a text of two blanks, ab and one blank
    // has five characters but is accepted, as ab.
    if (last - first > maxsel)
        tb_errorf(TERR_GENERAL, "tbnparse:  %s selector is too long (%d characters; at most %d)", kind, last - first,
                  maxsel);
    for (int i = first; i < last; i++) out[i - first] = text[i];
    // The terminator comes on top of maxsel, so the caller's buffer needs maxsel + 1 places.
    out[last - first] = 0;
}

}  // namespace

// rdselect first splits off the selectors; bracket groups then come off the end of the root, what
// precedes them is the file name, and their joined text goes through tbnexr to fill extname,
// extver, hdu and overwrite. Returns the number of nonblank characters in name, or 0 for a blank
// name with the outputs left at their defaults.
int tbnparse(const XCHAR* name, XCHAR* fname, XCHAR* extname, XCHAR* brackets, int maxch, int& extver,
             int& hdu, int& overwrite, XCHAR* rowselect, XCHAR* colselect, int maxsel) {
    fname[0] = 0;
    extname[0] = 0;
    brackets[0] = 0;
    // -1 stands for not given. tbnexr tests these two for values above zero, so they must be set
    // before it runs.
    extver = -1;
    hdu = -1;
    overwrite = 0;
    rowselect[0] = 0;
    colselect[0] = 0;
    int count = 0;
    for (int i = 0; name[i] != 0; i++)
        if (name[i] != ' ' && name[i] != '\t') count++;
    if (count == 0) return 0;

    // At least as long as the name itself, so the pieces have room before their lengths are tested
    // against maxch and maxsel. Smaller buffers could cut a piece ahead of its test.
    int work = std::max({maxch, maxsel, EXPR_CHARS, tbstrlen(name)});
    std::vector<XCHAR> root(work + 1), rowsel(work + 1), colsel(work + 1);
    rdselect(name, root.data(), rowsel.data(), colsel.data(), work);
    copy_selector(rowselect, rowsel.data(), maxsel, "row");
    copy_selector(colselect, colsel.data(), maxsel, "column");

    int rlen = tbstrlen(root.data());
    while (rlen > 0 && (root[rlen - 1] == ' ' || root[rlen - 1] == '\t')) rlen--;
    // Trailing blanks must go first, because the group scan below looks for a closing bracket in
    // the last place.
    root[rlen] = 0;

    // Take bracket groups off the end of the root, last group first.
    int end = rlen;
    // For tab.fits[sci][2], end goes from 16 to 13 and then to 8, where the s before it stops the
    // loop. A group inside the name, as in a[1]b, is left there because the last character is no
    // bracket.
    while (end > 0 && root[end - 1] == ']') {
        int j = end - 2;
        while (j >= 0 && root[j] != '[') {
            if (root[j] == ']') tb_error(TERR_GENERAL, "tbnparse:  nested brackets not allowed");
            j--;
        }
        if (j < 0) tb_error(TERR_GENERAL, "tbnparse:  unmatched ] in file name");
        end = j;
        // A backslash that escapes the opening bracket goes with the group, so it does not end up
        // in the file name.
        if (end > 0 && root[end - 1] == '\\') end--;
    }
    // Blanks before the brackets end the file name as blanks at the end of
    // a name without brackets do: the name means one file, whatever follows.
    int fend = end;
    while (fend > 0 && (root[fend - 1] == ' ' || root[fend - 1] == '\t')) fend--;
    if (fend > maxch) tb_error(TERR_GENERAL, "tbnparse:  file name is too long");
    if (fend == 0) tb_error(TERR_GENERAL, "tbnparse:  no file name specified");
    int depth = 0;
    for (int i = 0; i < end; i++) {
        if (root[i] == '[') depth++;
        // Leaving at the first surplus closing bracket keeps depth negative. Otherwise a later
        // opening bracket, as in a]b[, would bring it back to zero and hide the mismatch.
        if (root[i] == ']' && --depth < 0) break;
    }
    if (depth != 0) tb_error(TERR_GENERAL, "tbnparse:  unmatched bracket in file name");
    for (int i = 0; i < fend; i++) fname[i] = root[i];
    fname[fend] = 0;
    // Copied from name and not from root, so selector texts are kept. This relies on root and name
    // having the same characters up to end.
    tbstrcpy(brackets, name + std::min(end, tbstrlen(name)), maxch);

    // The bracket expression: groups joined by commas, escapes dropped.
    std::string expr;
    int i = end;
    // If the bracket was escaped, a backslash stands here instead. The loop drops it and copies
    // the bracket, which tbnexr then passes over as punctuation.
    if (i < rlen && root[i] == '[') i++;
    bool quoted = false;
    int limit = std::max(maxch, EXPR_CHARS);
    for (; i < rlen; i++) {
        XCHAR c = root[i];
        char out;
        if (c == '"') {
            // The quotes stay in the expression for the lexer, while a backslash or semicolon
            // between them is kept as it is.
            quoted = !quoted;
            out = '"';
        } else if (quoted) {
            out = static_cast<char>(c & 0xFF);
        } else if (c == '\\') {
            continue;
        } else if (c == ';') {
            out = ',';
        } else if (c == ']') {
            if (i == rlen - 1) continue;
            // Two adjoining groups become one list: [sci][2] is joined as sci,2 and so means the
            // same as [sci,2]. The index steps over the opening bracket as well.
            if (root[i + 1] == '[') {
                i++;
                out = ',';
            } else if (root[i + 1] == '\\' && i + 2 < rlen && root[i + 2] == '[') {
                i += 2;
                out = ',';
            } else {
                out = ']';
            }
        } else {
            out = static_cast<char>(c & 0xFF);
        }
        if (static_cast<int>(expr.size()) >= limit) tb_error(TERR_GENERAL, "tbnparse:  name in brackets is too long");
        expr += out;
    }
    if (quoted) tb_error(TERR_GENERAL, "tbnparse:  unmatched quote in table name");
    // Must come before the lexer, which ends a name starting with a digit at a blank: 3c273,2
    // would otherwise be one name instead of the name 3c273 and version 2.
    std::replace(expr.begin(), expr.end(), ',', ' ');

    std::string xname;
    bool have_extname = false;
    tbnexr(expr, xname, have_extname, extver, hdu, overwrite);
    // EXTNAME is a string of one card, where a quote is written twice: a
    // longer name would be cut, and the extension then found by no name it
    // was given.
    if (tbf_card_chars(xname) > TBF_STRING_ROOM)
        tb_errorf(TERR_GENERAL,
                  "tbnparse:  extension name `%s' is too long; EXTNAME holds at most %d characters, a quote taking two",
                  xname.c_str(), static_cast<int>(TBF_STRING_ROOM));
    tbstrfrom8(extname, xname.c_str(), maxch);
    return count;
}

// Runs the full parse, so the errors of tbnparse apply here too, then keeps the file name,
// brackets and hdu. The name and brackets pass through work buffers that may be longer than the
// caller's, and the final copies are bounded by maxch.
int tbparse(const XCHAR* name, XCHAR* fname, XCHAR* brackets, int maxch, int& hdu) {
    int work = std::max(maxch, TB_NAME_CHARS);
    // The selectors are not wanted here, so they are never too long.
    int sel = std::max(TB_NAME_CHARS, tbstrlen(name));
    std::vector<XCHAR> f(work + 1), x(work + 1), b(work + 1), rs(sel + 1), cs(sel + 1);
    int extver, overwrite;
    int n = tbnparse(name, f.data(), x.data(), b.data(), work, extver, hdu, overwrite, rs.data(), cs.data(), sel);
    tbstrcpy(fname, f.data(), maxch);
    tbstrcpy(brackets, b.data(), maxch);
    return n;
}

// Meant for the fields as tbnparse leaves them, whose defaults pass. Since hdu is tested from 0
// up, even [0] is refused on a table of another kind, while [overwrite=no] leaves overwrite at 0
// and passes.
void tbnxck(int kind, const XCHAR* name, const XCHAR* extname, int extver, int hdu, int overwrite) {
    if (kind == TKIND_FITS) return;
    // Only a FITS file has extensions: any choice of one in another file
    // would open the whole file under every number and name.
    if (extname[0] != 0 || extver > 0 || hdu >= 0 || overwrite != 0)
        tb_errorf(TERR_GENERAL, "can't open extension `%s'; the file holds no extensions", tbstrto8(name).c_str());
}
