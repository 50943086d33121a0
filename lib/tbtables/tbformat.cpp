// Stubs for storage-format routines that are not built yet: each refuses with
// TERR_BAD_TABLE_TYPE so that a table of such a kind fails cleanly at its
// first storage operation.
#include "lib/tbtables/tbformat.h"

#include "lib/tbtables/tberr.h"

namespace {

[[noreturn, maybe_unused]] void unsupported(const char* who, const char* kind) {
    tb_errorf(TERR_BAD_TABLE_TYPE, "%s:  %s tables are not supported yet", who, kind);
}

}  // namespace

// FITS tables cannot yet null, shift or drop rows.
void tbfudf(TbTable*, TbColumn* const[], int, int) { unsupported("tbfudf", "FITS"); }
void tbfnll(TbTable*, int, int) { unsupported("tbfnll", "FITS"); }
void tbfsft(TbTable*, int, int) { unsupported("tbfsft", "FITS"); }
void tbfchp(TbTable*, int) { unsupported("tbfchp", "FITS"); }
