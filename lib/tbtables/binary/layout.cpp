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
//
// A file is opened only when its header fits itself and the file: counts
// not below their uses, used_rowlen <= rowlen <= TB_MAX_ROW_UNITS, the
// header and every row (row-ordered) or every column block
// (column-ordered) inside the file, at most TB_MAX_EMPTY_ROWS rows of no
// units; column record j
// numbered j, of a known type, its cell at least one element long, inside
// the used row and after column j - 1. A real or double whose bits are a
// NaN reads as the null.
#include "lib/tbtables/binary/layout.h"

#include <cstring>

#include "lib/hostrt/hrt_bytes.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbstr.h"

void tbl_encode_size(const TbSizeInfo& si, uint8_t out[2 * TB_SIZE_RECORD_UNITS]) {
    const int32_t words[12] = {si.nparams,    si.maxpar, si.nrows,      si.alloc_rows,
                               si.ncols,      si.alloc_cols, si.used_rowlen, si.rowlen,
                               si.table_type, si.format_version, 0, 0};
    for (int i = 0; i < 12; i++) hrt_put_be32(out + 4 * i, words[i]);
}

TbSizeInfo tbl_decode_size(const uint8_t in[2 * TB_SIZE_RECORD_UNITS]) {
    TbSizeInfo si;
    si.nparams = hrt_get_be32(in + 0);
    si.maxpar = hrt_get_be32(in + 4);
    si.nrows = hrt_get_be32(in + 8);
    si.alloc_rows = hrt_get_be32(in + 12);
    si.ncols = hrt_get_be32(in + 16);
    si.alloc_cols = hrt_get_be32(in + 20);
    si.used_rowlen = hrt_get_be32(in + 24);
    si.rowlen = hrt_get_be32(in + 28);
    si.table_type = hrt_get_be32(in + 32);
    si.format_version = hrt_get_be32(in + 36);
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
    hrt_put_be32(out + 0, rec.colnum);
    hrt_put_be32(out + 4, rec.offset);
    hrt_put_be32(out + 8, rec.length);
    hrt_put_be32(out + 12, rec.datatype);
    put_text(out + 16, TB_REC_NAME_BYTES, rec.name);
    put_text(out + 36, TB_REC_UNITS_BYTES, rec.units);
    put_text(out + 56, TB_REC_FORMAT_BYTES, rec.format);
}

TbColumnRecord tbl_decode_column(const uint8_t in[2 * TB_COLUMN_RECORD_UNITS]) {
    TbColumnRecord rec;
    rec.colnum = hrt_get_be32(in + 0);
    rec.offset = hrt_get_be32(in + 4);
    rec.length = hrt_get_be32(in + 8);
    rec.datatype = hrt_get_be32(in + 12);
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

// ---- Header input and output ----------------------------------------------

namespace {

// Reads up to n units at unit pos: the units read, HRT_EOF at the end.
long read_units(int fd, int64_t pos, void* buf, long n) {
    hrt_seek(fd, static_cast<long>(pos));
    return hrt_read(fd, buf, n);
}

void write_units(int fd, int64_t pos, const void* buf, long n) {
    hrt_seek(fd, static_cast<long>(pos));
    hrt_write(fd, buf, n);
}

// Column text into the record's packed field (8-bit, cut at the field).
void pack_field(const XCHAR* text, char* field, int width) {
    int n = 0;
    for (; n < width && text[n] != 0; n++) field[n] = static_cast<char>(text[n] & 0xFF);
    field[n] = '\0';
}

bool is_binary(const TbTable* tp) {
    return tp->table_type == TKIND_ROW_ORDERED || tp->table_type == TKIND_COLUMN_ORDERED;
}

}  // namespace

bool tbl_size_fits(const TbSizeInfo& si, int64_t file_units) {
    // Every word is checked against the others and against the file's
    // size before anything is read or allocated: a damaged or hostile file
    // must not lead to a huge allocation, an offset beyond an int, a row or
    // block outside the file, or loops over rows that hold no data.
    if (si.nparams < 0 || si.maxpar < si.nparams || si.nrows < 0 || si.alloc_rows < 0 || si.ncols < 0 ||
        si.alloc_cols < si.ncols || si.used_rowlen < 0 || si.rowlen < si.used_rowlen || si.rowlen > TB_MAX_ROW_UNITS)
        return false;
    int64_t header_end = tbtbod(0, 0) - 1 + int64_t{TB_PARAM_RECORD_UNITS} * si.maxpar +
                         int64_t{TB_COLUMN_RECORD_UNITS} * si.alloc_cols;
    if (header_end > file_units) return false;
    if (si.table_type == TKIND_ROW_ORDERED) {
        // Rows of no units exist in any number without a byte of file.
        if (si.rowlen == 0) return si.nrows <= TB_MAX_EMPTY_ROWS;
        return header_end + int64_t{si.nrows} * si.rowlen <= file_units;
    }
    if (si.alloc_rows < si.nrows) return false;
    if (si.used_rowlen == 0) return si.alloc_rows <= TB_MAX_EMPTY_ROWS;
    return header_end + int64_t{si.alloc_rows} * si.used_rowlen <= file_units;
}

void tbtwsi(TbTable* tp) {
    if (tp->table_type == TKIND_TEXT) return;
    if (tp->table_type == TKIND_FITS) {
        tbfwsi(tp);
        return;
    }
    if (tp->table_type == TKIND_ROW_ORDERED) tp->alloc_rows = tp->nrows;
    TbSizeInfo si{tp->nparams, tp->maxpar,      tp->nrows,  tp->alloc_rows, tp->ncols,
                  tp->alloc_cols, tp->used_rowlen, tp->rowlen, tp->table_type, TB_FORMAT_VERSION};
    uint8_t rec[2 * TB_SIZE_RECORD_UNITS];
    tbl_encode_size(si, rec);
    write_units(tbx_fd(tp, "tbtwsi"), 1, rec, TB_SIZE_RECORD_UNITS);
}

void tbl_commit(TbTable* tp) {
    // The size record describes data that must already be in the file: a
    // kill or a full file system between the two then leaves the old record
    // over complete data, never a record ahead of its data. A failed flush
    // of the data raises before the record is touched.
    int fd = tbx_fd(tp, "tbtflu");
    hrt_flush(fd);
    tbtwsi(tp);
    hrt_flush(fd);
}

void tbtrsi(TbTable* tp) {
    if (tp->table_type == TKIND_TEXT) {
        tp->data_start = 0;
        return;
    }
    if (tp->table_type == TKIND_FITS) {
        tbfrsi(tp);
        return;
    }
    int fd = tbx_fd(tp, "tbtrsi");
    uint8_t rec[2 * TB_SIZE_RECORD_UNITS] = {};
    if (read_units(fd, 1, rec, TB_SIZE_RECORD_UNITS) == HRT_EOF)
        tb_error(TERR_EMPTY_FILE, "table data file is empty");
    TbSizeInfo si = tbl_decode_size(rec);
    if (si.table_type != TKIND_ROW_ORDERED && si.table_type != TKIND_COLUMN_ORDERED)
        tb_error(TERR_BAD_TABLE_TYPE, "unknown table type");

    if (!tbl_size_fits(si, hrt_fsize(fd))) tb_error(TERR_GENERAL, "tbtrsi:  table header is damaged");

    tp->table_type = si.table_type;
    tp->nparams = si.nparams;
    tp->maxpar = si.maxpar;
    tp->nrows = si.nrows;
    tp->alloc_rows = si.alloc_rows;
    tp->ncols = si.ncols;
    tp->alloc_cols = si.alloc_cols;
    tp->used_rowlen = si.used_rowlen;
    tp->rowlen = si.rowlen;
    tp->format_version = si.format_version;
    tp->data_start = tbtbod(tp->maxpar, tp->alloc_cols);
}

void tbcwcd(TbTable* tp, TbColumn* cp) {
    if (tp->table_type == TKIND_TEXT) return;
    if (tp->table_type == TKIND_FITS) {
        tbfwcd(tp, cp);
        return;
    }
    TbColumnRecord rec{};
    rec.colnum = cp->colnum;
    rec.offset = cp->row_offset;
    rec.length = cp->cell_length;
    rec.datatype = cp->datatype;
    pack_field(cp->cname, rec.name, TB_REC_NAME_BYTES);
    pack_field(cp->units, rec.units, TB_REC_UNITS_BYTES);
    pack_field(cp->print_format[0] != 0 ? cp->print_format + 1 : cp->print_format, rec.format,
               TB_REC_FORMAT_BYTES);
    uint8_t buf[2 * TB_COLUMN_RECORD_UNITS];
    tbl_encode_column(rec, buf);
    write_units(tbx_fd(tp, "tbcwcd"), tbl_column_unit(tp->maxpar, cp->colnum), buf, TB_COLUMN_RECORD_UNITS);
}

int tbalen(const TbColumn* cp) {
    int len = cp->cell_length;
    switch (cp->datatype) {
    case DTYPE_BOOL:
    case DTYPE_INT:
    case DTYPE_REAL:
        return len <= 2 ? 1 : len / 2;
    case DTYPE_SHORT:
        return len > 1 ? len : 1;
    case DTYPE_DOUBLE:
        return len <= 4 ? 1 : len / 4;
    case DTYPE_CHAR:
        return 1;
    default:
        if (cp->datatype < 0) {
            int elsize = (1 - cp->datatype) / 2;
            int n = len / elsize;
            return n > 1 ? n : 1;
        }
        return 1;
    }
}

int tbl_element_units(int32_t datatype) {
    switch (datatype) {
    case DTYPE_SHORT:
    case DTYPE_CHAR:
        return 1;
    case DTYPE_BOOL:
    case DTYPE_INT:
    case DTYPE_REAL:
        return 2;
    case DTYPE_DOUBLE:
        return 4;
    default:
        // A string of N characters; the bound keeps (1 - datatype) / 2 and
        // the element-size arithmetic far from overflow.
        if (datatype < 0 && datatype >= -TB_WIDEST_STRING) return (1 - datatype) / 2;
        return 0;
    }
}

bool tbl_column_fits(const TbColumnRecord& rec, int colnum, int used_rowlen) {
    // The record must be the one of its own slot (its number places the
    // record when it is written back), of a known type, with a cell that
    // holds at least one element and lies in the used part of the row (a
    // column-ordered file holds blocks for the used part only).
    int elem = tbl_element_units(rec.datatype);
    return rec.colnum == colnum && elem > 0 && rec.offset >= 0 && rec.length >= elem &&
           int64_t{rec.offset} + rec.length <= used_rowlen;
}

void tbcrcd(TbTable* tp, TbColumn* cp, int colnum) {
    if (!is_binary(tp)) tb_error(TERR_GENERAL, "tbcrcd:  internal error");
    uint8_t buf[2 * TB_COLUMN_RECORD_UNITS] = {};
    int fd = tbx_fd(tp, "tbcrcd");
    long got = read_units(fd, tbl_column_unit(tp->maxpar, colnum), buf, TB_COLUMN_RECORD_UNITS);
    if (got == HRT_EOF) tb_error(TERR_COLUMN_RECORD_EOF, "tbcrcd:  EOF while reading column info for table");
    TbColumnRecord rec = tbl_decode_column(buf);
    // Columns lie in the row in their order without overlapping: a new
    // column is placed after the last one.
    const TbColumn* prev = colnum > 1 ? tb_column_of(tp, colnum - 1) : nullptr;
    int64_t prev_end = prev != nullptr ? int64_t{prev->row_offset} + prev->cell_length : 0;
    if (got < TB_COLUMN_RECORD_UNITS || !tbl_column_fits(rec, colnum, tp->used_rowlen) || rec.offset < prev_end)
        tb_errorf(TERR_GENERAL, "tbcrcd:  bad column record %d in table header", colnum);
    cp->colnum = rec.colnum;
    cp->row_offset = rec.offset;
    cp->cell_length = rec.length;
    cp->datatype = rec.datatype;
    cp->nelem = tbalen(cp);
    cp->file_datatype = cp->datatype;
    cp->tscal = 1.0;
    cp->tzero = 0.0;
    if (cp->datatype == DTYPE_CHAR) {
        cp->datatype = -2 * cp->cell_length;
        cp->nelem = 1;
    }
    tbstrfrom8(cp->cname, rec.name, TB_COLTEXT_CHARS);
    tbstrfrom8(cp->units, rec.units, TB_COLTEXT_CHARS);
    cp->print_format[0] = '%';
    tbstrfrom8(cp->print_format + 1, rec.format, TB_COLTEXT_CHARS - 1);
}

void tbtscu(TbTable* tp, int oldfd, int newfd, int old_maxpar) {
    uint8_t rec[TB_PARAM_RECORD_CHARS];
    int n = old_maxpar < tp->maxpar ? old_maxpar : tp->maxpar;
    for (int i = 1; i <= n; i++) {
        if (read_units(oldfd, tbl_param_unit(i), rec, TB_PARAM_RECORD_UNITS) != TB_PARAM_RECORD_UNITS)
            tb_error(TERR_GENERAL, "tbtscu:  unexpected end of file");
        write_units(newfd, tbl_param_unit(i), rec, TB_PARAM_RECORD_UNITS);
    }
    std::memset(rec, ' ', sizeof rec);
    for (int i = n + 1; i <= tp->maxpar; i++) write_units(newfd, tbl_param_unit(i), rec, TB_PARAM_RECORD_UNITS);
}

void tbtscd(TbTable* tp, int oldfd, int newfd, int old_maxpar, int count) {
    uint8_t rec[2 * TB_COLUMN_RECORD_UNITS];
    for (int j = 1; j <= count; j++) {
        if (read_units(oldfd, tbl_column_unit(old_maxpar, j), rec, TB_COLUMN_RECORD_UNITS) != TB_COLUMN_RECORD_UNITS)
            tb_error(TERR_GENERAL, "tbtscd:  unexpected end of file");
        write_units(newfd, tbl_column_unit(tp->maxpar, j), rec, TB_COLUMN_RECORD_UNITS);
    }
    std::memset(rec, 0, sizeof rec);
    for (int j = count + 1; j <= tp->alloc_cols; j++)
        write_units(newfd, tbl_column_unit(tp->maxpar, j), rec, TB_COLUMN_RECORD_UNITS);
}

void tbl_read_param(TbTable* tp, int parnum, XCHAR record[TB_PARAM_RECORD_CHARS + 1]) {
    uint8_t rec[TB_PARAM_RECORD_CHARS] = {};
    long got = read_units(tbx_fd(tp, "tbhrpr"), tbl_param_unit(parnum), rec, TB_PARAM_RECORD_UNITS);
    if (got != TB_PARAM_RECORD_UNITS) tb_error(TERR_GENERAL, "tbhrpr:  unexpected end of file");
    tbl_decode_param(rec, record);
}

void tbl_write_param(TbTable* tp, int parnum, const XCHAR* record) {
    uint8_t rec[TB_PARAM_RECORD_CHARS];
    tbl_encode_param(record, rec);
    write_units(tbx_fd(tp, "tbhwpr"), tbl_param_unit(parnum), rec, TB_PARAM_RECORD_UNITS);
}

bool tbl_null_cell(int datatype, uint8_t* cell, int units) {
    size_t len = units > 0 ? 2 * static_cast<size_t>(units) : 0;
    if (len > 0) std::memset(cell, 0, len);
    uint8_t elem[8];
    size_t size;
    switch (datatype) {
    case DTYPE_SHORT:
        hrt_put_be16(elem, INDEF_SHORT);
        size = 2;
        break;
    case DTYPE_INT:
        hrt_put_be32(elem, INDEF_INT);
        size = 4;
        break;
    case DTYPE_REAL:
        hrt_put_bef(elem, INDEF_REAL);
        size = 4;
        break;
    case DTYPE_DOUBLE:
        hrt_put_bed(elem, FILE_NULL_DOUBLE);
        size = 8;
        break;
    case DTYPE_BOOL:
    case DTYPE_CHAR:
        return true;
    default:
        return datatype < 0;
    }
    for (size_t b = 0; b + size <= len; b += size) std::memcpy(cell + b, elem, size);
    return true;
}
