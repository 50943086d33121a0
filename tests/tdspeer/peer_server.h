// The peer's listener and its clients: one thread, one poll loop.
//
// Clients are served one request at a time, each to its end, so the engine
// never runs two statements at once. Every wait is bounded: a request must
// arrive whole within the I/O timeout once its first byte has come, a reply
// must be taken within it, and a client or a listener left idle for the idle
// timeout is closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/tdspeer/peer_engine.h"

namespace tdspeer {

struct PeerSettings {
  std::string users_file;     // "user password" lines; empty: the engine alone decides
  int deadlock_count = 0;     // requests still to be answered with deadlock 1205
  std::string deadlock_match; // only requests whose text holds this; empty: all
  std::string control_file;   // read and removed before each request; empty: none
  int io_timeout_ms = 10000;  // one request or one reply
  int idle_timeout_ms = 120000;  // a client, or the listener without clients
};

struct PeerClient {
  int fd = -1;                       // connected socket
  int spid = 0;                      // process id the client is told
  void* conn = nullptr;              // engine connection once logged in
  bool refused = false;              // login refused; only its logout is answered
  std::size_t packet_size = 512;     // bytes per reply packet
  std::uint32_t textsize = 32768;    // TEXT values cut at this many bytes
  std::string database;              // current database
  std::string server_name;           // the server name the client used
  std::chrono::steady_clock::time_point last_seen;  // last request
};

struct Peer {
  PeerSettings settings;
  const PeerEngine* engine = nullptr;
  int listen_fd = -1;                  // bound to 127.0.0.1
  int port = 0;                        // its port
  int next_spid = 1;
  std::vector<PeerClient> clients;
  std::chrono::steady_clock::time_point last_seen;  // last activity of any kind
};

// Listens on 127.0.0.1 on a port of the system's choice; false with the
// reason in `why`. Hands the deadlocks of the settings to an engine that can
// inject them.
bool peer_listen(Peer& peer, std::string& why);
// Waits at most `wait_ms` for activity and serves it; false once the listener
// has had no client for the idle timeout.
bool peer_step(Peer& peer, int wait_ms);
// Closes every client and the listener.
void peer_close(Peer& peer);

// The deadlock message the peer injects itself.
PeerMessage deadlock_message(int spid, const std::string& server);

}  // namespace tdspeer
