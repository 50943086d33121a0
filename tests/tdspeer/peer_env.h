// For a test that runs on either transport: the embedded client in its own
// process, or FreeTDS against the peer program (the test being the peer's
// command, see peer_main.cpp). Header only, so that any test can include it.
//
//   if (tdspeer::through_peer()) {
//     dir = tdspeer::peer_dbdir();            // make the fixture databases here
//   } else {
//     setenv("QORX_SQLITE_DIR", dir, 1);      // the embedded client in-process
//   }
//   ... tdspeer::inject_deadlock(2, "from lumsim_file") through the peer, or
//   dbc::sqlite_inject_deadlock(...) in-process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tdspeer {

inline std::string peer_env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// True when this process runs as the command of the peer program.
inline bool through_peer() { return !peer_env("TDSPEER_SERVER").empty(); }

// "127.0.0.1:PORT", also in DSQUERY.
inline std::string peer_server() { return peer_env("TDSPEER_SERVER"); }

// The directory of the databases the peer serves.
inline std::string peer_dbdir() { return peer_env("TDSPEER_DBDIR"); }

// Sends the peer a control line; the peer applies it before the next request
// of any client. False when not through the peer or the file cannot be written.
inline bool peer_control(const std::string& line) {
  std::string file = peer_env("TDSPEER_CONTROL");
  if (file.empty()) return false;
  std::string part = file + ".part";
  {
    std::ofstream out(part);
    out << line << "\n";
    if (!out) return false;
  }
  // Renamed into place so that the peer never reads half a line.
  return std::rename(part.c_str(), file.c_str()) == 0;
}

// The next `times` commands whose text (or procedure name) holds `match` fail
// with deadlock 1205 in the peer's embedded client: at execution, or with
// `at_fetch` at the fetch of row `after_rows` + 1, as
// dbc::sqlite_inject_deadlock does in-process.
inline bool inject_deadlock(int times, const std::string& match, bool at_fetch = false,
                            long after_rows = 0) {
  if (at_fetch) {
    return peer_control("deadlock-fetch " + std::to_string(times) + " " +
                        std::to_string(after_rows) + " " + match);
  }
  return peer_control("deadlock " + std::to_string(times) + " " + match);
}

}  // namespace tdspeer
