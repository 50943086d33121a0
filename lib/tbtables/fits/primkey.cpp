// Keywords of the primary header of a new FITS file, written while the file
// is being made.
//
// A table's header routines work on its own extension. A writer that wants
// keywords in the primary header of the file it creates would otherwise
// have to close the new file and reopen its primary HDU for update: a
// second, journaled change of a file just written. Here the keyword goes
// into the primary header of the file still being made (the same card the
// header routines write), and the table's extension stays current, so the
// file is written once and linked into place whole at its first close.
#include "lib/hostrt/hrt_error.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/fits/calls.h"
#include "lib/tbtables/fits/fits.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbtables.h"

namespace {

void move_to(int unit, int hdunum) {
    int type = 0, status = 0;
    fsmahd(unit, hdunum, type, status);
    tbferr(status);
}

}  // namespace

void tbfppt(IRAFPointer tp, const XCHAR* keyword, const XCHAR* text) {
    TbTable* t = tbtptr(tp, "tbfppt");
    if (t->write_protected) tb_error(TERR_READONLY, "can't write to table; it's readonly");
    // An existing file's primary header is a change of that file, which its
    // own update open makes; only a file not yet in place is written here.
    if (t->table_type != TKIND_FITS || !tbf_new_file(t))
        tb_errorf(TERR_GENERAL, "tbfppt:  `%s' is not a new FITS file being made", tbf8(t->table_name).c_str());
    int unit = tbf_unit(t, "tbfppt");
    int here = fsghdn(unit);
    move_to(unit, 1);
    hrt_errrec err{};
    bool failed = hrt_iferr([&] { tbfhpt(t, keyword, text); }, &err);
    // Back on the table's extension whatever happened: every later call
    // works on the current HDU.
    move_to(unit, here);
    tbf_header_space(t);
    if (failed) hrt_error(err);
}
