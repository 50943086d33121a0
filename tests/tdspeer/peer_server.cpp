/*
 * Serves TDS clients on a loopback socket from one thread. Each peer_step polls the listener and
 * the clients, reads one whole message from a client with input, and sends its whole reply before
 * turning to the next. The first message has to be a login, which opens an engine connection;
 * later ones are decoded, then answered here (text size, process id, deadlocks the peer keeps
 * itself) or handed to the engine. What lasts between requests sits in PeerClient and in the
 * peer's settings. peer_listen must succeed before peer_step is called, and peer_close releases
 * the sockets and engine connections.
 */
#include "tests/tdspeer/peer_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/tdspeer/tds_packet.h"

namespace tdspeer {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequest = 16u << 20;  // bytes of one request
constexpr std::size_t kMinPacket = 512;         // smallest packet size of TDS 5.0
constexpr std::size_t kMaxPacket = 65535;       // a packet length has 2 bytes
constexpr std::uint32_t kDefaultTextsize = 32768;
constexpr const char* kFirstDatabase = "master";

void log_line(const std::string& text) { std::fprintf(stderr, "tdspeer: %s\n", text.c_str()); }

bool set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

PeerMessage login_failed(const std::string& server) {
  PeerMessage m;
  m.number = 4002;
  m.state = 1;
  m.severity = 14;
  m.text = "Login failed.";
  m.server = server;
  m.line = 1;
  return m;
}

PeerMessage peer_error(const std::string& text, const std::string& server) {
  PeerMessage m;
  m.number = 102;  // the server's number for a statement it cannot take
  m.state = 1;
  m.severity = 15;
  m.text = text;
  m.server = server;
  m.line = 1;
  return m;
}

// The server name to show for a login: FreeTDS sends only the host part of
// a "host:port" server name, and the embedded client names the server as the
// database layer gave it, so the port is put back.
std::string server_name_of(const LoginRecord& rec, int port) {
  if (rec.server.empty() || rec.server.find(':') != std::string::npos) return rec.server;
  return rec.server + ":" + std::to_string(port);
}

// Hands a deadlock injection to the engine, or keeps it for the peer.
void arm_deadlock(Peer& peer, bool at_fetch, int times, const std::string& match,
                  long after_rows) {
  const PeerEngine* e = peer.engine;
  if (e->inject_deadlock != nullptr) {
    e->inject_deadlock(e->state, at_fetch, times, match, after_rows);
    // The engine now owns the injection. A count left here would make take_deadlock fail further
    // requests on top of the engine's own.
    peer.settings.deadlock_count = 0;
    return;
  }
  // take_deadlock acts before the engine is called, so the peer by itself can only fail a request
  // as a whole, not after some rows.
  if (at_fetch) {
    log_line(std::string("the ") + e->name + " engine cannot fail a fetch; injection ignored");
    return;
  }
  // A new injection replaces what was left of the one before; a count of 0 switches it off.
  peer.settings.deadlock_count = times;
  peer.settings.deadlock_match = match;
}

// True when the users file names `user` with `password`; lines are
// "user password", blank lines and lines starting with '#' are skipped.
bool user_allowed(const std::string& file, const std::string& user, const std::string& password) {
  // The file is read anew at each login, so an edit counts from the next login on. A file that
  // cannot be read refuses everyone.
  std::ifstream in(file);
  if (!in) {
    log_line("cannot read users file " + file);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string u, p, extra;
    if (!(words >> u) || u[0] == '#') continue;
    words >> p;
    if (words >> extra) continue;  // not a "user password" line
    // The first well-formed line for the user decides; a later line with the same name is not
    // looked at.
    if (u == user) return p == password;
  }
  return false;
}

// Applies and removes the control file. Lines:
//   deadlock N [TEXT]             the next N requests holding TEXT fail at execution
//   deadlock-fetch N ROWS [TEXT]  ... fail when row ROWS + 1 of a result is fetched
void read_control(Peer& peer) {
  const std::string& file = peer.settings.control_file;
  if (file.empty()) return;
  std::ifstream in(file);
  if (!in) return;
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  in.close();
  // Removed before the lines are applied, so that each control file takes effect once and not
  // again at the next request.
  std::remove(file.c_str());
  for (const auto& l : lines) {
    std::istringstream words(l);
    std::string verb, match;
    long n = -1, rows = 0;
    if (!(words >> verb)) continue;
    bool fetch = verb == "deadlock-fetch";
    // For "deadlock-fetch 2 5 from t", n is 2, rows is 5 and match becomes "from t". For "deadlock
    // 2 from t" the rows part is skipped and rows stays 0. A count outside 0 to 1000 or a negative
    // row number sends the line to the log instead.
    if ((verb == "deadlock" || fetch) && (words >> n) && n >= 0 && n <= 1000 &&
        (!fetch || ((words >> rows) && rows >= 0))) {
      // The rest of the line is the text, inner spaces included. With nothing left, match stays
      // empty, which take_deadlock takes as fitting any request.
      std::getline(words >> std::ws, match);
      arm_deadlock(peer, fetch, static_cast<int>(n), match, rows);
    } else {
      log_line("control line not understood: " + l);
    }
  }
}

// Whether this request gets the deadlock the peer injects itself.
bool take_deadlock(PeerSettings& s, const std::string& text) {
  if (s.deadlock_count <= 0) return false;
  // The text is compared with letter case. A request that does not hold it leaves the count alone:
  // with count 2 and "from t", two requests holding "from t" fail, however many others come
  // between them.
  if (!s.deadlock_match.empty() && text.find(s.deadlock_match) == std::string::npos) return false;
  --s.deadlock_count;
  return true;
}

// ---- Statements the peer answers itself at the start of a batch: the
// session settings that FreeTDS sends after login and for dbsetopt, the
// process id query, and "use".

std::size_t skip_space(const std::string& t, std::size_t at) {
  while (at < t.size() && (std::isspace(static_cast<unsigned char>(t[at])) || t[at] == ';')) ++at;
  return at;
}

// Keeps a word from matching the start of a longer one: "use" is not found in "used" or "use_x".
// The end of the text also ends a word.
bool word_end(const std::string& t, std::size_t at) {
  return at >= t.size() || !(std::isalnum(static_cast<unsigned char>(t[at])) || t[at] == '_' ||
                              t[at] == '@' || t[at] == '$' || t[at] == '#');
}

// Matches `word` (lower case) at `at`, any letter case, as a whole word.
bool match_word(const std::string& t, std::size_t& at, const char* word) {
  std::size_t n = std::strlen(word);
  // The unsigned difference needs at <= t.size(). The callers keep to that, since skip_space and
  // the matchers stop at the end of the text.
  if (t.size() - at < n) return false;
  for (std::size_t k = 0; k < n; ++k) {
    if (std::tolower(static_cast<unsigned char>(t[at + k])) != word[k]) return false;
  }
  if (!word_end(t, at + n)) return false;
  at += n;
  return true;
}

bool match_number(const std::string& t, std::size_t& at, std::uint32_t& value) {
  std::size_t k = at;
  std::uint64_t v = 0;
  // The bound on v ends the loop long before 64 bits overflow: v is at most 4294967295 when
  // another digit is added. A number cut off this way is above 0x7FFFFFFF and is refused below.
  while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k])) && v <= 0xFFFFFFFFu) {
    v = v * 10 + static_cast<unsigned>(t[k] - '0');
    ++k;
  }
  // On refusal neither value nor at has changed, so the caller can try another match from the same
  // place.
  if (k == at || v > 0x7FFFFFFFu || !word_end(t, k)) return false;
  value = static_cast<std::uint32_t>(v);
  at = k;
  return true;
}

// "set textsize N" at `at`.
bool match_textsize(const std::string& t, std::size_t& at, std::uint32_t& n) {
  // Works on a copy of the position: "set rowcount 5" matches "set" and then fails, and at must
  // still point to "set" so that the engine gets the whole statement.
  std::size_t k = at;
  if (!match_word(t, k, "set")) return false;
  k = skip_space(t, k);
  if (!match_word(t, k, "textsize")) return false;
  k = skip_space(t, k);
  if (!match_number(t, k, n)) return false;
  at = k;
  return true;
}

// "select @@spid" at `at`.
bool match_spid(const std::string& t, std::size_t& at) {
  std::size_t k = at;
  if (!match_word(t, k, "select")) return false;
  k = skip_space(t, k);
  if (!match_word(t, k, "@@spid")) return false;
  at = k;
  return true;
}

// The whole rest is "use NAME".
bool match_use(const std::string& t, std::size_t at, std::string& name) {
  if (!match_word(t, at, "use")) return false;
  at = skip_space(t, at);
  std::size_t start = at;
  while (at < t.size() && !std::isspace(static_cast<unsigned char>(t[at])) && t[at] != ';') ++at;
  name = t.substr(start, at - start);
  // "use db1;" matches with the name db1. "use db1 select 1" does not, and that batch goes to the
  // engine whole.
  return !name.empty() && skip_space(t, at) == t.size();
}

void answer_spid(Reply& reply, int spid) {
  PeerResult r;
  PeerColumn c;
  c.type = kSybInt2;  // the server's @@spid is a smallint
  r.columns.push_back(c);
  PeerValue v;
  v.null = false;
  v.i = spid;
  r.rows.push_back({v});
  reply_result(reply, r);
  reply_done(reply, kTokenDone, kDoneCount, 1);
}

void serve_language(Peer& peer, PeerClient& client, const std::string& text, Reply& reply) {
  // Takes known statements off the front one by one, each with its own done token. From "set
  // textsize 1000 select @@spid select x" the first two are answered here and the engine gets
  // "select x". The first statement that is not known ends this, so a later "select @@spid" is
  // left to the engine.
  std::size_t at = skip_space(text, 0);
  bool answered = false;
  for (;;) {
    std::uint32_t n = 0;
    if (match_textsize(text, at, n)) {
      client.textsize = n == 0 ? kDefaultTextsize : n;
      // The reply carries the size to the engine, so the rest of this batch already runs with it;
      // client.textsize keeps it for later requests.
      reply.textsize = client.textsize;
      reply_done(reply, kTokenDone, kDoneFinal, 0);
    } else if (match_spid(text, at)) {
      answer_spid(reply, client.spid);
    } else {
      break;
    }
    answered = true;
    at = skip_space(text, at);
  }
  if (at >= text.size()) {
    // A batch of only blanks and semicolons still needs a done token, because the client waits for
    // a reply. Statements answered above have written theirs.
    if (!answered) reply_done(reply, kTokenDone, kDoneFinal, 0);
    return;
  }
  std::string rest = text.substr(at);
  std::string name;
  if (match_use(rest, 0, name)) {
    if (peer.engine->use(client.conn, name, reply)) {
      // The change notice holds the new and the old name, so client.database may only be updated
      // after it.
      reply_envchange(reply, kEnvDatabase, name, client.database);
      client.database = name;
      reply_done(reply, kTokenDone, kDoneFinal, 0);
    } else {
      reply_done(reply, kTokenDone, kDoneError, 0);
    }
    return;
  }
  // Comes after the statements answered above, so that a client's session settings neither meet an
  // injected deadlock nor use one up.
  read_control(peer);
  if (take_deadlock(peer.settings, rest)) {
    reply_message(reply, deadlock_message(client.spid, client.server_name));
    reply_done(reply, kTokenDone, kDoneError, 0);
    return;
  }
  peer.engine->language(client.conn, rest, reply);
}

void serve_rpc(Peer& peer, PeerClient& client, const Request& req, Reply& reply) {
  read_control(peer);
  // For a procedure call the match text is looked for in the procedure name, not in the
  // parameters.
  if (take_deadlock(peer.settings, req.text)) {
    reply_message(reply, deadlock_message(client.spid, client.server_name));
    reply_done(reply, kTokenDoneProc, kDoneError, 0);
    return;
  }
  peer.engine->rpc(client.conn, req, reply);
}

bool send_reply(const Peer& peer, const PeerClient& client, const Reply& reply) {
  if (write_message(client.fd, kPacketReply, reply.bytes, client.packet_size,
                    peer.settings.io_timeout_ms)) {
    return true;
  }
  log_line("client " + std::to_string(client.spid) + " does not take its reply");
  return false;
}

// Serves the login message; false when the client is to be closed.
bool serve_login(Peer& peer, PeerClient& client, const TdsMessage& msg) {
  if (msg.type != kPacketLogin) {
    log_line("client " + std::to_string(client.spid) + " did not start with a login");
    return false;
  }
  LoginRecord rec;
  std::string why;
  if (!decode_login(msg.body, rec, why)) {
    log_line("login refused: " + why);
    return false;
  }
  Reply reply;
  bool ok = true;
  client.server_name = server_name_of(rec, peer.port);
  // The engine opens with the same name that the refusals below show, port included.
  rec.server = client.server_name;
  if (rec.wants_encryption) {
    log_line("login of " + rec.user + " refused: password encryption is not served");
    ok = false;
  } else if (!peer.settings.users_file.empty() &&
             !user_allowed(peer.settings.users_file, rec.user, rec.password)) {
    log_line("login of " + rec.user + " refused: user or password not in the users file");
    ok = false;
  }
  if (!ok) {
    reply_message(reply, login_failed(client.server_name));
  } else {
    client.conn = peer.engine->open(peer.engine->state, rec, reply);
    if (client.conn == nullptr) {
      log_line("login of " + rec.user + " refused by the " + peer.engine->name + " engine");
      // The engine may have written its own messages while opening; the general one is added only
      // when it wrote nothing.
      if (reply.bytes.empty()) reply_message(reply, login_failed(client.server_name));
      ok = false;
    }
  }
  if (!ok) {
    // The client logs out after a refusal; the socket stays for that.
    reply_login_refused(reply);
    // serve_message takes one more message from this client, answers it if it is a logout, and
    // then closes.
    client.refused = true;
    return send_reply(peer, client, reply);
  }
  // A size out of range, such as 256, leaves the client's packet size as it was. This is settled
  // before the acceptance is written, because the acceptance states the size and is itself sent in
  // packets of it.
  if (rec.packet_size >= kMinPacket && rec.packet_size <= kMaxPacket) {
    client.packet_size = rec.packet_size;
  }
  client.database = kFirstDatabase;
  client.textsize = kDefaultTextsize;
  reply_login_accepted(reply, rec, client.packet_size, client.database);
  return send_reply(peer, client, reply);
}

// Serves one message of a client; false when the client is to be closed.
bool serve_message(Peer& peer, PeerClient& client) {
  TdsMessage msg;
  ReadStatus st = read_message(client.fd, peer.settings.io_timeout_ms, kMaxRequest, msg);
  if (st == ReadStatus::closed) return false;
  if (st != ReadStatus::ok) {
    log_line("client " + std::to_string(client.spid) +
             (st == ReadStatus::timeout ? ": request not complete in time" : ": broken request"));
    return false;
  }
  client.last_seen = Clock::now();
  Request req;
  std::string why;
  Reply reply;
  // Must come before the test for a missing connection: a refused client has none either, and
  // would otherwise get another try at logging in.
  if (client.refused) {
    if (decode_request(msg, req, why) && req.kind == RequestKind::logout) {
      reply_done(reply, kTokenDone, kDoneFinal, 0);
      send_reply(peer, client, reply);
    }
    return false;
  }
  if (client.conn == nullptr) return serve_login(peer, client, msg);

  reply.textsize = client.textsize;
  if (!decode_request(msg, req, why)) {
    log_line("client " + std::to_string(client.spid) + ": " + why);
    // The message was read whole, so the stream stands at the start of the next one and the client
    // can stay. After a broken or late message that is not known, and the client is closed above.
    reply_message(reply, peer_error("tdspeer: " + why, client.server_name));
    reply_done(reply, kTokenDone, kDoneError, 0);
    return send_reply(peer, client, reply);
  }
  switch (req.kind) {
    case RequestKind::attention:
      // Every reply has been sent whole before the next request is read, so
      // there is nothing left to cut short: only the acknowledgement.
      reply_done(reply, kTokenDone, kDoneAttn, 0);
      return send_reply(peer, client, reply);
    case RequestKind::logout:
      reply_done(reply, kTokenDone, kDoneFinal, 0);
      send_reply(peer, client, reply);
      return false;
    case RequestKind::language:
      serve_language(peer, client, req.text, reply);
      reply_finish(reply, kTokenDone);
      return send_reply(peer, client, reply);
    case RequestKind::rpc:
      serve_rpc(peer, client, req, reply);
      reply_finish(reply, kTokenDoneProc);
      return send_reply(peer, client, reply);
  }
  return false;
}

void drop_client(Peer& peer, PeerClient& client) {
  if (client.conn != nullptr) peer.engine->close(client.conn);
  client.conn = nullptr;
  if (client.fd >= 0) ::close(client.fd);
  client.fd = -1;
}

}  // namespace

PeerMessage deadlock_message(int spid, const std::string& server) {
  PeerMessage m;
  m.number = 1205;
  m.state = 1;
  m.severity = 13;
  m.text = "Your server command (family id #0, process id #" + std::to_string(spid) +
           ") encountered a deadlock situation. Please re-run your command.";
  m.server = server;
  m.line = 1;
  return m;
}

bool peer_listen(Peer& peer, std::string& why) {
  // Close-on-exec keeps the listening socket out of the command that the peer program starts.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || !set_nonblocking(fd)) {
    // The error text is taken before close, which may change errno.
    why = std::string("listen on 127.0.0.1: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  peer.listen_fd = fd;
  peer.port = ntohs(addr.sin_port);
  peer.last_seen = Clock::now();
  // Passes on the count given at start; an engine with its own injection takes it over here,
  // before the first client.
  if (peer.settings.deadlock_count > 0) {
    arm_deadlock(peer, false, peer.settings.deadlock_count, peer.settings.deadlock_match, 0);
  }
  return true;
}

bool peer_step(Peer& peer, int wait_ms) {
  std::vector<pollfd> fds;
  fds.push_back({peer.listen_fd, POLLIN, 0});
  // fds[0] is the listener and fds[k + 1] belongs to clients[k]. The pairing holds through the
  // serving loop because clients are erased and accepted only after it.
  for (const auto& c : peer.clients) fds.push_back({c.fd, POLLIN, 0});
  int rc = ::poll(fds.data(), fds.size(), wait_ms);
  if (rc < 0 && errno != EINTR) log_line(std::string("poll: ") + std::strerror(errno));
  auto now = Clock::now();
  auto idle = std::chrono::milliseconds(peer.settings.idle_timeout_ms);

  // One message per client and turn, so that a busy client does not keep the others waiting for
  // more than a request. Input still unread makes the next poll return at once.
  for (std::size_t k = 0; rc > 0 && k < peer.clients.size(); ++k) {
    PeerClient& c = peer.clients[k];
    // Any event counts, a hangup too: the read in serve_message then finds the closed connection
    // and the client is dropped.
    if (fds[k + 1].revents == 0) continue;
    peer.last_seen = now;
    if (!serve_message(peer, c)) drop_client(peer, c);
  }
  for (auto& c : peer.clients) {
    // Also ends a client that connected but never sent a login, since last_seen starts at the
    // accept.
    if (c.fd >= 0 && Clock::now() - c.last_seen > idle) {
      log_line("client " + std::to_string(c.spid) + " idle too long; closed");
      drop_client(peer, c);
    }
  }
  std::erase_if(peer.clients, [](const PeerClient& c) { return c.fd < 0; });

  if (rc > 0 && (fds[0].revents & POLLIN)) {
    // Takes all waiting connections. The listener is non-blocking, so accept4 fails instead of
    // waiting once none is left, and that ends the loop.
    for (;;) {
      int fd = ::accept4(peer.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
      // set for each one.
      if (!set_nonblocking(fd)) {
        ::close(fd);
        continue;
      }
      PeerClient c;
      c.fd = fd;
      c.spid = peer.next_spid++;
      c.last_seen = Clock::now();
      peer.clients.push_back(c);
      peer.last_seen = c.last_seen;
    }
  }
  // With an idle timeout of 30000 ms this is false once no client is left and more than 30 seconds
  // have passed since the last input or accept. The main program stops on it only when it runs
  // without a command.
  return !(peer.clients.empty() && Clock::now() - peer.last_seen > idle);
}

void peer_close(Peer& peer) {
  // The main program also calls this when no engine started; there are no clients then, so the
  // engine pointer is not used.
  for (auto& c : peer.clients) drop_client(peer, c);
  peer.clients.clear();
  if (peer.listen_fd >= 0) ::close(peer.listen_fd);
  peer.listen_fd = -1;
}

}  // namespace tdspeer
