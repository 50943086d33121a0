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
void tbzgtd(TbTable*, TbColumn*, int, double&) { unsupported("tbzgtd", "text"); }
void tbzgtr(TbTable*, TbColumn*, int, float&) { unsupported("tbzgtr", "text"); }
void tbzgti(TbTable*, TbColumn*, int, int&) { unsupported("tbzgti", "text"); }
void tbzgts(TbTable*, TbColumn*, int, short&) { unsupported("tbzgts", "text"); }
void tbzgtb(TbTable*, TbColumn*, int, int&) { unsupported("tbzgtb", "text"); }
void tbzgtt(TbTable*, TbColumn*, int, XCHAR*, int) { unsupported("tbzgtt", "text"); }
void tbzptd(TbTable*, TbColumn*, int, double) { unsupported("tbzptd", "text"); }
void tbzptr(TbTable*, TbColumn*, int, float) { unsupported("tbzptr", "text"); }
void tbzpti(TbTable*, TbColumn*, int, int) { unsupported("tbzpti", "text"); }
void tbzpts(TbTable*, TbColumn*, int, short) { unsupported("tbzpts", "text"); }
void tbzptb(TbTable*, TbColumn*, int, int) { unsupported("tbzptb", "text"); }
void tbzptt(TbTable*, TbColumn*, int, const XCHAR*) { unsupported("tbzptt", "text"); }
void tbzcgd(TbTable*, TbColumn*, double*, int*, int, int) { unsupported("tbzcgd", "text"); }
void tbzcgr(TbTable*, TbColumn*, float*, int*, int, int) { unsupported("tbzcgr", "text"); }
void tbzcgi(TbTable*, TbColumn*, int*, int*, int, int) { unsupported("tbzcgi", "text"); }
void tbzcgs(TbTable*, TbColumn*, short*, int*, int, int) { unsupported("tbzcgs", "text"); }
void tbzcgb(TbTable*, TbColumn*, int*, int*, int, int) { unsupported("tbzcgb", "text"); }
void tbzcgt(TbTable*, TbColumn*, XCHAR*, int*, int, int, int) { unsupported("tbzcgt", "text"); }
void tbzcpd(TbTable*, TbColumn*, const double*, int, int) { unsupported("tbzcpd", "text"); }
void tbzcpr(TbTable*, TbColumn*, const float*, int, int) { unsupported("tbzcpr", "text"); }
void tbzcpi(TbTable*, TbColumn*, const int*, int, int) { unsupported("tbzcpi", "text"); }
void tbzcps(TbTable*, TbColumn*, const short*, int, int) { unsupported("tbzcps", "text"); }
void tbzcpb(TbTable*, TbColumn*, const int*, int, int) { unsupported("tbzcpb", "text"); }
void tbzcpt(TbTable*, TbColumn*, const XCHAR*, int, int, int) { unsupported("tbzcpt", "text"); }
void tbzudf(TbTable*, TbColumn* const[], int, int) { unsupported("tbzudf", "text"); }
void tbznll(TbTable*, int, int) { unsupported("tbznll", "text"); }
void tbzsft(TbTable*, int, int) { unsupported("tbzsft", "text"); }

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
int tbfagd(TbTable*, TbColumn*, int, double*, int, int) { unsupported("tbfagd", "FITS"); }
int tbfagr(TbTable*, TbColumn*, int, float*, int, int) { unsupported("tbfagr", "FITS"); }
int tbfagi(TbTable*, TbColumn*, int, int*, int, int) { unsupported("tbfagi", "FITS"); }
int tbfags(TbTable*, TbColumn*, int, short*, int, int) { unsupported("tbfags", "FITS"); }
int tbfagb(TbTable*, TbColumn*, int, int*, int, int) { unsupported("tbfagb", "FITS"); }
int tbfagt(TbTable*, TbColumn*, int, XCHAR*, int, int, int) { unsupported("tbfagt", "FITS"); }
void tbfapd(TbTable*, TbColumn*, int, const double*, int, int) { unsupported("tbfapd", "FITS"); }
void tbfapr(TbTable*, TbColumn*, int, const float*, int, int) { unsupported("tbfapr", "FITS"); }
void tbfapi(TbTable*, TbColumn*, int, const int*, int, int) { unsupported("tbfapi", "FITS"); }
void tbfaps(TbTable*, TbColumn*, int, const short*, int, int) { unsupported("tbfaps", "FITS"); }
void tbfapb(TbTable*, TbColumn*, int, const int*, int, int) { unsupported("tbfapb", "FITS"); }
void tbfapt(TbTable*, TbColumn*, int, const XCHAR*, int, int, int) { unsupported("tbfapt", "FITS"); }
void tbfudf(TbTable*, TbColumn* const[], int, int) { unsupported("tbfudf", "FITS"); }
void tbfnll(TbTable*, int, int) { unsupported("tbfnll", "FITS"); }
void tbfsft(TbTable*, int, int) { unsupported("tbfsft", "FITS"); }
void tbfchp(TbTable*, int) { unsupported("tbfchp", "FITS"); }

void tbynew(TbTable*) { unsupported("tbynew", "column-ordered"); }
void tbysiz(TbTable*, int, int, int, int) { unsupported("tbysiz", "column-ordered"); }
void tbywnc(TbTable*, TbColumn* const[], int) { unsupported("tbywnc", "column-ordered"); }
void tbywer(TbTable*, int) { unsupported("tbywer", "column-ordered"); }
void tbycgd(TbTable*, TbColumn*, double*, int*, int, int) { unsupported("tbycgd", "column-ordered"); }
void tbycgr(TbTable*, TbColumn*, float*, int*, int, int) { unsupported("tbycgr", "column-ordered"); }
void tbycgi(TbTable*, TbColumn*, int*, int*, int, int) { unsupported("tbycgi", "column-ordered"); }
void tbycgs(TbTable*, TbColumn*, short*, int*, int, int) { unsupported("tbycgs", "column-ordered"); }
void tbycgb(TbTable*, TbColumn*, int*, int*, int, int) { unsupported("tbycgb", "column-ordered"); }
void tbycgt(TbTable*, TbColumn*, XCHAR*, int*, int, int, int) { unsupported("tbycgt", "column-ordered"); }
void tbycpd(TbTable*, TbColumn*, const double*, int, int) { unsupported("tbycpd", "column-ordered"); }
void tbycpr(TbTable*, TbColumn*, const float*, int, int) { unsupported("tbycpr", "column-ordered"); }
void tbycpi(TbTable*, TbColumn*, const int*, int, int) { unsupported("tbycpi", "column-ordered"); }
void tbycps(TbTable*, TbColumn*, const short*, int, int) { unsupported("tbycps", "column-ordered"); }
void tbycpb(TbTable*, TbColumn*, const int*, int, int) { unsupported("tbycpb", "column-ordered"); }
void tbycpt(TbTable*, TbColumn*, const XCHAR*, int, int, int) { unsupported("tbycpt", "column-ordered"); }
void tbyrgd(TbTable*, TbColumn* const[], double*, int*, int, int) { unsupported("tbyrgd", "column-ordered"); }
void tbyrgr(TbTable*, TbColumn* const[], float*, int*, int, int) { unsupported("tbyrgr", "column-ordered"); }
void tbyrgi(TbTable*, TbColumn* const[], int*, int*, int, int) { unsupported("tbyrgi", "column-ordered"); }
void tbyrgs(TbTable*, TbColumn* const[], short*, int*, int, int) { unsupported("tbyrgs", "column-ordered"); }
void tbyrgb(TbTable*, TbColumn* const[], int*, int*, int, int) { unsupported("tbyrgb", "column-ordered"); }
void tbyrgt(TbTable*, TbColumn* const[], XCHAR*, int*, int, int, int) { unsupported("tbyrgt", "column-ordered"); }
void tbyrpd(TbTable*, TbColumn* const[], const double*, int, int) { unsupported("tbyrpd", "column-ordered"); }
void tbyrpr(TbTable*, TbColumn* const[], const float*, int, int) { unsupported("tbyrpr", "column-ordered"); }
void tbyrpi(TbTable*, TbColumn* const[], const int*, int, int) { unsupported("tbyrpi", "column-ordered"); }
void tbyrps(TbTable*, TbColumn* const[], const short*, int, int) { unsupported("tbyrps", "column-ordered"); }
void tbyrpb(TbTable*, TbColumn* const[], const int*, int, int) { unsupported("tbyrpb", "column-ordered"); }
void tbyrpt(TbTable*, TbColumn* const[], const XCHAR*, int, int, int) { unsupported("tbyrpt", "column-ordered"); }
void tbyudf(TbTable*, TbColumn* const[], int, int) { unsupported("tbyudf", "column-ordered"); }
void tbynll(TbTable*, int, int) { unsupported("tbynll", "column-ordered"); }
void tbysft(TbTable*, int, int) { unsupported("tbysft", "column-ordered"); }
