// The tool's conversation with the calibration database: for every component
// the throughput file in force at a cut-off date, one table row each.
#ifndef GANTREL_COMPQRY_H
#define GANTREL_COMPQRY_H

#include "src/loadfile/table.h"

// Runs the four statements of the component query on connection 1 and fills
// comptab, one row per component in component order: the database columns
// dbcols (ncols names joined by commas) go into the table columns tabcols
// (the same number, in the same order), every value blank-squeezed and
// lower-cased.  useafter is the cut-off as database date text; ext the file
// extension of the wanted throughput files.  Sets the keyword USEAFTER.  No
// row at all is fatal error 41; database failures end the process in the
// database layer.
void comptab_qry(const char* useafter, int ncols, const char* dbcols, const char* tabcols,
                 const char* ext, table* comptab);

#endif
