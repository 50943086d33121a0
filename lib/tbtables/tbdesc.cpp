// Handles of table and column records. A handle is an index into one
// registry (plus 1, so that 0 names nothing); a slot remembers which kind of
// record it holds so that a column handle given where a table is expected,
// or a handle of a closed table, is refused instead of followed.
#include "lib/tbtables/tbdesc.h"

#include <vector>

#include "lib/tbtables/tberr.h"

namespace {

enum SlotKind : unsigned char { SLOT_FREE, SLOT_TABLE, SLOT_COLUMN };

struct Slot {
    SlotKind kind;  // what the slot holds
    void* record;   // TbTable* or TbColumn*
};

std::vector<Slot> slots;        // handle h is slots[h - 1]
std::vector<IRAFPointer> free_slots;  // handles free for reuse

IRAFPointer take_slot(SlotKind kind, void* record) {
    if (!free_slots.empty()) {
        IRAFPointer h = free_slots.back();
        free_slots.pop_back();
        slots[h - 1] = {kind, record};
        return h;
    }
    slots.push_back({kind, record});
    return static_cast<IRAFPointer>(slots.size());
}

Slot* slot_of(IRAFPointer h, SlotKind kind) {
    if (h < 1 || h > static_cast<IRAFPointer>(slots.size())) return nullptr;
    Slot* s = &slots[h - 1];
    return s->kind == kind ? s : nullptr;
}

}  // namespace

IRAFPointer tb_new_table() {
    TbTable* t = new TbTable{};
    t->handle = take_slot(SLOT_TABLE, t);
    return t->handle;
}

IRAFPointer tb_new_column(IRAFPointer tp) {
    TbColumn* c = new TbColumn{};
    c->table = tp;
    c->handle = take_slot(SLOT_COLUMN, c);
    return c->handle;
}

void tb_free_table(IRAFPointer tp) {
    Slot* s = slot_of(tp, SLOT_TABLE);
    if (s == nullptr) return;
    delete static_cast<TbTable*>(s->record);
    *s = {SLOT_FREE, nullptr};
    free_slots.push_back(tp);
}

void tb_free_column(IRAFPointer cp) {
    Slot* s = slot_of(cp, SLOT_COLUMN);
    if (s == nullptr) return;
    delete static_cast<TbColumn*>(s->record);
    *s = {SLOT_FREE, nullptr};
    free_slots.push_back(cp);
}

TbTable* tb_table_or_null(IRAFPointer tp) {
    Slot* s = slot_of(tp, SLOT_TABLE);
    return s ? static_cast<TbTable*>(s->record) : nullptr;
}

TbColumn* tb_column_or_null(IRAFPointer cp) {
    Slot* s = slot_of(cp, SLOT_COLUMN);
    return s ? static_cast<TbColumn*>(s->record) : nullptr;
}

TbTable* tbtptr(IRAFPointer tp, const char* who) {
    TbTable* t = tb_table_or_null(tp);
    if (t == nullptr) tb_errorf(TERR_GENERAL, "%s:  invalid table pointer", who);
    return t;
}

TbColumn* tbcptr(IRAFPointer cp, const char* who) {
    TbColumn* c = tb_column_or_null(cp);
    if (c == nullptr) tb_errorf(TERR_GENERAL, "%s:  invalid column pointer", who);
    return c;
}

TbColumn* tbcptr(const TbTable* tp, IRAFPointer cp, const char* who) {
    TbColumn* c = tbcptr(cp, who);
    if (c->table != tp->handle) tb_errorf(TERR_GENERAL, "%s:  column does not belong to table", who);
    return c;
}

TbColumn* tb_column_of(const TbTable* tp, int colnum) {
    return static_cast<TbColumn*>(slots[tp->colptr[colnum - 1] - 1].record);
}

void tbdsav(const TbTable* tp, TbSaved& saved) {
    saved = {tp->table_type, tp->nparams,    tp->maxpar,      tp->nrows,  tp->alloc_rows, tp->ncols,
             tp->alloc_cols, tp->used_rowlen, tp->rowlen, tp->data_start, tp->iomode};
}

void tbdres(TbTable* tp, const TbSaved& saved) {
    tp->table_type = saved.table_type;
    tp->nparams = saved.nparams;
    tp->maxpar = saved.maxpar;
    tp->nrows = saved.nrows;
    tp->alloc_rows = saved.alloc_rows;
    tp->ncols = saved.ncols;
    tp->alloc_cols = saved.alloc_cols;
    tp->used_rowlen = saved.used_rowlen;
    tp->rowlen = saved.rowlen;
    tp->data_start = saved.data_start;
    tp->iomode = saved.iomode;
}
