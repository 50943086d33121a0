// Entry points for sorting rows, for copying, renaming and deleting whole
// tables by name, and for copying a FITS file's primary header.
#include "lib/plix/plix_entry.h"
#include "lib/plix/plix_string.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbtables.h"

void c_tbtsrt(IRAFPointer tp, int numcols, const IRAFPointer* cp, Bool fold, int nindex, int* index) {
    plix_call({}, [&] { tbtsrt(tp, numcols, cp, fold != 0, nindex, index); });
}

void c_tbtcpy(const char* inname, const char* outname) {
    plix_call({}, [&] { tbtcpy(char2iraf(inname, 1), char2iraf(outname, 2)); });
}

void c_tbtren(const char* oldname, const char* newname) {
    plix_call({}, [&] { tbtren(char2iraf(oldname, 1), char2iraf(newname, 2)); });
}

void c_tbtdel(const char* tablename) {
    plix_call({}, [&] { tbtdel(char2iraf(tablename, 1)); });
}

void c_tbfpri(const char* intable, const char* outtable, int* copied) {
    *copied = 0;  // also when the copy fails
    plix_call({}, [&] { tbfpri(char2iraf(intable, 1), char2iraf(outtable, 2), *copied); });
}

void c_tbfppt(IRAFPointer tp, const char* keyword, const char* text) {
    plix_call({}, [&] {
        const hchar* k = char2iraf(keyword, 1);
        tbfppt(tp, k, char2iraf(text, 2));
    });
}
