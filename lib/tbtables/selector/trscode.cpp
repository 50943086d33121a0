// Selector code records: the handle table that names them, their value
// slots, and their release.
#include <cstring>
#include <memory>
#include <vector>

#include "lib/tbtables/selector/trstree.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tberr.h"

namespace {

// Live codes; handle h names element h - 1. A freed entry is null and is
// reused, so a stale handle names either nothing or a code with the magic.
std::vector<TrsCode*>& codes() {
    static std::vector<TrsCode*> table;
    return table;
}

// The lower bound keeps a negative character code from counting as a blank.
bool is_blank(XCHAR c) { return c >= 0 && c <= 32; }

}  // namespace

TrsCode* trs_new_code() {
    auto code = std::make_unique<TrsCode>();
    code->code_magic = TRS_MAGIC;
    code->code_instr.assign(TRS_CODE_INTS, 0);
    code->code_values.assign(TRS_CODE_VALUES, 0.0);
    // While this is null, trseval rejects every row before running an instruction.
    code->code_rows = nullptr;
    code->code_depth = 0;
    return code.release();
}

void trs_free_code(TrsCode* code) {
    if (code == nullptr) return;
    // The code owns its row set, so trsrows must copy the set before closing the code.
    if (code->code_rows != nullptr) rstfre(code->code_rows);
    code->code_magic = 0;
    delete code;
}

// Takes the lowest free entry: with handles 1 to 3 live, closing 2 makes the next code 2 again.
int trs_register(TrsCode* code) {
    auto& table = codes();
    for (size_t i = 0; i < table.size(); i++) {
        if (table[i] == nullptr) {
            table[i] = code;
            return static_cast<int>(i) + 1;
        }
    }
    table.push_back(code);
    return static_cast<int>(table.size());
}

TrsCode* trs_code(int code) {
    auto& table = codes();
    if (code < 1 || static_cast<size_t>(code) > table.size()) return nullptr;
    TrsCode* c = table[static_cast<size_t>(code) - 1];
    return c != nullptr && c->code_magic == TRS_MAGIC ? c : nullptr;
}

void trsclose(int& code) {
    TrsCode* c = trs_code(code);
    // Closing twice through the same variable ends here, since the first close set it to 0.
    if (c == nullptr) tb_error(TERR_GENERAL, "trsclose: not pointer to code");
    codes()[static_cast<size_t>(code) - 1] = nullptr;
    trs_free_code(c);
    code = 0;
}

int trstrim(XCHAR* text) {
    int out = 0;
    bool gap = false;
    for (int i = 0; text[i] != 0; i++) {
        if (is_blank(text[i])) {
            // A gap counts only once text has been written, which drops leading blanks; a trailing
            // gap is never written out.
            gap = out > 0;
            continue;
        }
        // Writing in place cannot overtake reading, as this blank replaces at least one skipped
        // character: "  a   b " becomes "a b", length 3.
        if (gap) text[out++] = ' ';
        gap = false;
        text[out++] = text[i];
    }
    text[out] = 0;
    return out;
}

std::vector<XCHAR> trs_slot_text(const TrsCode& code, int slot) {
    std::vector<XCHAR> out;
    // Slot 0, meaning no value, reads as an empty string.
    if (slot < 1 || slot >= TRS_CODE_VALUES) return out;
    const auto* base = reinterpret_cast<const unsigned char*>(code.code_values.data());
    // Slot numbers index the array directly, so slot 3 starts at byte 24.
    size_t at = static_cast<size_t>(slot) * sizeof(double);
    size_t end = code.code_values.size() * sizeof(double);
    // The end check stops a string that has no terminator at the end of the array.
    for (; at + sizeof(XCHAR) <= end; at += sizeof(XCHAR)) {
        XCHAR c;
        std::memcpy(&c, base + at, sizeof c);
        if (c == 0) break;
        out.push_back(c);
    }
    return out;
}
