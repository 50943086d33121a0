// Table and column descriptors: the records of an open table and of its
// columns, the handles that name them, and the saved copy of the size fields
// with which a failed size change is undone. Storage formats include this
// header; callers outside the library use the handles of tbtables.h only.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/hostrt/hrt_char.h"
#include "lib/tbtables/tbcodes.h"

typedef hchar XCHAR;        // one character of a 16-bit string
typedef int IRAFPointer;    // handle of a table or column record; 0 names none

constexpr int TB_NAME_CHARS = 255;     // characters of a table name buffer
constexpr int TB_COLTEXT_CHARS = 79;   // characters of a column name, units or format

struct RowSet;

// One column of an open table.
struct TbColumn {
    IRAFPointer handle;                   // this record's own handle
    IRAFPointer table;                    // handle of the table the column belongs to
    int colnum;                           // 1-based position in the table's colptr
    int row_offset;                       // offset inside a row, 0-based 2-byte units (text tables: value array handle)
    int cell_length;                      // units of one cell: element size x nelem
    int datatype;                         // DTYPE_ code callers see; -N for a string of N characters
    int file_datatype;                    // type as stored: datatype, 2 for old char columns, FITS type for FITS
    int nelem;                            // elements per cell, at least 1
    double tscal;                         // scale factor (FITS), 1.0 otherwise
    double tzero;                         // zero offset (FITS), 0.0 otherwise
    XCHAR cname[TB_COLTEXT_CHARS + 1];    // column name
    XCHAR units[TB_COLTEXT_CHARS + 1];    // units
    XCHAR print_format[TB_COLTEXT_CHARS + 1];  // print format, beginning with '%'
};

// One open table: the 38 fields of the descriptor, in their order.
struct TbTable {
    IRAFPointer handle;                   // this record's own handle
    int fd;                               // host file descriptor (FITS: first word of the unit); 0 when none
    int fd_word2;                         // second word of the FITS unit; always 0
    XCHAR table_name[TB_NAME_CHARS + 1];  // file name without brackets and selectors
    XCHAR expanded_name[TB_NAME_CHARS + 1];  // table_name with a logical directory expanded
    int table_type;                       // TKIND_ code
    int table_subtype;                    // TSUB_ code
    int nparams;                          // header parameters in use
    int maxpar;                           // header parameter records reserved
    int nrows;                            // rows in the table, selection not applied
    int alloc_rows;                       // rows allocated (column-ordered, text)
    int ncols;                            // defined columns
    int alloc_cols;                       // column slots in colptr and column records in the file
    int used_rowlen;                      // units of a row used by the columns
    int rowlen;                           // allocated row length, units (row stride)
    int format_version;                   // format version of a binary file
    int data_start;                       // 1-based unit of the first data unit; 0 for text tables
    int iomode;                           // TMODE_ code given to open (TEMPLATE stored as NEW)
    int file_open;                        // 1 once the file is opened or created
    int write_protected;                  // 1 when opened read-only
    int changed;                          // 1 after any write
    int unsynced;                         // 1 when a rewrite replaced the file without syncing it
    int null_row_valid;                   // FITS: null_row holds a current raw null row
    std::vector<uint8_t> null_row;        // one row of null values, bytes in file order
    std::vector<IRAFPointer> colptr;      // column handles; element j-1 is column j; alloc_cols long
    int hdu;                              // extension number; -1 none, 0 primary
    int extver;                           // EXTVER from the name; -1 none
    int replace_hdu;                      // 1 when the name carries the overwrite word
    int spare;                            // reserved
    XCHAR hdu_name[TB_NAME_CHARS + 1];    // EXTNAME from the name; empty when none
    int has_row_selector;                 // 1 while a row selector is in effect
    int selected_nrows;                   // rows in selected_rows
    RowSet* selected_rows;                // row set of the selected rows
    int has_col_selector;                 // 1 while a column selector is in effect
    int selected_ncols;                   // selected columns
    int selected_cols_alloc;              // allocated length of selected_cols
    std::vector<int> selected_cols;       // column-selector descriptors
    std::vector<XCHAR> comment_buf;       // text tables: kept comment lines
    int comment_bufsize;                  // size of comment_buf, chars
    std::vector<std::vector<XCHAR>> keyword_lines;  // text tables: stored "#k" lines
};

// The size fields saved before a size change.
struct TbSaved {
    int table_type, nparams, maxpar, nrows, alloc_rows, ncols, alloc_cols, used_rowlen, rowlen,
        data_start, iomode;
};

// Handles. tbtptr and tbcptr raise TERR_GENERAL "<who>:  invalid table (or
// column) pointer" for a handle that names no live record of that kind.
IRAFPointer tb_new_table();
IRAFPointer tb_new_column(IRAFPointer tp);
void tb_free_table(IRAFPointer tp);
void tb_free_column(IRAFPointer cp);
TbTable* tbtptr(IRAFPointer tp, const char* who);
TbColumn* tbcptr(IRAFPointer cp, const char* who);
TbColumn* tbcptr(const TbTable* tp, IRAFPointer cp, const char* who);  // and checks it is tp's
TbTable* tb_table_or_null(IRAFPointer tp);
TbColumn* tb_column_or_null(IRAFPointer cp);
TbColumn* tb_column_of(const TbTable* tp, int colnum);  // colptr element colnum (1-based), unchecked

void tbdsav(const TbTable* tp, TbSaved& saved);
void tbdres(TbTable* tp, const TbSaved& saved);
