/*
 * Reads and writes whole TDS messages over a socket, joining packet bodies on the way in and
 * cutting them on the way out. Each call fixes one deadline at its start and passes it to every
 * wait, so a peer that trickles bytes cannot stretch the total time. wait_for polls before each
 * recv or send, and both directions loop because one call may move only part of the data.
 */
#include "tests/tdspeer/tds_packet.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace tdspeer {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever".
int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, ms_left(deadline));
    // A hangup or socket error also makes poll return a positive count; the recv or send that
    // follows then reports it.
    if (rc > 0) return true;
    if (rc == 0) return false;
    // After a signal the loop polls again with the time left recomputed, not with the full
    // timeout.
    if (errno != EINTR) return false;
  }
}

// Reads exactly n bytes; `closed` only when the stream ends before any byte.
ReadStatus read_exact(int fd, char* buf, std::size_t n, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < n) {
    if (!wait_for(fd, POLLIN, deadline)) return ReadStatus::timeout;
    ssize_t rc = ::recv(fd, buf + got, n - got, 0);
    if (rc == 0) return got == 0 ? ReadStatus::closed : ReadStatus::bad;
    if (rc < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return ReadStatus::bad;
    }
    got += static_cast<std::size_t>(rc);
  }
  return ReadStatus::ok;
}

}  // namespace

ReadStatus read_message(int fd, int timeout_ms, std::size_t max_body, TdsMessage& msg) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  msg.body.clear();
  bool first = true;
  for (;;) {
    unsigned char h[kPacketHeader];
    ReadStatus st = read_exact(fd, reinterpret_cast<char*>(h), sizeof h, deadline);
    // An end of stream between two packets cuts a message short, so only one before the first
    // header counts as closed.
    if (st == ReadStatus::closed && !first) return ReadStatus::bad;
    if (st != ReadStatus::ok) return st;
    unsigned type = h[0];
    // Header bytes 02 00 give 512, which leaves 504 bytes of body.
    unsigned length = (static_cast<unsigned>(h[2]) << 8) | h[3];
    if (length < kPacketHeader) return ReadStatus::bad;
    if (first) {
      msg.type = type;
    } else if (type != msg.type) {
      return ReadStatus::bad;
    }
    std::size_t n = length - kPacketHeader;
    // Checked before the resize, so a length sent by the client cannot grow the body past
    // max_body.
    if (msg.body.size() + n > max_body) return ReadStatus::bad;
    std::size_t at = msg.body.size();
    msg.body.resize(at + n);
    if (n > 0) {
      st = read_exact(fd, msg.body.data() + at, n, deadline);
      if (st == ReadStatus::closed) return ReadStatus::bad;
      if (st != ReadStatus::ok) return st;
    }
    if (h[1] & 0x01) return ReadStatus::ok;
    first = false;
  }
}

bool write_message(int fd, unsigned type, std::string_view body, std::size_t packet_size,
                   int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // packet_size must be greater than 8, or no room is left for body bytes and the loop below could
  // not advance.
  std::size_t chunk = packet_size - kPacketHeader;
  std::size_t at = 0;
  unsigned number = 1;
  std::string packet;
  // The test comes at the end so that an empty body still sends one packet, a bare header marked
  // last. With 1000 bytes and a packet size of 512, the packets carry 504 and 496 bytes, and the
  // second is marked last.
  do {
    std::size_t n = body.size() - at < chunk ? body.size() - at : chunk;
    bool last = at + n == body.size();
    std::size_t length = n + kPacketHeader;
    packet.clear();
    packet.push_back(static_cast<char>(type));
    packet.push_back(static_cast<char>(last ? 0x01 : 0x00));
    packet.push_back(static_cast<char>((length >> 8) & 0xFF));
    packet.push_back(static_cast<char>(length & 0xFF));
    packet.push_back(0);
    packet.push_back(0);
    packet.push_back(static_cast<char>(number & 0xFF));
    packet.push_back(0);
    packet.append(body.substr(at, n));
    std::size_t sent = 0;
    while (sent < packet.size()) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
      // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
      // SIGPIPE that would end the process.
      ssize_t rc = ::send(fd, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
      if (rc < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return false;
      }
      sent += static_cast<std::size_t>(rc);
    }
    at += n;
    ++number;
  } while (at < body.size());
  return true;
}

}  // namespace tdspeer
