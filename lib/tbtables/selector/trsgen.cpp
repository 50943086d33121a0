// Row selector code generation: conditions on the row number become a row
// set of candidate rows once, by row-set arithmetic, whenever the tree
// allows it; what remains becomes instructions with short-circuit jumps.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/tbtables/selector/trstree.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbtables.h"

namespace {

int op(TrsTree& t, int n) { return t.at(n, NODE_OP); }
int left(TrsTree& t, int n) { return t.at(n, NODE_LEFT); }
int right(TrsTree& t, int n) { return t.at(n, NODE_RIGHT); }
int parent(TrsTree& t, int n) { return t.at(n, NODE_PARENT); }

// First node of the subtree in post-order.
int trsfie(TrsTree& t, int n) {
    for (;;) {
        if (left(t, n) > 0)
            n = left(t, n);
        else if (right(t, n) > 0)
            n = right(t, n);
        else
            return n;
    }
}

// Next node in post-order; 0 after the root.
int trsnee(TrsTree& t, int n) {
    int p = parent(t, n);
    if (p == 0) return 0;
    if (left(t, p) == n && right(t, p) > 0) return trsfie(t, right(t, p));
    return p;
}

// The node lies under a condition on the row number.
bool trsune(TrsTree& t, int n) {
    for (int p = parent(t, n); p != 0; p = parent(t, p))
        if (op(t, p) == SELOP_COLUMN && right(t, p) == 0) return true;
    return false;
}

// A condition on the row number lies in the node's subtree.
bool trsove(TrsTree& t, int n) {
    if (n <= 0) return false;
    if (op(t, n) == SELOP_COLUMN && right(t, n) == 0) return true;
    return trsove(t, left(t, n)) || (op(t, n) != SELOP_COLUMN && trsove(t, right(t, n)));
}

// The child field of p that holds n.
int& child_field(TrsTree& t, int p, int n, const char* who) {
    if (left(t, p) == n) return t.at(p, NODE_LEFT);
    if (right(t, p) == n) return t.at(p, NODE_RIGHT);
    tb_errorf(TERR_GENERAL, "%s: bad links in binary tree", who);
}

void trs_snip_tree(TrsTree& t, int n) {
    int p = parent(t, n);
    if (p == 0) return;
    child_field(t, p, n, "trs_snip_tree") = 0;
    t.at(n, NODE_PARENT) = 0;
}

// NOT(COLUMN(c)) becomes COLUMN(NOT(c)) in the NOT's place.
void trs_xcg_tree(TrsTree& t, int n) {
    int m = left(t, n);
    int p = parent(t, n);
    if (m <= 0 || parent(t, m) != n) tb_error(TERR_GENERAL, "trs_xcg_tree: bad links in binary tree");
    if (p != 0) child_field(t, p, n, "trs_xcg_tree") = m;
    int c = left(t, m);
    t.at(m, NODE_PARENT) = p;
    t.at(m, NODE_LEFT) = n;
    t.at(n, NODE_PARENT) = m;
    t.at(n, NODE_LEFT) = c;
    if (c > 0) t.at(c, NODE_PARENT) = n;
}

// Survey: true when the row-number conditions can be taken out as a row set.
bool trshaw(TrsTree& t, int root) {
    bool has_rows = false, impossible = false;
    for (int n = trsfie(t, root); n != 0;) {
        int next = trsnee(t, n);
        if (op(t, n) == SELOP_COLUMN && right(t, n) == 0) has_rows = true;
        if (op(t, n) == SELOP_NOT) {
            int l = left(t, n);
            if (l > 0 && op(t, l) == SELOP_COLUMN)
                trs_xcg_tree(t, n);
            else if (trsove(t, l))
                impossible = true;
        }
        n = next;
    }
    return has_rows && !impossible;
}

// A value slot's number as a row number, held to the int range.
int row_value(const TrsCode& code, int slot) {
    double d = code.code_values[static_cast<size_t>(slot)];
    if (std::isnan(d)) return 0;
    d = std::trunc(d);
    if (d > 2147483647.0) return 2147483647;
    if (d < -2147483647.0) return -2147483647;
    return static_cast<int>(d);
}

// The row-evaluation stack; every set on it is freed with it. Each node
// pushes at most one set, so the tree's node count bounds it and every tree
// the parser accepts evaluates.
struct RowStack {
    std::vector<RowSet*> sets;
    size_t limit;
    explicit RowStack(size_t nodes) : limit(nodes) { sets.reserve(nodes); }
    ~RowStack() {
        for (RowSet*& s : sets) rstfre(s);
    }
    RowStack(const RowStack&) = delete;
    RowStack& operator=(const RowStack&) = delete;
    void push(RowSet* s) {
        if (sets.size() >= limit) {
            rstfre(s);
            tb_error(TERR_GENERAL, "trs_roweval: stack overflow");
        }
        sets.push_back(s);
    }
    RowSet* pop() {
        if (sets.empty()) tb_error(TERR_GENERAL, "trs_roweval: bad instruction");
        RowSet* s = sets.back();
        sets.pop_back();
        return s;
    }
};

RowSet* span(int lo, int hi) {
    int zero = 0;
    RowSet* s = rstcre(zero, zero);
    if (lo <= hi) rstade(s, lo, hi);
    return s;
}

void trs_roweval(TrsTree& t, const TrsCode& code, int n, int nrow, RowStack& stack) {
    switch (op(t, n)) {
    case SELOP_COLUMN:
        return;
    case SELOP_EQ: {
        int v = row_value(code, -left(t, n));
        stack.push(v >= 1 && v <= nrow ? span(v, v) : span(1, 0));
        return;
    }
    case SELOP_LE:
        stack.push(span(1, std::min(row_value(code, -left(t, n)), nrow)));
        return;
    case SELOP_GE:
        stack.push(span(std::max(row_value(code, -left(t, n)), 1), nrow));
        return;
    case SELOP_RANGE: {
        int a = row_value(code, -left(t, n)), b = row_value(code, -right(t, n));
        stack.push(span(std::max(std::min(a, b), 1), std::min(std::max(a, b), nrow)));
        return;
    }
    case SELOP_AND:
    case SELOP_OR: {
        // A missing operand (an empty expression) leaves the other as it is.
        if (left(t, n) <= 0 || right(t, n) <= 0) return;
        std::unique_ptr<RowSet, void (*)(RowSet*)> b(stack.pop(), [](RowSet* s) { rstfre(s); });
        std::unique_ptr<RowSet, void (*)(RowSet*)> a(stack.pop(), [](RowSet* s) { rstfre(s); });
        stack.push(op(t, n) == SELOP_AND ? rstand(a.get(), b.get()) : rstor(a.get(), b.get()));
        return;
    }
    case SELOP_NOT: {
        if (left(t, n) <= 0) return;
        std::unique_ptr<RowSet, void (*)(RowSet*)> a(stack.pop(), [](RowSet* s) { rstfre(s); });
        stack.push(rstnot(nrow, a.get()));
        return;
    }
    default:
        tb_error(TERR_GENERAL, "trs_roweval: bad instruction");
    }
}

// Takes the row-number conditions out of the tree into code_rows.
void trsope(TrsTree& t, int root, int nrow, TrsCode& code) {
    RowStack stack(static_cast<size_t>(t.used / TRS_NODE_INTS) + 1);
    for (int n = trsfie(t, root); n != 0;) {
        int next = trsnee(t, n);
        bool row_column = op(t, n) == SELOP_COLUMN && right(t, n) == 0;
        if (row_column || trsune(t, n)) trs_roweval(t, code, n, nrow, stack);
        if (row_column) {
            trs_snip_tree(t, n);
        } else if ((op(t, n) == SELOP_AND || op(t, n) == SELOP_OR) && left(t, n) == 0 && right(t, n) == 0) {
            trs_snip_tree(t, n);
        }
        n = next;
    }
    while (stack.sets.size() > 1) {
        std::unique_ptr<RowSet, void (*)(RowSet*)> b(stack.pop(), [](RowSet* s) { rstfre(s); });
        std::unique_ptr<RowSet, void (*)(RowSet*)> a(stack.pop(), [](RowSet* s) { rstfre(s); });
        stack.push(rstand(a.get(), b.get()));
    }
    code.code_rows = stack.sets.empty() ? span(1, nrow) : stack.pop();
}

// The column of the nearest SELOP_COLUMN above the node; 0 when none.
int trscoe(TrsTree& t, int n) {
    for (int p = parent(t, n); p != 0; p = parent(t, p))
        if (op(t, p) == SELOP_COLUMN) return -right(t, p);
    return 0;
}

bool is_comparison(int o) { return o >= SELOP_EQ && o <= SELOP_BITS; }

bool string_le(const TrsCode& code, int a, int b) {
    std::vector<XCHAR> x = trs_slot_text(code, a), y = trs_slot_text(code, b);
    return !std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end());
}

// Emits an instruction for every node that has something to work on: a
// conjunction or disjunction with an operand that leaves no value (an empty
// expression) passes the other one through, and "!" of an empty expression
// is empty too, since an instruction would join or negate whatever value
// lies below it on the stack.
void trspue(TrsTree& t, int root, TrsCode& code) {
    int count = 0;
    int depth = 0;  // values the instructions so far leave on the stack
    std::vector<char> yields(static_cast<size_t>(t.used / TRS_NODE_INTS + 1), 0);
    auto gives = [&](int n) { return n > 0 && yields[static_cast<size_t>(n)] != 0; };
    for (int n = trsfie(t, root); n != 0; n = trsnee(t, n)) {
        int o = op(t, n);
        bool l = gives(left(t, n)), r = gives(right(t, n));
        if (o == SELOP_AND || o == SELOP_OR) {
            yields[static_cast<size_t>(n)] = l || r;
            if (!(l && r)) continue;
        } else if (o == SELOP_NOT) {
            yields[static_cast<size_t>(n)] = l;
            if (!l) continue;
        } else {
            yields[static_cast<size_t>(n)] = o != SELOP_END;
        }
        if (count >= TRS_MAX_INSTR) tb_error(TERR_GENERAL, "Table row selection expression too complex");
        int at = count * TRS_INSTR_INTS;
        int* in = &code.code_instr[static_cast<size_t>(at)];
        in[INSTR_OP] = o;
        in[INSTR_COLUMN] = is_comparison(o) ? trscoe(t, n) : 0;
        in[INSTR_ON_TRUE] = 0;
        in[INSTR_ON_FALSE] = 0;
        in[INSTR_LO] = 0;
        in[INSTR_HI] = 0;
        if (is_comparison(o)) {
            int lo = -left(t, n), hi = o == SELOP_RANGE || o == SELOP_RANGE_STR ? -right(t, n) : lo;
            if (o == SELOP_RANGE && code.code_values[static_cast<size_t>(hi)] < code.code_values[static_cast<size_t>(lo)])
                std::swap(lo, hi);
            if (o == SELOP_RANGE_STR && !string_le(code, lo, hi)) std::swap(lo, hi);
            in[INSTR_LO] = lo;
            in[INSTR_HI] = hi;
            code.code_depth = std::max(code.code_depth, ++depth);
        } else if (o == SELOP_AND || o == SELOP_OR) {
            depth--;
        }
        t.at(n, NODE_INSTR) = at;
        count++;
    }
}

// Short-circuit jumps: a false left operand of a conjunction, or a true one
// of a disjunction, goes straight to the operator.
void trspup(TrsTree& t, int root, TrsCode& code) {
    for (int n = trsfie(t, root); n != 0; n = trsnee(t, n)) {
        int at = t.at(n, NODE_INSTR);
        int l = left(t, n);
        if (at < 0 || l <= 0 || t.at(l, NODE_INSTR) < 0) continue;
        int* lin = &code.code_instr[static_cast<size_t>(t.at(l, NODE_INSTR))];
        if (op(t, n) == SELOP_OR) lin[INSTR_ON_TRUE] = at;
        if (op(t, n) == SELOP_AND) lin[INSTR_ON_FALSE] = at;
    }
}

}  // namespace

void trsgencode(IRAFPointer tp, TrsTree& tree, int root, TrsCode& code) {
    int nrow = tbpsta(tp, TPAR_NROWS);
    if (trshaw(tree, root))
        trsope(tree, root, nrow, code);
    else
        code.code_rows = span(1, nrow);
    trspue(tree, root, code);
    trspup(tree, root, code);
}
