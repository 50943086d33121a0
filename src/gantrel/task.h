// The component-table task: check the single output-table argument, set the
// default options, build the component table in memory, write it, free it.
#ifndef GANTREL_TASK_H
#define GANTREL_TASK_H

#include "src/loadfile/table.h"
#include "src/velmlib/entry.h"  // task(argc, argv)

// Columns of the component table and, in the same order, the database
// result columns that fill them, and the widths they are written with.
constexpr int COMPTAB_NCOLS = 4;
extern const char* const comptab_tabcols;  // "TIME,COMPNAME,FILENAME,COMMENT"
extern const char* const comptab_dbcols;   // "availability_date,compname,file_name,comment"
extern const int comptab_widths[COMPTAB_NCOLS];  // characters: 26, 18, 50, 68

// Room for the cut-off date text, terminator included.
constexpr int COMPTAB_DATESIZE = 64;

// Fills the component table (the task body).
void gantrel(table* comptab);

// Rewrites every FILENAME cell into the throughput table's path and the
// column that holds the component's throughput (the catalog pattern, the
// column choice); fatal error 30 for a file name no catalog pattern matches.
void update_comp(table* comptab);

// Header keywords and the columns of a comma-separated list.
void init_comptab(const char* tabcols, table* comptab);

// Cut-off date text of the date option (empty: now) into useafter
// (COMPTAB_DATESIZE bytes); a date that cannot be read is fatal error 12.
void cutoff_date(const char* date, char* useafter);

#endif
