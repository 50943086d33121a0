/* Entry points of the table library for callers outside it: plain values
 * and 8-bit strings in, every table-library error recorded for c_iraferr()
 * and c_iraferrmsg() (plix_error.h) instead of travelling. An output string
 * needs maxch + 1 bytes; arrays of strings are arrays of char pointers. */
#ifndef GANTREL_TBTABLES_C_H
#define GANTREL_TBTABLES_C_H

#ifdef __cplusplus
extern "C" {
#endif

/* Both types are plain int, so the compiler will not notice a table handle given where a column
   handle belongs, or a Bool in place of either. */
typedef int IRAFPointer; /* handle of a table or a column; 0 names none */
typedef int Bool;        /* 0 false, anything else true */

/* Open, create, close. */
IRAFPointer c_tbtopn(const char* tablename, int iomode, IRAFPointer templt);
/* Marks the point from which c_tbfppt can be used on a new FITS table. */
void c_tbtcre(IRAFPointer tp);
/* The first close ends the time in which c_tbfppt can still add its keyword. */
void c_tbtclo(IRAFPointer tp);
void c_tbtflu(IRAFPointer tp);
/* Returns 1 or 0. Errors are recorded apart from the result, so ask c_iraferr() to tell a plain 0
   from a failure. */
int c_tbtacc(const char* tablename);
/* inname and outname pass through different conversion buffers, and outname is written with at
   most maxch characters and a 0 byte. */
void c_tbtext(const char* inname, char* outname, int maxch);
/* A name longer than maxch does not fit, so choose maxch one less than the size of tablename: 255
   for an array of 256. */
void c_tbtnam(IRAFPointer tp, char* tablename, int maxch);
/* maxch holds for fname and extname alike, so the smaller of the two arrays decides it. hdu must
   point to an int. */
int c_tbparse(const char* tablename, char* fname, char* extname, int maxch, int* hdu);

/* Table parameters and sizes. */
void c_tbpset(IRAFPointer tp, int param, int value);
/* The parameter's value is the return value; param is passed to the library unchecked. */
int c_tbpsta(IRAFPointer tp, int param);
void c_tbtchs(IRAFPointer tp, int maxpar, int maxcols, int rowlen, int allrows);

/* Columns. */
void c_tbcdef(IRAFPointer tp, IRAFPointer* cp, char* const* colname, char* const* colunits, char* const* colfmt,
              const int* datatype, const int* nelem, int numcols);
/* Defines one column, so cp points to one handle and the texts are plain strings. c_tbcdef takes
   arrays of numcols elements instead and cuts each text to the library's column text width. */
void c_tbcdef1(IRAFPointer tp, IRAFPointer* cp, const char* colname, const char* colunits, const char* colfmt,
               int datatype, int nelem);
/* colname holds numcols string pointers and cp needs room for numcols handles. */
void c_tbcfnd(IRAFPointer tp, char* const* colname, IRAFPointer* cp, int numcols);
/* The form for a single name: cp points to one handle and must not be null. */
void c_tbcfnd1(IRAFPointer tp, const char* colname, IRAFPointer* cp);
/* Goes from a column number to a handle; 0 is no column. */
IRAFPointer c_tbcnum(IRAFPointer tp, int colnum);
int c_tbcdes(IRAFPointer tp, IRAFPointer cp);
/* Nothing limits the texts from outside: colname, colunits and colfmt must each have
   TB_COLTEXT_CHARS + 1 bytes. The int pointers are all dereferenced, so pass real variables even
   for values that are not wanted. */
void c_tbcinf(IRAFPointer cp, int* colnum, char* colname, char* colunits, char* colfmt, int* datatype, int* nelem,
              int* lenfmt);
int c_tbcigi(IRAFPointer cp, int param);
/* outstr needs maxch + 1 bytes; param selects what is fetched, as it does for the integer values
   of c_tbcigi. */
void c_tbcigt(IRAFPointer cp, int param, char* outstr, int maxch);
void c_tbcnam(IRAFPointer tp, IRAFPointer cp, const char* colname);
void c_tbcfmt(IRAFPointer tp, IRAFPointer cp, const char* colfmt);
void c_tbcnit(IRAFPointer tp, IRAFPointer cp, const char* colunits);
/* The answer comes back through rownum, which must not be null. */
void c_tbsirow(IRAFPointer tp, int selrow, int* rownum);

/* Cells. */
void c_tbegtb(IRAFPointer tp, IRAFPointer cp, int row, Bool* buffer);
/* The letter at the end of a cell routine's name follows the buffer type: b for Bool, d double, r
   float, i int, s short and t text. */
void c_tbegtd(IRAFPointer tp, IRAFPointer cp, int row, double* buffer);
void c_tbegtr(IRAFPointer tp, IRAFPointer cp, int row, float* buffer);
void c_tbegti(IRAFPointer tp, IRAFPointer cp, int row, int* buffer);
void c_tbegts(IRAFPointer tp, IRAFPointer cp, int row, short* buffer);
/* Reads at most maxch characters; buffer needs one byte more for the ending 0. */
void c_tbegtt(IRAFPointer tp, IRAFPointer cp, int row, char* buffer, int maxch);
void c_tbeptb(IRAFPointer tp, IRAFPointer cp, int row, Bool buffer);
void c_tbeptd(IRAFPointer tp, IRAFPointer cp, int row, double buffer);
void c_tbeptr(IRAFPointer tp, IRAFPointer cp, int row, float buffer);
void c_tbepti(IRAFPointer tp, IRAFPointer cp, int row, int buffer);
void c_tbepts(IRAFPointer tp, IRAFPointer cp, int row, short buffer);
/* There is no length argument, so buffer must end in a 0 byte. */
void c_tbeptt(IRAFPointer tp, IRAFPointer cp, int row, const char* buffer);

/* Arrays, columns and rows of cells. Bool arrays hold 32-bit ints; arrays
 * of strings hold the caller's strings of width + 1 bytes. */
int c_tbagtb(IRAFPointer tp, IRAFPointer cp, int row, Bool* buffer, int first, int nelem);
/* buffer must have room for nelem values, since no size is passed for it apart from that count. */
int c_tbagtd(IRAFPointer tp, IRAFPointer cp, int row, double* buffer, int first, int nelem);
int c_tbagtr(IRAFPointer tp, IRAFPointer cp, int row, float* buffer, int first, int nelem);
int c_tbagti(IRAFPointer tp, IRAFPointer cp, int row, int* buffer, int first, int nelem);
int c_tbagts(IRAFPointer tp, IRAFPointer cp, int row, short* buffer, int first, int nelem);
/* cbuf holds nelem pointers, each to maxch + 1 bytes: for maxch 19 and nelem 3, three strings of
   20 bytes. */
int c_tbagtt(IRAFPointer tp, IRAFPointer cp, int row, char** cbuf, int maxch, int first, int nelem);
void c_tbaptb(IRAFPointer tp, IRAFPointer cp, int row, const Bool* buffer, int first, int nelem);
void c_tbaptd(IRAFPointer tp, IRAFPointer cp, int row, const double* buffer, int first, int nelem);
void c_tbaptr(IRAFPointer tp, IRAFPointer cp, int row, const float* buffer, int first, int nelem);
void c_tbapti(IRAFPointer tp, IRAFPointer cp, int row, const int* buffer, int first, int nelem);
void c_tbapts(IRAFPointer tp, IRAFPointer cp, int row, const short* buffer, int first, int nelem);
/* Strings longer than maxch are cut to it, and a null pointer in cbuf counts as an empty string. */
void c_tbaptt(IRAFPointer tp, IRAFPointer cp, int row, char* const* cbuf, int maxch, int first, int nelem);
void c_tbrgtb(IRAFPointer tp, const IRAFPointer* cp, Bool* buffer, Bool* nullflag, int numcols, int row);
/* cp, buffer and nullflag each need numcols elements. nullflag must be an array of Bool, that is
   int; an array of char or C++ bool would be too short. */
void c_tbrgtd(IRAFPointer tp, const IRAFPointer* cp, double* buffer, Bool* nullflag, int numcols, int row);
void c_tbrgtr(IRAFPointer tp, const IRAFPointer* cp, float* buffer, Bool* nullflag, int numcols, int row);
void c_tbrgti(IRAFPointer tp, const IRAFPointer* cp, int* buffer, Bool* nullflag, int numcols, int row);
void c_tbrgts(IRAFPointer tp, const IRAFPointer* cp, short* buffer, Bool* nullflag, int numcols, int row);
/* buffer holds numcols pointers to strings of lenstr + 1 bytes, one string for each column in cp.
   A lenstr above 1048576 is treated as 1048576. */
void c_tbrgtt(IRAFPointer tp, const IRAFPointer* cp, char** buffer, Bool* nullflag, int lenstr, int numcols,
              int row);
void c_tbrptb(IRAFPointer tp, const IRAFPointer* cp, const Bool* buffer, int numcols, int row);
void c_tbrptd(IRAFPointer tp, const IRAFPointer* cp, const double* buffer, int numcols, int row);
void c_tbrptr(IRAFPointer tp, const IRAFPointer* cp, const float* buffer, int numcols, int row);
void c_tbrpti(IRAFPointer tp, const IRAFPointer* cp, const int* buffer, int numcols, int row);
void c_tbrpts(IRAFPointer tp, const IRAFPointer* cp, const short* buffer, int numcols, int row);
/* lenstr is the longest text taken from each string, not the total; a longer string is cut, a
   shorter one ends at its 0 byte. */
void c_tbrptt(IRAFPointer tp, const IRAFPointer* cp, char* const* buffer, int lenstr, int numcols, int row);
void c_tbcgtb(IRAFPointer tp, IRAFPointer cp, Bool* buffer, Bool* nullflag, int firstrow, int lastrow);
/* firstrow and lastrow both belong to the range, so buffer and nullflag need lastrow - firstrow +
   1 elements, one for a range such as 4 to 4. */
void c_tbcgtd(IRAFPointer tp, IRAFPointer cp, double* buffer, Bool* nullflag, int firstrow, int lastrow);
void c_tbcgtr(IRAFPointer tp, IRAFPointer cp, float* buffer, Bool* nullflag, int firstrow, int lastrow);
void c_tbcgti(IRAFPointer tp, IRAFPointer cp, int* buffer, Bool* nullflag, int firstrow, int lastrow);
void c_tbcgts(IRAFPointer tp, IRAFPointer cp, short* buffer, Bool* nullflag, int firstrow, int lastrow);
/* The strings follow the rows: for rows 10 to 12, buffer[0] stands for row 10 and buffer[2] for
   row 12. */
void c_tbcgtt(IRAFPointer tp, IRAFPointer cp, char** buffer, Bool* nullflag, int lenstr, int firstrow, int lastrow);
void c_tbcptb(IRAFPointer tp, IRAFPointer cp, const Bool* buffer, int firstrow, int lastrow);
void c_tbcptd(IRAFPointer tp, IRAFPointer cp, const double* buffer, int firstrow, int lastrow);
void c_tbcptr(IRAFPointer tp, IRAFPointer cp, const float* buffer, int firstrow, int lastrow);
void c_tbcpti(IRAFPointer tp, IRAFPointer cp, const int* buffer, int firstrow, int lastrow);
void c_tbcpts(IRAFPointer tp, IRAFPointer cp, const short* buffer, int firstrow, int lastrow);
/* buffer must hold a pointer for each row of the range; all of them are read before the library is
   entered. */
void c_tbcptt(IRAFPointer tp, IRAFPointer cp, char* const* buffer, int lenstr, int firstrow, int lastrow);
/* cp lists numcols columns of the one row. */
void c_tbrudf(IRAFPointer tp, const IRAFPointer* cp, int numcols, int row);

/* Whole rows. */
void c_tbrnll(IRAFPointer tp, int firstrow, int lastrow);
void c_tbrdel(IRAFPointer tp, int firstrow, int lastrow);
void c_tbrcpy(IRAFPointer itp, IRAFPointer otp, int irow, int orow);
/* Takes two column lists of ncols handles, which lets the columns differ in position between the
   tables; c_tbrcpy has no such lists. */
void c_tbrcsc(IRAFPointer itp, IRAFPointer otp, const IRAFPointer* icp, const IRAFPointer* ocp, int irow, int orow,
              int ncols);
void c_tbrswp(IRAFPointer tp, int row1, int row2);

/* Header parameters. */
Bool c_tbhgtb(IRAFPointer tp, const char* keyword);
/* A keyword is an ordinary string ending in a 0 byte; null is taken as an empty keyword. Check
   c_iraferr() after the call, as the value returned does not show an error. */
double c_tbhgtd(IRAFPointer tp, const char* keyword);
int c_tbhgti(IRAFPointer tp, const char* keyword);
float c_tbhgtr(IRAFPointer tp, const char* keyword);
/* text needs maxch + 1 bytes, and so does comment in c_tbhgcm. */
void c_tbhgtt(IRAFPointer tp, const char* keyword, char* text, int maxch);
void c_tbhgcm(IRAFPointer tp, const char* keyword, char* comment, int maxch);
void c_tbhadb(IRAFPointer tp, const char* keyword, Bool value);
void c_tbhadd(IRAFPointer tp, const char* keyword, double value);
void c_tbhadi(IRAFPointer tp, const char* keyword, int value);
void c_tbhadr(IRAFPointer tp, const char* keyword, float value);
/* text has no length argument and is handed to the library whole. */
void c_tbhadt(IRAFPointer tp, const char* keyword, const char* text);
void c_tbhptb(IRAFPointer tp, const char* keyword, Bool value);
void c_tbhptd(IRAFPointer tp, const char* keyword, double value);
void c_tbhpti(IRAFPointer tp, const char* keyword, int value);
void c_tbhptr(IRAFPointer tp, const char* keyword, float value);
void c_tbhptt(IRAFPointer tp, const char* keyword, const char* text);
void c_tbhpcm(IRAFPointer tp, const char* keyword, const char* comment);
/* Input table first, output table second. */
void c_tbhcal(IRAFPointer itp, IRAFPointer otp);
/* The caller's strings have fixed sizes here: at least 9 bytes for keyword and 81 for str. dtype
   must point to an int. */
void c_tbhgnp(IRAFPointer tp, int parnum, char* keyword, int* dtype, char* str);

/* Sorting and whole tables by name. */
void c_tbtsrt(IRAFPointer tp, int numcols, const IRAFPointer* cp, Bool fold, int nindex, int* index);
/* Both names are converted before the copy starts, each into its own buffer, so neither replaces
   the other. */
void c_tbtcpy(const char* inname, const char* outname);
void c_tbtren(const char* oldname, const char* newname);
/* Works by name, so no table handle is involved. */
void c_tbtdel(const char* tablename);

/* The primary header of FITS file intable copied into the new FITS file
 * outtable; *copied is 1 when it was, 0 when nothing was written (output
 * exists, either name not FITS, or the input's primary HDU holds data). */
void c_tbfpri(const char* intable, const char* outtable, int* copied);

/* A text keyword added to (or replaced in) the primary header of the new
 * FITS file of table tp, between c_tbtcre and the table's first close: the
 * file is written once, never reopened to carry the keyword. */
void c_tbfppt(IRAFPointer tp, const char* keyword, const char* text);

#ifdef __cplusplus
}
#endif

#endif
