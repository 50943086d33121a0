// Row selector: an expression over column values and row numbers, such as
// flux = (1:5, 9), row = 10: ; name = 'abc', compiled into selector code (a
// row set of candidate rows and a short instruction list) and run against
// the rows of an open table.
#pragma once

#include <vector>

#include "lib/tbtables/selector/rowset.h"
#include "lib/tbtables/tbdesc.h"

// Opcodes of tree nodes and instructions.
enum {
    SELOP_END = 1,        // result: bottom value of the stack, true when empty
    SELOP_COLUMN = 2,     // marks the column of the conditions below it
    SELOP_AND = 3,        // and of the two top values
    SELOP_OR = 4,         // or of the two top values
    SELOP_NOT = 5,        // not of the top value
    SELOP_EQ = 6,         // number equal to the value
    SELOP_EQ_STR = 7,     // string equal to the value
    SELOP_LE = 8,         // number at most the value
    SELOP_LE_STR = 9,     // string at most the value
    SELOP_RANGE = 10,     // number from the low to the high value
    SELOP_RANGE_STR = 11, // string from the low to the high value
    SELOP_GE = 12,        // number at least the value
    SELOP_GE_STR = 13,    // string at least the value
    SELOP_BITS = 14,      // every bit of the value set in the number
};

constexpr int TRS_MAGIC = 5526099;    // code_magic of a live selector code
constexpr int TRS_CODE_INTS = 600;    // ints of the instruction array
constexpr int TRS_CODE_VALUES = 600;  // doubles of the value array
constexpr int TRS_INSTR_INTS = 6;     // ints of one instruction
constexpr int TRS_MAX_INSTR = 99;     // instructions one code may hold

// Fields of one instruction, offsets from its first int.
enum {
    INSTR_OP = 0,        // opcode
    INSTR_COLUMN = 1,    // column handle of a comparison; 0 the row number
    INSTR_ON_TRUE = 2,   // offset to go to when the top value is true; 0 none
    INSTR_ON_FALSE = 3,  // offset to go to when it is false; 0 none
    INSTR_LO = 4,        // value slot of the low (or only) value; 0 none
    INSTR_HI = 5,        // value slot of the high value; 0 none
};

// Selector code. Value slots are numbered from 1; a string fills
// ceil((length + 1) / 4) slots with its 16-bit characters, 0-terminated.
struct TrsCode {
    int code_magic;                   // TRS_MAGIC while the code lives
    std::vector<int> code_instr;      // instructions, TRS_CODE_INTS ints
    std::vector<double> code_values;  // value slots, TRS_CODE_VALUES doubles
    RowSet* code_rows;                // candidate rows; null until generated
    int code_depth;                   // most values the instructions stack at once
};

// Compiles an expression against the table's columns; returns the handle of
// a new code, released with trsclose. Raises TERR_GENERAL on any error.
int trsopen(IRAFPointer tp, const XCHAR* expr);
// The rows of the table that satisfy the expression, ascending; the caller
// frees the set with rstfre.
RowSet* trsrows(IRAFPointer tp, const XCHAR* expr);
// True when table row `row` satisfies the code.
bool trseval(IRAFPointer tp, int row, int code);
// Frees a code; the caller's handle becomes 0.
void trsclose(int& code);

// The code a handle names, null when it names none (also for tests).
TrsCode* trs_code(int code);
// Trims a text in place: leading blanks and control characters go, inner
// runs of them become one blank, a trailing blank goes. Returns the length.
int trstrim(XCHAR* text);
// The string in a value slot, as 16-bit characters without the terminator.
std::vector<XCHAR> trs_slot_text(const TrsCode& code, int slot);
