// Selection hooks: selected row numbers to table rows, for reading, for
// writing and for writing with extension of the table; and the column
// selection kept complete when columns are added.
#pragma once

#include "lib/tbtables/selector/rowset.h"
#include "lib/tbtables/tbdesc.h"

// Applies the selector texts of a table name (open of an existing table).
void tbsopn(TbTable* tp, const XCHAR* rowselect, const XCHAR* colselect);
int tbs_read_row(TbTable* tp, int selrow);    // tbsirow
int tbs_write_row(TbTable* tp, int selrow);   // tbsrow
int tbs_extend_row(TbTable* tp, int selrow);  // tbswer
int tbs_extend_row1(TbTable* tp, int selrow); // tbswer1
// Refuses to extend a row-ordered table without columns past the rows its
// open accepts.
void tb_check_empty_rows(const TbTable* tp, int rownum, const char* who);
void tbscol(TbTable* tp, TbColumn* cp);
