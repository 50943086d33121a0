// The FITS calling layer: the only code of the table library that calls
// CFITSIO. One entry per CFITSIO routine, named "fs" and the routine's name
// after its "ff" prefix (fsgkys calls ffgkys); the status comes last, and
// every CFITSIO routine returns at once when it is handed a nonzero status,
// so callers test the status where they must and raise it with tbferr.
//
// What the layer adds to CFITSIO:
// - FITS units. A table keeps its open FITS file as a small positive number
//   in the descriptor's `fd` (an int): a fitsfile pointer does not fit in
//   one. An entry given a unit that names no open file fails with
//   BAD_FILEPTR instead of touching memory.
// - Literal file names: files are opened and created with ffdkopn and
//   ffdkinit, which take the name as it is. ffopen and ffinit would obey
//   CFITSIO's own name syntax ("!x.fits" overwrites x.fits, "a(b)" creates b,
//   a URL is fetched), which a table name must never trigger.
// - The processor's floating-point traps are masked during every CFITSIO
//   call that may compute: CFITSIO converts, scales and compares values
//   read from files (NaNs, huge numbers) with plain arithmetic. Only the SSE
//   traps are masked (CFITSIO has no x87 code), and calls that only move
//   bytes (raw row bytes, and elements of an unscaled binary-table column
//   in its own type, Boolean or string) run unmasked.
// - A new row written as a whole row of bytes (fsptbb) is held until
//   another call comes; puts of one plain element into it go into the held
//   bytes, so a row filled cell by cell is written in one CFITSIO call.
//   Every other entry writes the held row first; a failure to write it is
//   the status of that entry.
// - CFITSIO's width types: `long` is 64 bits here and rows, elements and
//   byte offsets are LONGLONG; the entries take long long for those and
//   int arrays for int columns (ffgcvk, ffpclk), never an int where CFITSIO
//   writes a long.
// - String limits, in characters without the terminator: file name 1025,
//   keyword 72, string value 71, comment 73, card 80, column name, format
//   and unit 70, extension name 71. Longer inputs are cut; an output is left
//   unchanged when the status is not 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// CFITSIO status values the table library acts on.
enum {
    TBF_FILE_NOT_CREATED = 105,  // ffdkinit: the file exists or cannot be made
    TBF_END_OF_FILE = 107,       // moved past the last HDU
    TBF_BAD_FILEPTR = 114,       // a unit that names no open file
    TBF_KEY_NO_EXIST = 202,      // keyword not in the header
    TBF_BAD_CARD = 207,          // a header card CFITSIO would misread
    TBF_NO_NULL = 314,           // no null value defined for the column
};

// HDU types reported by fsmahd.
enum { TBF_IMAGE_HDU = 0, TBF_ASCII_TBL = 1, TBF_BINARY_TBL = 2 };

// I/O modes of fsopen.
enum { TBF_READONLY = 0, TBF_READWRITE = 1 };

constexpr int TBF_COLTEXT = 70;  // characters of a column name, format or unit given to CFITSIO
constexpr int TBF_CARD = 80;     // characters of a header card

// Files and HDUs. fsopen and fsinit store the new unit in `unit`.
void fsopen(int& unit, const std::string& name, int iomode, int& status);
void fsinit(int& unit, const std::string& name, int& status);
// The same for the handle of a change (fits/journal.h), read-write: CFITSIO
// reaches the file only through the descriptors of the handle.
void fsopen_handle(int& unit, int handle, int& status);
void fsinit_handle(int& unit, int handle, int& status);
// Read-only, for a reader's handle (tbfj_reader).
void fsopen_reader(int& unit, int handle, int& status);
// The change handle the unit's file is open on; 0 for a file opened by name.
int fshandle(int unit);
// For fits/journal.h: the current HDU (0-based) of the CFITSIO file, or -1
// when an HDU of the old file no longer starts where heads gives (its
// header) or the current one's data where datas gives.
int fsmoved(void* file, const std::vector<long long>& heads, const std::vector<long long>& datas);
void fsclos(int unit, int& status);  // the unit is free afterwards, whatever the status
void fsmahd(int unit, int hdunum, int& hdutype, int& status);
int fsghdn(int unit);  // absolute number of the current HDU; 0 for a bad unit
void fsthdu(int unit, int& nhdus, int& status);  // number of HDUs in the file
// Byte offsets of the current HDU: its header, its data, and the end of
// its last 2880-byte block (where the next HDU would start).
void fsghad(int unit, long long& headstart, long long& datastart, long long& dataend, int& status);
// Writes CFITSIO's buffers of the file to the disk.
void fsflus(int unit, int& status);
void fscrhd(int unit, int& status);
void fsdhdu(int unit, int& status);
// Copies the current HDU of one file to the end of another, leaving room
// for morekeys more keywords in the copied header.
void fscopy(int inunit, int outunit, int morekeys, int& status);
void fsphpr(int unit, bool simple, int bitpix, int naxis, const long* naxes, long long pcount, long long gcount,
            bool extend, int& status);
// Binary-table header, with one name, format and unit per field.
void fsphbn(int unit, long long nrows, const std::vector<std::string>& names, const std::vector<std::string>& forms,
            const std::vector<std::string>& units, const std::string& extname, long long heapsize, int& status);
// The same as a new HDU right after the current one.
void fsibin(int unit, long long nrows, const std::vector<std::string>& names, const std::vector<std::string>& forms,
            const std::vector<std::string>& units, const std::string& extname, long long heapsize, int& status);
void fsicol(int unit, int colnum, const std::string& name, const std::string& form, int& status);
void fsrdef(int unit, int& status);
void fsghsp(int unit, int& nexist, int& nmore, int& status);
void fsgrsz(int unit, long long& nrows, int& status);
void fsgtdm(int unit, int colnum, int maxdim, int& naxis, long long* naxes, int& status);
void fsptdm(int unit, int colnum, int naxis, const long long* naxes, int& status);

// Keywords and cards. A null comment given to a modify entry keeps the
// card's comment.
// A lookup by name finds the keyword's first card from card `from` on; from
// 0 starts where CFITSIO stands, after the last card it read, and wraps.
void fsgkey(int unit, const std::string& key, std::string& value, std::string& comment, int& status, int from = 0);
void fsgkys(int unit, const std::string& key, std::string& value, std::string& comment, int& status, int from = 0);
void fsgkyj(int unit, const std::string& key, long long& value, int& status, int from = 0);
void fsgrec(int unit, int nrec, std::string& card, int& status);
void fspsvc(const std::string& card, std::string& value, std::string& comment, int& status);
void fspkys(int unit, const std::string& key, const std::string& value, const char* comment, int& status);
void fspkyj(int unit, const std::string& key, long long value, const char* comment, int& status);
void fspkyd(int unit, const std::string& key, double value, int decimals, const char* comment, int& status);
void fspkye(int unit, const std::string& key, float value, int decimals, const char* comment, int& status);
void fspkyl(int unit, const std::string& key, bool value, const char* comment, int& status);
void fsmkys(int unit, const std::string& key, const std::string& value, const char* comment, int& status, int from = 0);
void fsmkyj(int unit, const std::string& key, long long value, const char* comment, int& status, int from = 0);
void fsmkyd(int unit, const std::string& key, double value, int decimals, const char* comment, int& status, int from = 0);
void fsmkye(int unit, const std::string& key, float value, int decimals, const char* comment, int& status, int from = 0);
void fsmkyl(int unit, const std::string& key, bool value, const char* comment, int& status, int from = 0);
void fsukys(int unit, const std::string& key, const std::string& value, const char* comment, int& status, int from = 0);
void fsukyj(int unit, const std::string& key, long long value, const char* comment, int& status, int from = 0);
void fsukyd(int unit, const std::string& key, double value, int decimals, const char* comment, int& status, int from = 0);
void fsukyl(int unit, const std::string& key, bool value, const char* comment, int& status, int from = 0);
void fsmcom(int unit, const std::string& key, const std::string& comment, int& status, int from = 0);
void fsprec(int unit, const std::string& card, int& status);
void fsmrec(int unit, int nrec, const std::string& card, int& status);
void fsphis(int unit, const std::string& text, int& status);
void fspcom(int unit, const std::string& text, int& status);

// Column data: count elements of one column from (row, elem) on, both
// 1-based. Reads put nulval where an element is undefined.
void fsgcvd(int unit, int colnum, long long row, long long elem, long long count, double nulval, double* values,
            int& status);
void fsgcve(int unit, int colnum, long long row, long long elem, long long count, float nulval, float* values,
            int& status);
void fsgcvj(int unit, int colnum, long long row, long long elem, long long count, int nulval, int* values,
            int& status);
void fsgcvi(int unit, int colnum, long long row, long long elem, long long count, short nulval, short* values,
            int& status);
// Strings of at most width characters each; an undefined string reads as nulstr.
void fsgcvs(int unit, int colnum, long long row, long long elem, long long count, const std::string& nulstr,
            std::vector<std::string>& values, int width, int& status);
// Logicals as 0 or 1, with a flag of 1 for each undefined element.
void fsgcfl(int unit, int colnum, long long row, long long elem, long long count, int* values, int* nullflags,
            int& status);
void fspcld(int unit, int colnum, long long row, long long elem, long long count, const double* values, int& status);
void fspcle(int unit, int colnum, long long row, long long elem, long long count, const float* values, int& status);
void fspclj(int unit, int colnum, long long row, long long elem, long long count, const int* values, int& status);
void fspcli(int unit, int colnum, long long row, long long elem, long long count, const short* values, int& status);
void fspcls(int unit, int colnum, long long row, long long elem, const std::vector<std::string>& values,
            int& status);
void fspcll(int unit, int colnum, long long row, long long elem, long long count, const int* values, int& status);
void fspclu(int unit, int colnum, long long row, long long elem, long long count, int& status);
// The stored type of a binary-table column as CFITSIO read it from the
// current header: its TFORM letter ('A', 'D', 'E', 'I', 'J' or 'L'; 0 for
// any other type, an ASCII table, a header not read yet, a bad unit or
// column), with its repeat count and whether TSCALn or TZEROn scale it.
// A string column's repeat is 0 when CFITSIO reads its cell as strings of
// another width (a TDIMn that cuts it): such a cell is not one string.
// Asks CFITSIO nothing: callers use it to choose a path, never for data.
char fsclet(int unit, int colnum, long long& repeat, bool& scaled);
// The integer that marks an undefined element of a binary-table integer
// column as CFITSIO read it from the current header (its TNULLn), with the
// column's TSCALn and TZEROn; false when the column has none.
bool fsgnul(int unit, int colnum, long long& tnull, double& tscale, double& tzero);
// Removes nrows rows from row first on; the rows after them move up.
void fsdrow(int unit, long long first, long long nrows, int& status);
// Raw bytes of a row, from byte `first` (1-based) on.
void fsgtbb(int unit, long long row, long long first, long long nbytes, uint8_t* buffer, int& status);
void fsptbb(int unit, long long row, long long first, long long nbytes, const uint8_t* buffer, int& status);

// CFITSIO's message stack: pop one message (empty when none), clear all.
std::string fsgmsg();
void ftcmsg();

// A nonzero status becomes a table-library error whose code is the status
// and whose message is CFITSIO's messages joined by blanks (its text for the
// status when no message was stacked); the stack is empty afterwards.
void tbferr(int status);

// Long string values (the CONTINUE convention): the whole value of a string
// keyword, read or written over as many cards as it needs. fsmkls replaces
// the comment too (CFITSIO keeps none for it); fsplsw adds LONGSTRN (and the
// comment cards describing the convention) when the header has none.
void fsgkls(int unit, const std::string& key, std::string& value, std::string& comment, int& status, int from = 0);
void fspkls(int unit, const std::string& key, const std::string& value, const char* comment, int& status);
void fsmkls(int unit, const std::string& key, const std::string& value, const char* comment, int& status, int from = 0);
void fsplsw(int unit, int& status);
