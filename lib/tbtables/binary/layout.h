// Binary table file layout: the one place that knows where the header records
// of a row- or column-ordered table file lie and how their bytes are encoded.
// The layout itself is described at the top of binary/layout.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/tbtables/tbdesc.h"

// Sizes of the header parts, in 2-byte units.
constexpr int TB_SIZE_RECORD_UNITS = 24;    // size-information record (12 ints)
constexpr int TB_PARAM_RECORD_UNITS = 40;   // one parameter record (80 bytes)
constexpr int TB_COLUMN_RECORD_UNITS = 32;  // one column record (64 bytes)
constexpr int TB_PARAM_RECORD_CHARS = 80;   // characters of a parameter record
constexpr int TB_FORMAT_VERSION = 3;        // version word written by tbtwsi

// Bounds on what a file may declare (and what this library writes): the
// allocated row length, the widest string column a record may describe (old
// files may hold wider strings than a new column may have), and the rows a
// table whose rows have no units (no columns) may hold or reserve, which no
// file size bounds.
constexpr int32_t TB_MAX_ROW_UNITS = 1 << 22;
constexpr int32_t TB_WIDEST_STRING = 1 << 20;
constexpr int32_t TB_MAX_EMPTY_ROWS = 1 << 20;

// Fields of the column record that are text, in bytes.
constexpr int TB_REC_NAME_BYTES = 20;
constexpr int TB_REC_UNITS_BYTES = 20;
constexpr int TB_REC_FORMAT_BYTES = 8;

// The size-information record as numbers.
struct TbSizeInfo {
    int32_t nparams;         // header parameters in use
    int32_t maxpar;          // parameter records reserved
    int32_t nrows;           // rows in the table
    int32_t alloc_rows;      // rows allocated (row-ordered: equal to nrows)
    int32_t ncols;           // defined columns
    int32_t alloc_cols;      // column records reserved
    int32_t used_rowlen;     // units of a row used by the columns
    int32_t rowlen;          // allocated row length, units
    int32_t table_type;      // TKIND_ROW_ORDERED or TKIND_COLUMN_ORDERED
    int32_t format_version;  // format version word
};

// One column record as numbers and packed text (each text field holds the
// stored bytes followed by a zero byte).
struct TbColumnRecord {
    int32_t colnum;                              // column number, 1-based
    int32_t offset;                              // row_offset, 0-based units
    int32_t length;                              // cell_length, units
    int32_t datatype;                            // DTYPE_ code as callers see it; 2 in old files
    char name[TB_REC_NAME_BYTES + 1];            // column name
    char units[TB_REC_UNITS_BYTES + 1];          // units
    char format[TB_REC_FORMAT_BYTES + 1];        // print format without its '%'
};

// Encode and decode of the header records.
void tbl_encode_size(const TbSizeInfo& si, uint8_t out[2 * TB_SIZE_RECORD_UNITS]);
TbSizeInfo tbl_decode_size(const uint8_t in[2 * TB_SIZE_RECORD_UNITS]);
void tbl_encode_column(const TbColumnRecord& rec, uint8_t out[2 * TB_COLUMN_RECORD_UNITS]);
TbColumnRecord tbl_decode_column(const uint8_t in[2 * TB_COLUMN_RECORD_UNITS]);
// A parameter record: 16-bit text (at most 80 characters, 0-terminated) to
// 80 bytes, and back (the characters before the first zero byte).
void tbl_encode_param(const XCHAR* text, uint8_t out[TB_PARAM_RECORD_CHARS]);
void tbl_decode_param(const uint8_t in[TB_PARAM_RECORD_CHARS], XCHAR text[TB_PARAM_RECORD_CHARS + 1]);

// The null value of a whole cell of `units` 2-byte units of a column of type
// datatype, in file byte order. Booleans and strings are null as zero bytes;
// a type with no known null leaves the cell zeroed and gives false.
bool tbl_null_cell(int datatype, uint8_t* cell, int units);

// Whether a size record fits itself and a file of file_units units, and a
// column record its slot and the used row length. Units of one element of
// a stored datatype (0 for a datatype no column may have).
bool tbl_size_fits(const TbSizeInfo& si, int64_t file_units);
bool tbl_column_fits(const TbColumnRecord& rec, int colnum, int used_rowlen);
int tbl_element_units(int32_t datatype);

// Positions, 1-based 2-byte units.
int tbtbod(int maxpar, int alloc_cols);            // start of the data area
int64_t tbl_param_unit(int parnum);                // parameter record parnum
int64_t tbl_column_unit(int maxpar, int colnum);   // column record colnum

// Header input and output of a table (binary files; text and FITS tables are
// handed to their formats). All raise table-library errors.
void tbtwsi(TbTable* tp);
// Flushes the data, then writes the size record and flushes it.
void tbl_commit(TbTable* tp);
void tbtrsi(TbTable* tp);
void tbcwcd(TbTable* tp, TbColumn* cp);
void tbcrcd(TbTable* tp, TbColumn* cp, int colnum);
int tbalen(const TbColumn* cp);
void tbtscu(TbTable* tp, int oldfd, int newfd, int old_maxpar);
void tbtscd(TbTable* tp, int oldfd, int newfd, int old_maxpar, int count);
void tbl_read_param(TbTable* tp, int parnum, XCHAR record[TB_PARAM_RECORD_CHARS + 1]);
void tbl_write_param(TbTable* tp, int parnum, const XCHAR* record);
