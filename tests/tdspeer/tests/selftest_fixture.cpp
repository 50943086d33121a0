// The procedure the peer's own end-to-end test calls, registered in the
// embedded client of the peer's process.
#include "dbclient/sqlite/test_hooks.h"
#include "tests/tdspeer/peer_fixture.h"

namespace {

// get_comp @name char, @n int, @oi int output, @ot char output, @od float output:
// the rows of comps named @name; @oi = 2n, @ot = "got <name>", @od = n / 4;
// return status -6 when @n is negative.
int get_comp(dbc::SqliteProcCall& call) {
  double n = 0;
  std::string name;
  if (!dbc::sqlite_proc_number(call, "@n", n)) return 1;
  dbc::sqlite_proc_text(call, "@name", name);
  if (n < 0) return -6;
  dbc::sqlite_proc_set_int(call, "@oi", static_cast<std::int64_t>(n) * 2);
  dbc::sqlite_proc_set_text(call, "@ot", "got " + name);
  dbc::sqlite_proc_set_float(call, "@od", n / 4);
  call.statements.push_back("select id, name from comps where name = @name");
  return 0;
}

}  // namespace

namespace tdspeer {

void peer_fixture_setup() { dbc::sqlite_register_procedure("get_comp", get_comp); }

}  // namespace tdspeer
