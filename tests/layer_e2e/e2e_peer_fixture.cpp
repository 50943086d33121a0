// The peer program of the layer's end-to-end test has its procedures.
#include "tests/layer_e2e/e2e_procedures.h"
#include "tests/tdspeer/peer_fixture.h"

namespace tdspeer {

void peer_fixture_setup() { layer_e2e::register_procedures(); }

}  // namespace tdspeer
