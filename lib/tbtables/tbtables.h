// The table library core: routines that callers (through the binding entry
// points) and the storage formats call by handle. Strings are 16-bit
// (XCHAR, 0-terminated); a maximum length never counts the terminator.
// Every routine raises its errors through tb_error (tberr.h).
#pragma once

#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tbdesc.h"

// Table names.
int tbnparse(const XCHAR* name, XCHAR* fname, XCHAR* extname, XCHAR* brackets, int maxch, int& extver,
             int& hdu, int& overwrite, XCHAR* rowselect, XCHAR* colselect, int maxsel);
// Refuse a name that chooses an extension (number, name, version or the
// overwrite word) of a table kind that has none.
void tbnxck(int kind, const XCHAR* name, const XCHAR* extname, int extver, int hdu, int overwrite);
int tbparse(const XCHAR* name, XCHAR* fname, XCHAR* brackets, int maxch, int& hdu);

// Open, create, close and their services.
IRAFPointer tbtopn(const XCHAR* name, int iomode, IRAFPointer template_tp);
void tbtcre(IRAFPointer tp);
void tbtclo(IRAFPointer& tp);
int tbttyp(const XCHAR* name, int& exists);
void tbtext(const XCHAR* inname, XCHAR* outname, int maxch);
void tbtnam(IRAFPointer tp, XCHAR* outname, int maxch);
bool tbtacc(const XCHAR* name);
void tbtflu(IRAFPointer tp);
void tbtfst(IRAFPointer tp, int option, int value);
void tbtwer(IRAFPointer tp, int row);

// Table parameters and sizes.
int tbpsta(IRAFPointer tp, int code);
void tbpset(IRAFPointer tp, int code, int value);
void tbtchs(IRAFPointer tp, int maxpar, int alloc_cols, int rowlen, int alloc_rows);
int tbrlen(IRAFPointer tp, int code);
int tbtszd(IRAFPointer tp);

// Header parameters.
void tbhadd(IRAFPointer tp, const XCHAR* keyword, double value);
void tbhadr(IRAFPointer tp, const XCHAR* keyword, float value);
void tbhadi(IRAFPointer tp, const XCHAR* keyword, int value);
void tbhadb(IRAFPointer tp, const XCHAR* keyword, int value);
void tbhadt(IRAFPointer tp, const XCHAR* keyword, const XCHAR* text);
void tbhptd(IRAFPointer tp, const XCHAR* keyword, double value);
void tbhptr(IRAFPointer tp, const XCHAR* keyword, float value);
void tbhpti(IRAFPointer tp, const XCHAR* keyword, int value);
void tbhptb(IRAFPointer tp, const XCHAR* keyword, int value);
void tbhptt(IRAFPointer tp, const XCHAR* keyword, const XCHAR* text);
double tbhgtd(IRAFPointer tp, const XCHAR* keyword);
float tbhgtr(IRAFPointer tp, const XCHAR* keyword);
int tbhgti(IRAFPointer tp, const XCHAR* keyword);
int tbhgtb(IRAFPointer tp, const XCHAR* keyword);
void tbhgtt(IRAFPointer tp, const XCHAR* keyword, XCHAR* text, int maxch);
void tbhgnp(IRAFPointer tp, int parnum, XCHAR* keyword, int& dtype, XCHAR* value);
// The value of parameter parnum as tbhgnp gives it, but whole (0-terminated):
// a text table's keyword line may hold more than tbhgnp's 80 characters.
std::vector<XCHAR> tbh_whole_value(IRAFPointer tp, int parnum, int& dtype);
void tbhgcm(IRAFPointer tp, const XCHAR* keyword, XCHAR* comment, int maxch);
void tbhpcm(IRAFPointer tp, const XCHAR* keyword, const XCHAR* comment);
void tbhcal(IRAFPointer itp, IRAFPointer otp);
void tbhfkw(IRAFPointer tp, const XCHAR* keyword, int& parnum);
void tbhfkr(IRAFPointer tp, const XCHAR* keyword, int& dtype, XCHAR* value, int& parnum);
void tbhanp(IRAFPointer tp, const XCHAR* keyword, int dtype, const XCHAR* value, int& parnum);
void tbhpnp(IRAFPointer tp, int parnum, const XCHAR* keyword, int dtype, const XCHAR* value);
void tbhrpr(IRAFPointer tp, int parnum, XCHAR* record);
void tbhwpr(IRAFPointer tp, int parnum, const XCHAR* record);
void tbhfcm(const XCHAR* record, int& index);
bool tbhisc(const XCHAR* keyword);
bool tbhkeq(const XCHAR* keyword, const XCHAR* record);

// Column definition.
void tbcdef(IRAFPointer tp, IRAFPointer cp[], const XCHAR* colname, const XCHAR* colunits,
            const XCHAR* colfmt, const int datatype[], const int nelem[], int numcols);
void tbcdef1(IRAFPointer tp, IRAFPointer& cp, const XCHAR* colname, const XCHAR* colunits,
             const XCHAR* colfmt, int datatype, int nelem);
void tbcadd(IRAFPointer tp, IRAFPointer cp[], const XCHAR* colname, const XCHAR* colunits,
            const XCHAR* colfmt, const int datatype[], const int nelem[], int numcols);
void tbbaln(int datatype, int& stored, int& length);
void tbbadf(const XCHAR* colfmt, int datatype, int length, XCHAR* format, int maxch);
void tbctpe(IRAFPointer tp, IRAFPointer template_tp);
// Refuse an array column in a kind without arrays, or two columns whose
// names the table's kind keeps as one (tbcnck), a
// new name for column cp that another column has or the kind cannot keep
// (tbcrnk).
void tbcnck(IRAFPointer tp);
void tbcrnk(IRAFPointer tp, IRAFPointer cp, const XCHAR* colname);
void tbcchg(IRAFPointer tp, int rowlen);
void tbciga(IRAFPointer tp, IRAFPointer cp, int& ndim, int axlen[], int maxdim);
void tbcisa(IRAFPointer tp, IRAFPointer cp, int ndim, const int axlen[]);

// Column lookup and information. Name arrays are slots of 80 characters.
constexpr int TB_NAME_SLOT = TB_COLTEXT_CHARS + 1;
void tbcfnd(IRAFPointer tp, const XCHAR* colname, IRAFPointer cp[], int numcols);
void tbcfnd1(IRAFPointer tp, const XCHAR* colname, IRAFPointer& cp);
IRAFPointer tbcnum(IRAFPointer tp, int colnum);
int tbcdes(IRAFPointer tp, IRAFPointer cp);
int tbcigi(IRAFPointer cp, int param);
void tbcigt(IRAFPointer cp, int param, XCHAR* outstr, int maxch);
void tbcinf(IRAFPointer cp, int& colnum, XCHAR* colname, XCHAR* colunits, XCHAR* colfmt, int& datatype,
            int& nelem, int& lenfmt);
void tbcnam(IRAFPointer tp, IRAFPointer cp, const XCHAR* colname);
void tbcnit(IRAFPointer tp, IRAFPointer cp, const XCHAR* colunits);
void tbcfmt(IRAFPointer tp, IRAFPointer cp, const XCHAR* colfmt);

// Cell access with conversion. Booleans are ints (0 false).
void tbegtd(IRAFPointer tp, IRAFPointer cp, int selrow, double& value);
void tbegtr(IRAFPointer tp, IRAFPointer cp, int selrow, float& value);
void tbegti(IRAFPointer tp, IRAFPointer cp, int selrow, int& value);
void tbegts(IRAFPointer tp, IRAFPointer cp, int selrow, short& value);
void tbegtb(IRAFPointer tp, IRAFPointer cp, int selrow, int& value);
void tbegtt(IRAFPointer tp, IRAFPointer cp, int selrow, XCHAR* buffer, int maxch);
void tbeptd(IRAFPointer tp, IRAFPointer cp, int selrow, double value);
void tbeptr(IRAFPointer tp, IRAFPointer cp, int selrow, float value);
void tbepti(IRAFPointer tp, IRAFPointer cp, int selrow, int value);
void tbepts(IRAFPointer tp, IRAFPointer cp, int selrow, short value);
void tbeptb(IRAFPointer tp, IRAFPointer cp, int selrow, int value);
void tbeptt(IRAFPointer tp, IRAFPointer cp, int selrow, const XCHAR* buffer);
int tbeoff(IRAFPointer tp, IRAFPointer cp, int rownum, int elem);
int tbeszt(IRAFPointer cp);

// Selection hooks.
void tbsirow(IRAFPointer tp, int selrow, int& rownum);
void tbsrow(IRAFPointer tp, int selrow, int& rownum);
void tbswer(IRAFPointer tp, int selrow, int& rownum);
void tbswer1(IRAFPointer tp, int selrow, int& rownum);

// Array access: a run of elements first.. of one cell; gets return the
// number of elements read. Text runs are slots of maxch + 1 characters.
int tbagtd(IRAFPointer tp, IRAFPointer cp, int selrow, double* values, int first, int nelem);
int tbagtr(IRAFPointer tp, IRAFPointer cp, int selrow, float* values, int first, int nelem);
int tbagti(IRAFPointer tp, IRAFPointer cp, int selrow, int* values, int first, int nelem);
int tbagts(IRAFPointer tp, IRAFPointer cp, int selrow, short* values, int first, int nelem);
int tbagtb(IRAFPointer tp, IRAFPointer cp, int selrow, int* values, int first, int nelem);
int tbagtt(IRAFPointer tp, IRAFPointer cp, int selrow, XCHAR* values, int maxch, int first, int nelem);
void tbaptd(IRAFPointer tp, IRAFPointer cp, int selrow, const double* values, int first, int nelem);
void tbaptr(IRAFPointer tp, IRAFPointer cp, int selrow, const float* values, int first, int nelem);
void tbapti(IRAFPointer tp, IRAFPointer cp, int selrow, const int* values, int first, int nelem);
void tbapts(IRAFPointer tp, IRAFPointer cp, int selrow, const short* values, int first, int nelem);
void tbaptb(IRAFPointer tp, IRAFPointer cp, int selrow, const int* values, int first, int nelem);
void tbaptt(IRAFPointer tp, IRAFPointer cp, int selrow, const XCHAR* values, int maxch, int first, int nelem);

// Column access over selected rows firstrow..lastrow: one value (and null
// flag) per row; text values are slots of lenstr + 1 characters.
void tbcgtd(IRAFPointer tp, IRAFPointer cp, double* values, int* nullflag, int firstrow, int lastrow);
void tbcgtr(IRAFPointer tp, IRAFPointer cp, float* values, int* nullflag, int firstrow, int lastrow);
void tbcgti(IRAFPointer tp, IRAFPointer cp, int* values, int* nullflag, int firstrow, int lastrow);
void tbcgts(IRAFPointer tp, IRAFPointer cp, short* values, int* nullflag, int firstrow, int lastrow);
void tbcgtb(IRAFPointer tp, IRAFPointer cp, int* values, int* nullflag, int firstrow, int lastrow);
void tbcgtt(IRAFPointer tp, IRAFPointer cp, XCHAR* values, int* nullflag, int lenstr, int firstrow, int lastrow);
void tbcptd(IRAFPointer tp, IRAFPointer cp, const double* values, int firstrow, int lastrow);
void tbcptr(IRAFPointer tp, IRAFPointer cp, const float* values, int firstrow, int lastrow);
void tbcpti(IRAFPointer tp, IRAFPointer cp, const int* values, int firstrow, int lastrow);
void tbcpts(IRAFPointer tp, IRAFPointer cp, const short* values, int firstrow, int lastrow);
void tbcptb(IRAFPointer tp, IRAFPointer cp, const int* values, int firstrow, int lastrow);
void tbcptt(IRAFPointer tp, IRAFPointer cp, const XCHAR* values, int lenstr, int firstrow, int lastrow);

// Row access: value k belongs to column cp[k] of the selected row.
void tbrgtd(IRAFPointer tp, const IRAFPointer cp[], double* values, int* nullflag, int numcols, int selrow);
void tbrgtr(IRAFPointer tp, const IRAFPointer cp[], float* values, int* nullflag, int numcols, int selrow);
void tbrgti(IRAFPointer tp, const IRAFPointer cp[], int* values, int* nullflag, int numcols, int selrow);
void tbrgts(IRAFPointer tp, const IRAFPointer cp[], short* values, int* nullflag, int numcols, int selrow);
void tbrgtb(IRAFPointer tp, const IRAFPointer cp[], int* values, int* nullflag, int numcols, int selrow);
void tbrgtt(IRAFPointer tp, const IRAFPointer cp[], XCHAR* values, int* nullflag, int lenstr, int numcols,
            int selrow);
void tbrptd(IRAFPointer tp, const IRAFPointer cp[], const double* values, int numcols, int selrow);
void tbrptr(IRAFPointer tp, const IRAFPointer cp[], const float* values, int numcols, int selrow);
void tbrpti(IRAFPointer tp, const IRAFPointer cp[], const int* values, int numcols, int selrow);
void tbrpts(IRAFPointer tp, const IRAFPointer cp[], const short* values, int numcols, int selrow);
void tbrptb(IRAFPointer tp, const IRAFPointer cp[], const int* values, int numcols, int selrow);
void tbrptt(IRAFPointer tp, const IRAFPointer cp[], const XCHAR* values, int lenstr, int numcols, int selrow);
void tbrudf(IRAFPointer tp, const IRAFPointer cp[], int numcols, int selrow);
void tbrnll(IRAFPointer tp, int firstrow, int lastrow);

// Whole rows.
void tbrcpy(IRAFPointer itp, IRAFPointer otp, int irow, int orow);
void tbrcsc(IRAFPointer itp, IRAFPointer otp, const IRAFPointer icp[], const IRAFPointer ocp[], int irow, int orow,
            int ncols);
void tbrsft(IRAFPointer tp, int first, int shift);
void tbrdel(IRAFPointer tp, int firstrow, int lastrow);
void tbrswp(IRAFPointer tp, int row1, int row2);

// Sorting: index[0..nindex-1] (row numbers) put in the order of the key
// columns cp[0..numcols-1]; tbrcmp gives -1, 0 or 1 for two rows.
void tbtsrt(IRAFPointer tp, int numcols, const IRAFPointer cp[], bool fold, int nindex, int index[]);
int tbrcmp(IRAFPointer tp, int numcols, const IRAFPointer cp[], bool fold, int row1, int row2);
int tbqcmp(const int* row1, const int* row2);

// Whole tables by name: copy (converting between kinds), rename, delete.
void tbtcpy(const XCHAR* inname, const XCHAR* outname);
void tbtren(const XCHAR* oldname, const XCHAR* newname);
void tbtdel(const XCHAR* name);
