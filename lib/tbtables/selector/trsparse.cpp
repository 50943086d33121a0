// Row selector parsing: the lexer over the selector text and the expression
// files it names, the parser that checks the grammar while it builds the
// parse tree, and trsopen, which hands the tree to the code generator.
//
// Grammar ("," and ";" join conditions and group from the left; "!" takes
// the smallest following expression or range; a list of values after "="
// needs parentheses):
//   stmt  : expr END
//   expr  : (empty) | "(" expr ")" | expr "," expr | expr ";" expr
//         | "!" expr | NUMBER "=" range | STRING "=" range
//   range : "(" range ")" | range "," range | "!" range | NUMBER | STRING
//         | ":" NUMBER | ":" STRING | NUMBER ":" NUMBER | STRING ":" STRING
//         | NUMBER ":" | STRING ":" | "%" NUMBER
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/selector/trstree.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"

namespace {

// Token codes.
enum {
    TOK_BLANK = 257,
    TOK_NOT = 258,
    TOK_COMMA = 259,
    TOK_COLON = 260,
    TOK_EQUAL = 261,
    TOK_ERROR = 262,
    TOK_END = 263,
    TOK_LPAREN = 264,
    TOK_AT = 265,
    TOK_NUMBER = 266,
    TOK_BITS = 267,
    TOK_RPAREN = 268,
    TOK_SEMI = 269,
    TOK_STRING = 270,
};

constexpr int CH_EOF = -0x10000;   // end of input; no character has this code
constexpr int CH_NONE = -0x10001;  // nothing pushed back
constexpr int RING_CHARS = 32;     // characters kept for the error message
constexpr int TOKEN_CHARS = 1023;  // longest word or quoted string
constexpr int MAX_FILES = 8;       // nested expression files
// Open parentheses and "!" at once: more than a selector of the longest
// table name can hold, so that only expression files reach the bound. It
// also bounds the parser's recursion.
constexpr int MAX_NESTING = TOKEN_CHARS + 1;
constexpr int LAST_SLOT = TRS_CODE_VALUES - 1;

bool is_blank(int c) { return c >= 0 && c <= 32; }
bool is_stop(int c) { return is_blank(c) || (c > 0 && c < 128 && std::strchr(",;:%=!()@", c) != nullptr); }

// One input: the selector text, or an expression file read by lines.
struct Stream {
    const XCHAR* text = nullptr;  // selector text; null for a file
    size_t pos = 0;               // next character of text
    int fd = 0;                   // file handle; 0 for the text
    std::vector<XCHAR> line;      // current line of the file
    size_t linepos = 0;           // next character of line
    bool ended = false;           // the input has ended
    int pushed = CH_NONE;         // a character pushed back
};

// Raised inside the parser when the parse fails; the reason is set.
struct ParseFail {};

struct Compiler {
    IRAFPointer tp = 0;               // table whose columns are named
    int ring[RING_CHARS] = {};        // last characters read; 0 for end of input
    int ringpos = 0;                  // next position of ring
    std::string reason = "syntax error";
    TrsTree tree;                     // the parse tree
    int slots_used = 0;               // value slots filled
    std::vector<Stream> streams;      // back() is the stream being read
    TrsCode* code = nullptr;          // the code under construction
    int tok = 0;                      // lookahead token
    int tokval = 0;                   // its value slot (numbers, strings)
    int depth = 0;                    // parentheses and "!" open
};

void clear_ring(Compiler& cc) {
    std::memset(cc.ring, 0, sizeof cc.ring);
    cc.ringpos = 0;
}

int read_raw(Stream& s) {
    if (s.text != nullptr) {
        if (s.text[s.pos] == 0) return CH_EOF;
        return s.text[s.pos++];
    }
    while (!s.ended && s.linepos >= s.line.size()) {
        XCHAR buf[TOKEN_CHARS + 1];
        long n = hrt_getline(s.fd, buf, TOKEN_CHARS);
        if (n == HRT_EOF) {
            s.ended = true;
            break;
        }
        s.line.assign(buf, buf + n);
        s.linepos = 0;
    }
    if (s.ended) return CH_EOF;
    return s.line[s.linepos++];
}

int getch(Compiler& cc) {
    Stream& s = cc.streams.back();
    int c;
    if (s.pushed != CH_NONE) {
        c = s.pushed;
        s.pushed = CH_NONE;
    } else {
        c = read_raw(s);
    }
    cc.ring[cc.ringpos] = c == CH_EOF ? 0 : c;
    cc.ringpos = (cc.ringpos + 1) % RING_CHARS;
    return c;
}

void pushback(Compiler& cc, int c) {
    cc.streams.back().pushed = c;
    cc.ringpos = (cc.ringpos + RING_CHARS - 1) % RING_CHARS;
}

// The characters read, oldest first, up to the one before the position.
std::string last_read(const Compiler& cc) {
    std::string out;
    for (int k = 1; k < RING_CHARS; k++) {
        int c = cc.ring[(cc.ringpos + k) % RING_CHARS];
        if (c != 0) out += static_cast<char>(c);
    }
    return out;
}

int fail_token(Compiler& cc, const char* reason) {
    cc.reason = reason;
    return TOK_ERROR;
}

int store_number(Compiler& cc, double d) {
    if (cc.slots_used >= LAST_SLOT) return fail_token(cc, "expression too complex");
    cc.tokval = ++cc.slots_used;
    cc.code->code_values[static_cast<size_t>(cc.tokval)] = d;
    return TOK_NUMBER;
}

int store_string(Compiler& cc, const std::vector<XCHAR>& s) {
    int len = static_cast<int>(s.size());
    int need = (len + 1 + 3) / 4;
    if (cc.slots_used + need > LAST_SLOT) return fail_token(cc, "expression too complex");
    int slot = cc.slots_used + 1;
    auto* base = reinterpret_cast<unsigned char*>(cc.code->code_values.data()) + slot * sizeof(double);
    std::memset(base, 0, static_cast<size_t>(need) * sizeof(double));
    if (len > 0) std::memcpy(base, s.data(), static_cast<size_t>(len) * sizeof(XCHAR));
    cc.slots_used += need;
    cc.tokval = slot;
    return TOK_STRING;
}

// A word or quoted text: trimmed, then a number when the whole of it reads
// as one (never for quoted text), else a string.
int word_token(Compiler& cc, std::vector<XCHAR>& buf, bool quoted) {
    buf.push_back(0);
    int n = trstrim(buf.data());
    buf.resize(static_cast<size_t>(n));
    if (!quoted && n > 0) {
        buf.push_back(0);
        size_t ip = 0;
        double d = 0;
        bool whole = hrt_ctod(buf.data(), &ip, &d) > 0 && buf[ip] == 0;
        buf.pop_back();
        if (whole) return store_number(cc, d);
    }
    return store_string(cc, buf);
}

int trstok(Compiler& cc) {
    int c;
    do c = getch(cc);
    while (c != CH_EOF && is_blank(c));
    if (c == CH_EOF) return TOK_END;
    switch (c) {
    case ',': return TOK_COMMA;
    case ';': return TOK_SEMI;
    case ':': return TOK_COLON;
    case '%': return TOK_BITS;
    case '=': return TOK_EQUAL;
    case '!': return TOK_NOT;
    case '(': return TOK_LPAREN;
    case ')': return TOK_RPAREN;
    case '@': return TOK_AT;
    default: break;
    }
    std::vector<XCHAR> buf;
    if (c == '"' || c == '\'') {
        int quote = c;
        for (;;) {
            c = getch(cc);
            if (c == CH_EOF) return fail_token(cc, "trailing quote not found");
            if (c == quote) break;
            if (static_cast<int>(buf.size()) >= TOKEN_CHARS) return fail_token(cc, "expression too complex");
            buf.push_back(static_cast<XCHAR>(c));
        }
        return word_token(cc, buf, true);
    }
    buf.push_back(static_cast<XCHAR>(c));
    for (;;) {
        c = getch(cc);
        if (c == CH_EOF) break;
        if (is_stop(c)) {
            pushback(cc, c);
            break;
        }
        if (static_cast<int>(buf.size()) >= TOKEN_CHARS) return fail_token(cc, "expression too complex");
        buf.push_back(static_cast<XCHAR>(c));
    }
    return word_token(cc, buf, false);
}

void close_stream(Stream& s) {
    if (s.fd != 0) {
        int fd = s.fd;
        s.fd = 0;
        hrt_iferr([&] { hrt_close(fd); });
    }
}

// Tokens with expression files read in place of "@" and their names.
int trslex(Compiler& cc) {
    for (;;) {
        int tok = trstok(cc);
        if (tok == TOK_END && cc.streams.size() > 1) {
            close_stream(cc.streams.back());
            cc.streams.pop_back();
            clear_ring(cc);
            continue;
        }
        if (tok == TOK_AT) {
            if (trstok(cc) != TOK_STRING) return fail_token(cc, "bad file name");
            if (static_cast<int>(cc.streams.size()) - 1 >= MAX_FILES) return fail_token(cc, "files nested too deep");
            std::vector<XCHAR> name = trs_slot_text(*cc.code, cc.tokval);
            name.push_back(0);
            int fd = 0;
            if (hrt_iferr([&] { fd = hrt_open(name.data(), HRT_READ_ONLY, HRT_TEXT_FILE); }))
                return fail_token(cc, "bad file name");
            Stream s;
            s.fd = fd;
            cc.streams.push_back(std::move(s));
            clear_ring(cc);
            continue;
        }
        if (tok == TOK_BLANK) continue;
        return tok;
    }
}

// --- parser ---

void advance(Compiler& cc) { cc.tok = trslex(cc); }

// The reason stays "syntax error"; the characters last read, which the
// error shows, end where the syntax breaks. Nothing is printed.
[[noreturn]] void syntax_error(Compiler&) { throw ParseFail{}; }

// One more parenthesis or "!" open while it lives.
struct Nested {
    Compiler& cc;
    explicit Nested(Compiler& c) : cc(c) {
        if (++cc.depth > MAX_NESTING) {
            cc.reason = "nesting too deep (more than " + std::to_string(MAX_NESTING) + " parentheses and \"!\")";
            throw ParseFail{};
        }
    }
    ~Nested() { cc.depth--; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
};

int parse_range(Compiler& cc);

// One range operand: a value, a value range, a bit mask, "!" range or a
// parenthesised list of ranges.
int parse_range_term(Compiler& cc) {
    switch (cc.tok) {
    case TOK_LPAREN: {
        Nested n(cc);
        advance(cc);
        int r = parse_range(cc);
        if (cc.tok != TOK_RPAREN) syntax_error(cc);
        advance(cc);
        return r;
    }
    case TOK_NOT: {
        Nested n(cc);
        advance(cc);
        int r = parse_range_term(cc);
        return trsade(cc.tree, SELOP_NOT, r, 0);
    }
    case TOK_NUMBER:
    case TOK_STRING: {
        bool num = cc.tok == TOK_NUMBER;
        int low = cc.tokval;
        advance(cc);
        if (cc.tok != TOK_COLON) return trsade(cc.tree, num ? SELOP_EQ : SELOP_EQ_STR, -low, 0);
        advance(cc);
        if (cc.tok == (num ? TOK_NUMBER : TOK_STRING)) {
            int high = cc.tokval;
            advance(cc);
            return trsade(cc.tree, num ? SELOP_RANGE : SELOP_RANGE_STR, -low, -high);
        }
        return trsade(cc.tree, num ? SELOP_GE : SELOP_GE_STR, -low, 0);
    }
    case TOK_COLON:
        advance(cc);
        if (cc.tok != TOK_NUMBER && cc.tok != TOK_STRING) syntax_error(cc);
        {
            int op = cc.tok == TOK_NUMBER ? SELOP_LE : SELOP_LE_STR;
            int v = cc.tokval;
            advance(cc);
            return trsade(cc.tree, op, -v, 0);
        }
    case TOK_BITS:
        advance(cc);
        if (cc.tok != TOK_NUMBER) syntax_error(cc);
        {
            int v = cc.tokval;
            advance(cc);
            return trsade(cc.tree, SELOP_BITS, -v, 0);
        }
    default:
        syntax_error(cc);
    }
}

// A list of ranges joined by "," (or).
int parse_range(Compiler& cc) {
    int left = parse_range_term(cc);
    while (cc.tok == TOK_COMMA) {
        advance(cc);
        int right = parse_range_term(cc);
        left = trsade(cc.tree, SELOP_OR, left, right);
    }
    return left;
}

int parse_expr(Compiler& cc);

// The column of a condition: by number, or by name with "row" standing for
// the row number when no column has that name.
int condition_column(Compiler& cc, bool by_number, int slot) {
    IRAFPointer cp = 0;
    if (by_number) {
        double d = cc.code->code_values[static_cast<size_t>(slot)];
        if (std::fabs(d) < 2147483647.0) cp = tbcnum(cc.tp, static_cast<int>(d));
    } else {
        std::vector<XCHAR> name = trs_slot_text(*cc.code, slot);
        name.push_back(0);
        // The lookup compares a name cut to the longest column name; a
        // longer name names no column.
        if (tbstrlen(name.data()) <= TB_COLTEXT_CHARS) tbcfnd1(cc.tp, name.data(), cp);
        if (cp == 0 && tbstreq8(name.data(), "row")) return 0;
    }
    if (cp == 0) {
        cc.reason = "column not found";
        throw ParseFail{};
    }
    return cp;
}

// The row number is a number: a string or a bit mask compared with it has
// no meaning the row-set arithmetic could give it.
bool numeric_range(const TrsTree& tree, int n) {
    if (n <= 0) return true;
    int op = tree.ints[static_cast<size_t>((n - 1) * TRS_NODE_INTS + NODE_OP)];
    if (op == SELOP_OR || op == SELOP_NOT)
        return numeric_range(tree, tree.ints[static_cast<size_t>((n - 1) * TRS_NODE_INTS + NODE_LEFT)]) &&
               numeric_range(tree, tree.ints[static_cast<size_t>((n - 1) * TRS_NODE_INTS + NODE_RIGHT)]);
    return op == SELOP_EQ || op == SELOP_LE || op == SELOP_GE || op == SELOP_RANGE;
}

// One condition: empty, parenthesised, negated, or a column and its range.
int parse_term(Compiler& cc) {
    switch (cc.tok) {
    case TOK_LPAREN: {
        Nested n(cc);
        advance(cc);
        int e = parse_expr(cc);
        if (cc.tok != TOK_RPAREN) syntax_error(cc);
        advance(cc);
        return e;
    }
    case TOK_NOT: {
        Nested n(cc);
        advance(cc);
        int e = parse_term(cc);
        return trsade(cc.tree, SELOP_NOT, e, 0);
    }
    case TOK_NUMBER:
    case TOK_STRING: {
        bool by_number = cc.tok == TOK_NUMBER;
        int slot = cc.tokval;
        advance(cc);
        if (cc.tok != TOK_EQUAL) syntax_error(cc);
        advance(cc);
        int r = parse_range_term(cc);
        int column = condition_column(cc, by_number, slot);
        if (column == 0 && !numeric_range(cc.tree, r)) {
            cc.reason = "the row number takes only numbers and number ranges";
            throw ParseFail{};
        }
        return trsade(cc.tree, SELOP_COLUMN, r, -column);
    }
    case TOK_COMMA:
    case TOK_SEMI:
    case TOK_RPAREN:
    case TOK_END:
        return 0;
    default:
        syntax_error(cc);
    }
}

// Conditions joined by "," or ";" (and), from the left.
int parse_expr(Compiler& cc) {
    int left = parse_term(cc);
    while (cc.tok == TOK_COMMA || cc.tok == TOK_SEMI) {
        advance(cc);
        int right = parse_term(cc);
        left = trsade(cc.tree, SELOP_AND, left, right);
    }
    return left;
}

// The root node, or 0 when the parse failed (the reason is set).
int trspae(Compiler& cc) {
    try {
        advance(cc);
        int e = parse_expr(cc);
        if (cc.tok != TOK_END) syntax_error(cc);
        return trsade(cc.tree, SELOP_END, e, 0);
    } catch (const ParseFail&) {
        return 0;
    }
}

}  // namespace

int trsade(TrsTree& tree, int op, int left, int right) {
    if (tree.used + TRS_NODE_INTS > TRS_TREE_INTS)
        tb_error(TERR_GENERAL, "Table row selection expression too complex");
    int node = tree.used / TRS_NODE_INTS + 1;
    tree.used += TRS_NODE_INTS;
    tree.at(node, NODE_OP) = op;
    tree.at(node, NODE_INSTR) = -1;
    tree.at(node, NODE_LEFT) = left;
    tree.at(node, NODE_RIGHT) = right;
    tree.at(node, NODE_PARENT) = 0;
    if (left > 0) tree.at(left, NODE_PARENT) = node;
    if (right > 0) tree.at(right, NODE_PARENT) = node;
    return node;
}

int trsopen(IRAFPointer tp, const XCHAR* expr) {
    tbtptr(tp, "trsopen");
    Compiler cc;
    cc.tp = tp;
    clear_ring(cc);
    Stream text;
    text.text = expr;
    cc.streams.push_back(text);
    cc.code = trs_new_code();
    int root = 0;
    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            root = trspae(cc);
            if (root > 0) trsgencode(tp, cc.tree, root, *cc.code);
        },
        &err);
    while (cc.streams.size() > 1) {
        close_stream(cc.streams.back());
        cc.streams.pop_back();
    }
    if (failed || root == 0) trs_free_code(cc.code);
    if (failed) hrt_error(err);
    if (root == 0)
        tb_errorf(TERR_GENERAL, "Error in table row selector, %s. Last read: %s", cc.reason.c_str(),
                  last_read(cc).c_str());
    return trs_register(cc.code);
}
