// The stored procedures of the layer's end-to-end test, registered in the
// embedded client of whichever process runs it: the test itself on the
// embedded transport, the peer program through FreeTDS.
#pragma once

namespace layer_e2e {

// comp_files @compname char, @n int, @twice int output, @label char output,
//            @quarter float output:
//   one result, the file names of @compname in order; @twice = 2 * @n,
//   @label = "files of <compname>", @quarter = @n / 4; status 0.
// always_fails: status -6, no results.
void register_procedures();

}  // namespace layer_e2e
