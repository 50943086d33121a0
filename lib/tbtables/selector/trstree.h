// Parse tree of a row selector, shared by the parser and the code
// generator. A node is 5 ints in one array; nodes are numbered from 1.
#pragma once

#include <vector>

#include "lib/tbtables/selector/trs.h"

constexpr int TRS_TREE_INTS = 600;  // 120 nodes
constexpr int TRS_NODE_INTS = 5;

// Node fields. A child field holds a node number (above 0), a negated value
// slot of a leaf operand, or 0. For SELOP_COLUMN, node_right is the negated
// column handle, 0 standing for the row number.
enum {
    NODE_OP = 0,      // opcode
    NODE_INSTR = 1,   // offset of the node's instruction; -1 while none
    NODE_LEFT = 2,    // left child
    NODE_RIGHT = 3,   // right child
    NODE_PARENT = 4,  // parent node; 0 at the root
};

struct TrsTree {
    std::vector<int> ints = std::vector<int>(TRS_TREE_INTS, 0);  // the nodes, 5 ints each
    int used = 0;                                                // ints in use

    int& at(int node, int field) { return ints[static_cast<size_t>((node - 1) * TRS_NODE_INTS + field)]; }
};

// Appends a node; raises "Table row selection expression too complex" when
// the tree is full.
int trsade(TrsTree& tree, int op, int left, int right);
// Fills the rows and instructions of code from the tree under root.
void trsgencode(IRAFPointer tp, TrsTree& tree, int root, TrsCode& code);

// Takes a finished code into the handle table; returns its handle.
int trs_register(TrsCode* code);
// A new code record with its empty arrays and no rows.
TrsCode* trs_new_code();
// Frees a code record that has no handle (or whose handle was dropped).
void trs_free_code(TrsCode* code);
// Cells compared as numbers, read column by column for a block of rows
// (trseval.cpp); the evaluator takes them from here instead of reading
// each cell on its own.
struct TrsBlock;
// Runs the instructions of code for one table row; block, when given,
// holds that row.
bool trscalc(IRAFPointer tp, int row, const TrsCode& code, TrsBlock* block = nullptr);
