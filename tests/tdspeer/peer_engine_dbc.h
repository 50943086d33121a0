// The peer's engine over the DB-Library calls of dbclient/dblib.h.
//
// With QORX_SQLITE_DIR set in the peer's environment these reach the embedded
// client, so the peer's clients work on the very databases, and get the very
// messages, that the embedded client gives the database layer directly.
#pragma once

#include <string>

#include "tests/tdspeer/peer_engine.h"

namespace tdspeer {

// Starts the DB-Library calls once and returns the engine; nullptr with the
// reason in `why` when they cannot start.
const PeerEngine* dbc_engine(std::string& why);

}  // namespace tdspeer
