/*
 * Defines the setup hook that main calls before listening as a no-op.
 */
#include "tests/tdspeer/peer_fixture.h"

namespace tdspeer {

void peer_fixture_setup() {}

}  // namespace tdspeer
