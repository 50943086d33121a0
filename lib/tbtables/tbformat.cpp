#include "lib/tbtables/tbformat.h"

#include "lib/tbtables/tberr.h"

namespace {

[[noreturn]] void unsupported(const char* who, const char* kind) {
    tb_errorf(TERR_BAD_TABLE_TYPE, "%s:  %s tables are not supported yet", who, kind);
}

}  // namespace

