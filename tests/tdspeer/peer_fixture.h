// What a test fixture sets up in the peer's process before it serves.
//
// A test of the embedded client registers its stored procedures (and the
// like) in its own process; run through FreeTDS, the same test needs them in
// the peer's process, where the embedded client runs. A peer program is built
// with one definition of this function: the fixture's, or the empty one of
// peer_fixture_none.cpp (see tdspeer_program in CMakeLists.txt).
#pragma once

namespace tdspeer {

void peer_fixture_setup();

}  // namespace tdspeer
