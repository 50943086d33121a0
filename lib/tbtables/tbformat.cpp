// Storage format that is not built yet: column-ordered tables. Each routine
// refuses with TERR_BAD_TABLE_TYPE so that a table of that kind fails cleanly
// at its first storage operation; the format replaces these routines when it
// arrives.
#include "lib/tbtables/tbformat.h"

#include "lib/tbtables/tberr.h"

namespace {

[[noreturn]] void unsupported(const char* who, const char* kind) {
    tb_errorf(TERR_BAD_TABLE_TYPE, "%s:  %s tables are not supported yet", who, kind);
}

}  // namespace


void tbynew(TbTable*) { unsupported("tbynew", "column-ordered"); }
void tbysiz(TbTable*, int, int, int, int) { unsupported("tbysiz", "column-ordered"); }
void tbywnc(TbTable*, TbColumn* const[], int) { unsupported("tbywnc", "column-ordered"); }
void tbywer(TbTable*, int) { unsupported("tbywer", "column-ordered"); }
