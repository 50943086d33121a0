// Copying the primary header of one FITS file into a new FITS file, so a
// table written next can carry the keywords of the file it came from.
//
// Only a primary header without data (NAXIS = 0) is copied, and only into a
// file that does not exist yet: anything else is left alone and reported
// as not copied. The new file's FILENAME names the new file itself.
#include <string>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/fits/calls.h"
#include "lib/tbtables/fits/fits.h"
#include "lib/tbtables/fits/journal.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbtables.h"

namespace {

// A table name split into its file name, with the file's kind judged by
// the file (or, when it does not exist, by the name) and the name with a
// leading logical directory expanded.
struct FileOfName {
    XCHAR fname[TB_NAME_CHARS + 1];     // file name without the bracket part
    XCHAR expanded[TB_NAME_CHARS + 1];  // fname with a logical directory expanded
    int kind;                           // TKIND_* of the file
    int exists;                         // 1 when the file exists
};

void split(const XCHAR* name, FileOfName& f) {
    XCHAR brackets[TB_NAME_CHARS + 1];
    int hdu = -1;
    tbparse(name, f.fname, brackets, TB_NAME_CHARS, hdu);
    f.kind = tbttyp(f.fname, f.exists);
    hrt_expand_name(f.fname, f.expanded, TB_NAME_CHARS);
}

// Makes the output file from the input's current (primary) HDU. The file
// is made beside its name, never through a link put at the name, and linked
// in only when whole (and only while no other file took the name), so no
// partial copy is ever left.
void write_copy(int inunit, const FileOfName& out) {
    const std::string file = tbf8(out.expanded);
    int fd = -1;
    std::string temp = tbf_new_temp(file, fd, -1);
    int handle = tbfj_new(fd, temp, file, -1);
    int outunit = 0, status = 0;
    fsinit_handle(outunit, handle, status);
    if (status != 0) {
        tbfj_abandon(handle);
        tbferr(status);
    }
    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            int s = 0;
            fscopy(inunit, outunit, 0, s);
            fsukys(outunit, "FILENAME", tbfrot(tbf8(out.fname)), "name of file", s);
            tbferr(s);
            int unit = outunit;
            outunit = 0;
            fsclos(unit, s);  // the unit is free afterwards whatever it reports
            tbferr(s);
            int h = handle;
            handle = 0;
            tbfj_commit(h, 1);
        },
        &err);
    if (failed) {
        int s = 0;
        if (outunit != 0) fsclos(outunit, s);
        ftcmsg();
        if (handle != 0) tbfj_abandon(handle);
        hrt_error(err);
    }
}

}  // namespace

void tbfpri(const XCHAR* intable, const XCHAR* outtable, int& copied) {
    copied = 0;
    FileOfName out{}, in{};
    split(outtable, out);
    if (out.exists != 0 || out.kind != TKIND_FITS) return;
    split(intable, in);
    if (in.kind != TKIND_FITS) return;

    int inunit = tbf_open_reader(tbf8(in.expanded));
    // The input is closed on every path, the copy's errors first.
    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            long long naxis = 0;
            int s = 0;
            fsgkyj(inunit, "NAXIS", naxis, s);
            tbferr(s);
            if (naxis != 0) return;  // the primary HDU holds data
            write_copy(inunit, out);
            copied = 1;
        },
        &err);
    int s = 0;
    fsclos(inunit, s);
    if (failed) {
        ftcmsg();
        hrt_error(err);
    }
    tbferr(s);
}
