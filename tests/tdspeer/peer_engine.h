// What the peer runs its clients' statements on.
//
// The peer decodes the protocol; an engine executes. Every function writes
// what the client is to see (messages, results, DONE tokens) into the reply;
// the peer adds the final DONE when the engine wrote none.
#pragma once

#include <string>

#include "tests/tdspeer/tds_login.h"
#include "tests/tdspeer/tds_reply.h"
#include "tests/tdspeer/tds_request.h"

namespace tdspeer {

struct PeerEngine {
  const char* name;  // for the peer's own log lines
  // A connection for an accepted login record; nullptr, with the reason as
  // messages in the reply, when the engine refuses it.
  void* (*open)(void* state, const LoginRecord& login, Reply& reply);
  // Selects a database; false, with messages in the reply, when it cannot.
  bool (*use)(void* conn, const std::string& database, Reply& reply);
  // Runs a batch of statements: per statement its messages, its rows and a
  // DONE (kDoneCount with the row count when there is one, kDoneError when
  // it failed).
  void (*language)(void* conn, const std::string& text, Reply& reply);
  // Runs a procedure call: its results each ended by DONEINPROC, then
  // RETURNSTATUS, the return parameters and DONEPROC.
  void (*rpc)(void* conn, const Request& call, Reply& reply);
  void (*close)(void* conn);
  // Makes the next `times` requests whose text (or procedure name) holds
  // `match` fail with deadlock 1205: at execution, or with `at_fetch` when
  // row `after_rows` + 1 of a result would be fetched. Null when the engine
  // cannot; the peer then answers such requests itself (at execution only).
  bool (*inject_deadlock)(void* state, bool at_fetch, int times, const std::string& match,
                          long after_rows);
  void* state;  // handed to open and inject_deadlock
};

}  // namespace tdspeer
