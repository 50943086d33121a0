// Entry points of the table library: tables, parameters and columns. Each
// one is the calling contract of plix_call around one core routine.
#include "lib/plix/plix_entry.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbtables.h"

// The name is converted inside the lambda, not before it, so that an out-of-memory error from
// char2iraf is raised under plix_call and recorded like one from the core. A null name goes on as
// an empty one.
IRAFPointer c_tbtopn(const char* tablename, int iomode, IRAFPointer templt) {
    return plix_call({}, [&] { return tbtopn(char2iraf(tablename, 1), iomode, templt); });
}

void c_tbtcre(IRAFPointer tp) {
    plix_call({}, [&] { tbtcre(tp); });
}

void c_tbtclo(IRAFPointer tp) {
    plix_call({}, [&] { tbtclo(tp); });
}

void c_tbtflu(IRAFPointer tp) {
    plix_call({}, [&] { tbtflu(tp); });
}

// The core's answer is turned into exactly 1 or 0 for C callers.
int c_tbtacc(const char* tablename) {
    return plix_call({}, [&] { return tbtacc(char2iraf(tablename, 1)) ? 1 : 0; });
}

// The input takes buffer 1 and the result buffer 2, so writing the result cannot overwrite the
// name while it is being read. CH2I_buffer[2] is looked up inside the lambda because growing a
// buffer replaces its pointer; a copy taken earlier could be stale.
void c_tbtext(const char* inname, char* outname, int maxch) {
    plix_call({plix_outstr(2, outname, maxch)}, [&] { tbtext(char2iraf(inname, 1), CH2I_buffer[2], maxch); });
}

void c_tbtnam(IRAFPointer tp, char* tablename, int maxch) {
    plix_call({plix_outstr(1, tablename, maxch)}, [&] { tbtnam(tp, CH2I_buffer[1], maxch); });
}

// Both results share the one limit maxch, so fname and extname need maxch + 1 bytes each. hdu is
// dereferenced without a test and must not be null.
int c_tbparse(const char* tablename, char* fname, char* extname, int maxch, int* hdu) {
    return plix_call({plix_outstr(2, fname, maxch), plix_outstr(3, extname, maxch)}, [&] {
        return tbparse(char2iraf(tablename, 1), CH2I_buffer[2], CH2I_buffer[3], maxch, *hdu);
    });
}

void c_tbpset(IRAFPointer tp, int param, int value) {
    plix_call({}, [&] { tbpset(tp, param, value); });
}

int c_tbpsta(IRAFPointer tp, int param) {
    return plix_call({}, [&] { return tbpsta(tp, param); });
}

void c_tbtchs(IRAFPointer tp, int maxpar, int maxcols, int rowlen, int allrows) {
    plix_call({}, [&] { tbtchs(tp, maxpar, maxcols, rowlen, allrows); });
}

// The three text arrays must be readable at the same time in the core, hence one buffer each.
// Every text is cut to TB_COLTEXT_CHARS and sits in a slot one character longer; a null array or a
// null entry gives empty texts.
void c_tbcdef(IRAFPointer tp, IRAFPointer* cp, char* const* colname, char* const* colunits, char* const* colfmt,
              const int* datatype, const int* nelem, int numcols) {
    plix_call({}, [&] {
        const hchar* names = twodchar2iraf(colname, TB_COLTEXT_CHARS, numcols, 1);
        const hchar* units = twodchar2iraf(colunits, TB_COLTEXT_CHARS, numcols, 2);
        const hchar* fmts = twodchar2iraf(colfmt, TB_COLTEXT_CHARS, numcols, 3);
        tbcdef(tp, cp, names, units, fmts, datatype, nelem, numcols);
    });
}

// Unlike in c_tbcdef, the texts go on at full length, without a cut to TB_COLTEXT_CHARS, and cp
// points to a single handle, which must exist.
void c_tbcdef1(IRAFPointer tp, IRAFPointer* cp, const char* colname, const char* colunits, const char* colfmt,
               int datatype, int nelem) {
    plix_call({}, [&] {
        const hchar* name = char2iraf(colname, 1);
        const hchar* units = char2iraf(colunits, 2);
        const hchar* fmt = char2iraf(colfmt, 3);
        tbcdef1(tp, *cp, name, units, fmt, datatype, nelem);
    });
}

// The names are packed into buffer 1 at a fixed stride, so the core needs only one pointer and
// numcols to find them all.
void c_tbcfnd(IRAFPointer tp, char* const* colname, IRAFPointer* cp, int numcols) {
    plix_call({}, [&] { tbcfnd(tp, twodchar2iraf(colname, TB_COLTEXT_CHARS, numcols, 1), cp, numcols); });
}

void c_tbcfnd1(IRAFPointer tp, const char* colname, IRAFPointer* cp) {
    plix_call({}, [&] { tbcfnd1(tp, char2iraf(colname, 1), *cp); });
}

IRAFPointer c_tbcnum(IRAFPointer tp, int colnum) {
    return plix_call({}, [&] { return tbcnum(tp, colnum); });
}

int c_tbcdes(IRAFPointer tp, IRAFPointer cp) {
    return plix_call({}, [&] { return tbcdes(tp, cp); });
}

// No string comes in, so the results can use buffers 1 to 3. There is no length argument: each
// text needs TB_COLTEXT_CHARS + 1 bytes. The four int pointers must not be null.
void c_tbcinf(IRAFPointer cp, int* colnum, char* colname, char* colunits, char* colfmt, int* datatype, int* nelem,
              int* lenfmt) {
    plix_call({plix_outstr(1, colname, TB_COLTEXT_CHARS), plix_outstr(2, colunits, TB_COLTEXT_CHARS),
               plix_outstr(3, colfmt, TB_COLTEXT_CHARS)},
              [&] {
                  tbcinf(cp, *colnum, CH2I_buffer[1], CH2I_buffer[2], CH2I_buffer[3], *datatype, *nelem, *lenfmt);
              });
}

int c_tbcigi(IRAFPointer cp, int param) {
    return plix_call({}, [&] { return tbcigi(cp, param); });
}

void c_tbcigt(IRAFPointer cp, int param, char* outstr, int maxch) {
    plix_call({plix_outstr(1, outstr, maxch)}, [&] { tbcigt(cp, param, CH2I_buffer[1], maxch); });
}

void c_tbcnam(IRAFPointer tp, IRAFPointer cp, const char* colname) {
    plix_call({}, [&] { tbcnam(tp, cp, char2iraf(colname, 1)); });
}

void c_tbcfmt(IRAFPointer tp, IRAFPointer cp, const char* colfmt) {
    plix_call({}, [&] { tbcfmt(tp, cp, char2iraf(colfmt, 1)); });
}

void c_tbcnit(IRAFPointer tp, IRAFPointer cp, const char* colunits) {
    plix_call({}, [&] { tbcnit(tp, cp, char2iraf(colunits, 1)); });
}

void c_tbsirow(IRAFPointer tp, int selrow, int* rownum) {
    plix_call({}, [&] { tbsirow(tp, selrow, *rownum); });
}
