// Binary table file layout (row- and column-ordered tables).
//
// The file is a sequence of 2-byte units; every offset is a 1-based unit
// number: unit u occupies bytes 2(u-1) and 2(u-1)+1. Integers are 32-bit two's
// complement and floats IEEE 754, all big-endian whatever the host, with no
// alignment or padding (a cell is only 2-byte aligned). Text is one byte per
// character (the low byte of each 16-bit character), packed; a text shorter
// than its field ends with a zero byte, one that fills its field has none.
// Bytes after the terminator carry no meaning; this library writes them as 0.
//
// With M = maxpar and C = alloc_cols:
//
//   part                      first unit         first byte           length
//   size-information record   1                  0                    24 units (48 bytes)
//   parameter records 1..M    25                 48                   40 units (80 bytes) each
//   column records 1..C       25 + 40M           48 + 80M             32 units (64 bytes) each
//   data area                 40M + 32C + 25     80M + 64C + 48       see below
//
// Size-information record, twelve ints:
//   word 0  nparams        word 4  ncols          word 8   table_type (11 or 12)
//   word 1  maxpar         word 5  alloc_cols     word 9   format version: 3
//   word 2  nrows          word 6  used_rowlen    word 10  0 (reserved)
//   word 3  alloc_rows     word 7  rowlen         word 11  0 (reserved)
// (row-ordered tables write alloc_rows equal to nrows.)
//
// Parameter record N starts at unit 25 + 40(N-1): 80 bytes of text, read as
// the characters before the first zero byte. Bytes 0-7 keyword (upper case,
// blank padded), byte 8 type letter (t b i r d), from byte 9 the value, then
// optionally blanks and a comment. An unused record holds 80 blanks.
//
// Column record j starts at unit 25 + 40M + 32(j-1):
//   bytes 0-3   column number j
//   bytes 4-7   row_offset, 0-based units
//   bytes 8-11  cell_length, units
//   bytes 12-15 datatype as callers see it (-N string; 2 = old char column)
//   bytes 16-35 column name, 20 bytes of text
//   bytes 36-55 units, 20 bytes of text
//   bytes 56-63 print format without its leading '%', 8 bytes of text
// A reserved slot holds its number and zeros when the file is created, or
// zeros throughout after a size change.
//
// Data area: row-ordered, row r occupies rowlen units from
// data_start + (r-1) rowlen; column-ordered, column c holds alloc_rows cells
// from data_start + row_offset(c) alloc_rows. Element e of an array cell
// starts (e-1) element sizes after the cell. Cells: Boolean int 0/1, short
// 16 bits, int 32 bits, real float, double 64-bit float, string of N
// characters 2((N+1)/2) bytes of text. Nulls: INDEF_SHORT, INDEF_INT,
// INDEF_REAL, FILE_NULL_DOUBLE (never INDEF_DOUBLE), Boolean 0, empty text.
#include "lib/tbtables/tblayout.h"

#include <cstring>

void tbl_put_i16(uint8_t* p, int16_t v) {
    uint16_t u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u >> 8);
    p[1] = static_cast<uint8_t>(u);
}

void tbl_put_i32(uint8_t* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u >> 24);
    p[1] = static_cast<uint8_t>(u >> 16);
    p[2] = static_cast<uint8_t>(u >> 8);
    p[3] = static_cast<uint8_t>(u);
}

void tbl_put_f32(uint8_t* p, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    tbl_put_i32(p, static_cast<int32_t>(u));
}

void tbl_put_f64(uint8_t* p, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(u >> (56 - 8 * i));
}

int16_t tbl_get_i16(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

int32_t tbl_get_i32(const uint8_t* p) {
    uint32_t u = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    return static_cast<int32_t>(u);
}

float tbl_get_f32(const uint8_t* p) {
    uint32_t u = static_cast<uint32_t>(tbl_get_i32(p));
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

double tbl_get_f64(const uint8_t* p) {
    uint64_t u = 0;
    for (int i = 0; i < 8; i++) u = (u << 8) | p[i];
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

void tbl_encode_size(const TbSizeInfo& si, uint8_t out[2 * TB_SIZE_RECORD_UNITS]) {
    const int32_t words[12] = {si.nparams,    si.maxpar, si.nrows,      si.alloc_rows,
                               si.ncols,      si.alloc_cols, si.used_rowlen, si.rowlen,
                               si.table_type, si.format_version, 0, 0};
    for (int i = 0; i < 12; i++) tbl_put_i32(out + 4 * i, words[i]);
}

TbSizeInfo tbl_decode_size(const uint8_t in[2 * TB_SIZE_RECORD_UNITS]) {
    TbSizeInfo si;
    si.nparams = tbl_get_i32(in + 0);
    si.maxpar = tbl_get_i32(in + 4);
    si.nrows = tbl_get_i32(in + 8);
    si.alloc_rows = tbl_get_i32(in + 12);
    si.ncols = tbl_get_i32(in + 16);
    si.alloc_cols = tbl_get_i32(in + 20);
    si.used_rowlen = tbl_get_i32(in + 24);
    si.rowlen = tbl_get_i32(in + 28);
    si.table_type = tbl_get_i32(in + 32);
    si.format_version = tbl_get_i32(in + 36);
    return si;
}

namespace {

// Copies text into a fixed field: the bytes, a zero byte when shorter, zeros after.
void put_text(uint8_t* field, int width, const char* text) {
    std::memset(field, 0, width);
    for (int i = 0; i < width && text[i] != '\0'; i++) field[i] = static_cast<uint8_t>(text[i]);
}

void get_text(const uint8_t* field, int width, char* text) {
    int n = 0;
    while (n < width && field[n] != 0) {
        text[n] = static_cast<char>(field[n]);
        n++;
    }
    text[n] = '\0';
}

}  // namespace

void tbl_encode_column(const TbColumnRecord& rec, uint8_t out[2 * TB_COLUMN_RECORD_UNITS]) {
    tbl_put_i32(out + 0, rec.colnum);
    tbl_put_i32(out + 4, rec.offset);
    tbl_put_i32(out + 8, rec.length);
    tbl_put_i32(out + 12, rec.datatype);
    put_text(out + 16, TB_REC_NAME_BYTES, rec.name);
    put_text(out + 36, TB_REC_UNITS_BYTES, rec.units);
    put_text(out + 56, TB_REC_FORMAT_BYTES, rec.format);
}

TbColumnRecord tbl_decode_column(const uint8_t in[2 * TB_COLUMN_RECORD_UNITS]) {
    TbColumnRecord rec;
    rec.colnum = tbl_get_i32(in + 0);
    rec.offset = tbl_get_i32(in + 4);
    rec.length = tbl_get_i32(in + 8);
    rec.datatype = tbl_get_i32(in + 12);
    get_text(in + 16, TB_REC_NAME_BYTES, rec.name);
    get_text(in + 36, TB_REC_UNITS_BYTES, rec.units);
    get_text(in + 56, TB_REC_FORMAT_BYTES, rec.format);
    return rec;
}

void tbl_encode_param(const XCHAR* text, uint8_t out[TB_PARAM_RECORD_CHARS]) {
    std::memset(out, 0, TB_PARAM_RECORD_CHARS);
    for (int i = 0; i < TB_PARAM_RECORD_CHARS && text[i] != 0; i++) out[i] = static_cast<uint8_t>(text[i] & 0xFF);
}

void tbl_decode_param(const uint8_t in[TB_PARAM_RECORD_CHARS], XCHAR text[TB_PARAM_RECORD_CHARS + 1]) {
    int n = 0;
    while (n < TB_PARAM_RECORD_CHARS && in[n] != 0) {
        text[n] = static_cast<XCHAR>(static_cast<signed char>(in[n]));
        n++;
    }
    text[n] = 0;
}

int tbtbod(int maxpar, int alloc_cols) { return 40 * maxpar + 32 * alloc_cols + 25; }

int64_t tbl_param_unit(int parnum) { return 25 + int64_t{TB_PARAM_RECORD_UNITS} * (parnum - 1); }

int64_t tbl_column_unit(int maxpar, int colnum) {
    return 25 + int64_t{TB_PARAM_RECORD_UNITS} * maxpar + int64_t{TB_COLUMN_RECORD_UNITS} * (colnum - 1);
}
