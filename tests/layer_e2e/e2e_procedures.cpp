/*
 * Backs two stored procedures with C++ callbacks registered by name; a callback's return value is
 * the procedure's status.
 */
#include "tests/layer_e2e/e2e_procedures.h"

#include "dbclient/sqlite/test_hooks.h"

namespace layer_e2e {

namespace {

int comp_files(dbc::SqliteProcCall& call) {
  std::string comp;
  double n = 0;
  // Without either input parameter the call ends before any output is set.
  if (!dbc::sqlite_proc_text(call, "@compname", comp) || !dbc::sqlite_proc_number(call, "@n", n)) {
    return 1;
  }
  // The cast drops a fraction of @n before doubling; @quarter keeps it.
  dbc::sqlite_proc_set_int(call, "@twice", static_cast<std::int64_t>(n) * 2);
  dbc::sqlite_proc_set_text(call, "@label", "files of " + comp);
  dbc::sqlite_proc_set_float(call, "@quarter", n / 4);
  call.statements.push_back(
      "select file_name from lumsim_row where compname = @compname order by file_name");
  return 0;
}

int always_fails(dbc::SqliteProcCall&) { return -6; }

}  // namespace

void register_procedures() {
  dbc::sqlite_register_procedure("comp_files", comp_files);
  dbc::sqlite_register_procedure("always_fails", always_fails);
}

}  // namespace layer_e2e
