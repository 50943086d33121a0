// Storage formats that are not built yet: text, FITS and column-ordered
// tables. Each routine refuses with TERR_BAD_TABLE_TYPE so that a table of
// such a kind fails cleanly at its first storage operation; the formats
// replace these routines when they arrive.
#include "lib/tbtables/tbformat.h"

#include "lib/tbtables/tberr.h"

namespace {

[[noreturn]] void unsupported(const char* who, const char* kind) {
    tb_errorf(TERR_BAD_TABLE_TYPE, "%s:  %s tables are not supported yet", who, kind);
}

}  // namespace

void tbzopn(TbTable*) { unsupported("tbzopn", "text"); }
void tbznew(TbTable*) { unsupported("tbznew", "text"); }
// A text table is never opened or created while its format is missing, so
// there is nothing to write back at close.
void tbzclo(TbTable* tp) {
    if (tp->file_open) unsupported("tbzclo", "text");
}
void tbzsiz(TbTable*, int, int) { unsupported("tbzsiz", "text"); }
void tbzadd(TbTable*, TbColumn*) { unsupported("tbzadd", "text"); }
void tbzwer(TbTable*, int) { unsupported("tbzwer", "text"); }
void tbz_cell(const char* who) { unsupported(who, "text"); }

void tbynew(TbTable*) { unsupported("tbynew", "column-ordered"); }
void tbysiz(TbTable*, int, int, int, int) { unsupported("tbysiz", "column-ordered"); }
void tbywnc(TbTable*, TbColumn* const[], int) { unsupported("tbywnc", "column-ordered"); }
void tbywer(TbTable*, int) { unsupported("tbywer", "column-ordered"); }
