// Codes of the table library: table kinds and subtypes, open modes, host file
// types, data types, header parameter types, table and column parameters,
// null values and error codes. Callers and storage formats speak in these.
#pragma once

#include <cstdint>

// Table kinds (field `table_type`).
enum {
    TKIND_ROW_ORDERED = 11,     // row-ordered binary table file
    TKIND_COLUMN_ORDERED = 12,  // column-ordered binary table file
    TKIND_TEXT = 13,            // text table (also STDOUT/STDERR as new tables)
    TKIND_FITS = 14,            // table in a FITS file
    TKIND_CDF = 15,             // reserved; no operation produces it
};

// Subtypes (field `table_subtype`).
enum {
    TSUB_NONE = 1000,
    TSUB_TEXT_PLAIN = 1301,
    TSUB_TEXT_COLDEFS = 1302,
    TSUB_FITS_ASCII = 1401,
    TSUB_FITS_BINTABLE = 1402,
    TSUB_FITS_IMAGE_HDU = 1403,
};

// Open modes; the numbers are the host file layer's open modes.
enum {
    TMODE_READ = 1,
    TMODE_UPDATE = 2,
    TMODE_WRITE = 3,     // refused by open
    TMODE_APPEND = 4,    // refused by open
    TMODE_NEW = 5,
    TMODE_TEMP = 6,
    TMODE_TEMPLATE = 7,
};

// Host file types.
enum {
    FTYPE_TEXT = 11,
    FTYPE_BINARY = 12,
};

// Data types; -N is a string column of N characters.
enum {
    DTYPE_BOOL = 1,
    DTYPE_CHAR = 2,     // old character columns only
    DTYPE_SHORT = 3,
    DTYPE_INT = 4,
    DTYPE_LONG = 5,     // refused for columns
    DTYPE_REAL = 6,
    DTYPE_DOUBLE = 7,
    DTYPE_POINTER = 9,
    DTYPE_STRUCT = 10,
    DTYPE_STRING_MAX = 1022,  // widest string column, in characters
};

// Header parameter value types: the letter in column 9 of a parameter record.
enum : char {
    PTYPE_TEXT = 't',
    PTYPE_BOOL = 'b',
    PTYPE_INT = 'i',
    PTYPE_REAL = 'r',
    PTYPE_DOUBLE = 'd',
};

// Table parameters (tbpsta, tbpset).
enum {
    TPAR_ROWLEN_WORDS = 1,
    TPAR_ROWLEN_GROW = 2,
    TPAR_ALLOC_ROWS = 3,
    TPAR_ALLOC_ROWS_GROW = 4,
    TPAR_TABLE_TYPE = 5,
    TPAR_MAXPAR = 6,
    TPAR_ALLOC_COLS = 7,
    TPAR_ROWLEN_CHARS = 8,
    TPAR_SUBTYPE = 9,
    TPAR_NROWS = 21,
    TPAR_NCOLS = 22,
    TPAR_USED_ROWLEN_WORDS = 23,
    TPAR_NPARAMS = 24,
    TPAR_USED_ROWLEN_CHARS = 25,
    TPAR_VERSION = 26,
    TPAR_IO_ADVICE = 31,
    TPAR_BUFFER_SIZE = 32,
    TPAR_DATA_SIZE = 34,
};

// Column parameters (tbcigt, tbcigi).
enum {
    CPAR_NAME = 41,
    CPAR_UNITS = 42,
    CPAR_FORMAT = 43,
    CPAR_DATATYPE = 44,
    CPAR_NUMBER = 45,
    CPAR_FORMAT_WIDTH = 46,
    CPAR_NELEM = 47,
};

// Error codes.
enum {
    TERR_GENERAL = 1,
    TERR_BAD_IOMODE = 2,
    TERR_READONLY = 3,
    TERR_TYPE_AFTER_OPEN = 31,
    TERR_NOT_OPEN = 32,
    TERR_BAD_OPTION = 33,
    TERR_UNKNOWN_PARAM = 34,
    TERR_BAD_DATATYPE = 42,
    TERR_ROW_BEYOND_EOF = 51,
    TERR_PARAM_NOT_FOUND = 61,
    TERR_ADD_COMMENT = 62,
    TERR_NUMERIC_COMMENT = 63,
    TERR_BAD_TABLE_TYPE = 81,
    TERR_BAD_COLUMN_TYPE = 82,
    TERR_EMPTY_FILE = 83,
    TERR_COLUMN_RECORD_EOF = 84,
};

// Null values. INDEF_DOUBLE lives in memory only; inside binary table files a
// null double cell holds FILE_NULL_DOUBLE (1.6e38 as a double), because the
// file format predates the in-memory double null.
constexpr int16_t INDEF_SHORT = -32767;
constexpr int32_t INDEF_INT = -2147483647;   // bits 0x80000001
constexpr float INDEF_REAL = 1.6e38f;        // bits 0x7EF0BDC2
constexpr double INDEF_DOUBLE = 1.6e308;     // bits 0x7FEC7B1F3CAC7433
constexpr double FILE_NULL_DOUBLE = 1.6e38;  // bits 0x47DE17B84357691B
