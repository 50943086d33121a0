// Storage formats that are not built yet: FITS and column-ordered tables.
// Each routine refuses with TERR_BAD_TABLE_TYPE so that a table of such a
// kind fails cleanly at its first storage operation; the formats replace
// these routines when they arrive.
#include "lib/tbtables/tbformat.h"

#include "lib/tbtables/tberr.h"

namespace {

[[noreturn]] void unsupported(const char* who, const char* kind) {
    tb_errorf(TERR_BAD_TABLE_TYPE, "%s:  %s tables are not supported yet", who, kind);
}

}  // namespace

void tbfopn(TbTable*) { unsupported("tbfopn", "FITS"); }
void tbfnew(TbTable*) { unsupported("tbfnew", "FITS"); }
void tbfclo(TbTable* tp) {
    if (tp->file_open) unsupported("tbfclo", "FITS");
}
void tbfwsi(TbTable*) { unsupported("tbfwsi", "FITS"); }
void tbfrsi(TbTable*) { unsupported("tbfrsi", "FITS"); }
void tbfrcd(TbTable*) { unsupported("tbfrcd", "FITS"); }
void tbfwcd(TbTable*, TbColumn*) { unsupported("tbfwcd", "FITS"); }
void tbfdef(TbTable*, TbColumn*) { unsupported("tbfdef", "FITS"); }
void tbfwer(TbTable*, int, int) { unsupported("tbfwer", "FITS"); }
int tbfbsz(TbTable*) { unsupported("tbfbsz", "FITS"); }
void tbf_cell(const char* who) { unsupported(who, "FITS"); }
void tbf_header(const char* who) { unsupported(who, "FITS"); }

void tbynew(TbTable*) { unsupported("tbynew", "column-ordered"); }
void tbysiz(TbTable*, int, int, int, int) { unsupported("tbysiz", "column-ordered"); }
void tbywnc(TbTable*, TbColumn* const[], int) { unsupported("tbywnc", "column-ordered"); }
void tbywer(TbTable*, int) { unsupported("tbywer", "column-ordered"); }
