// The peer against clients that do not keep to the protocol, byte by byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "tests/tdspeer/tds_packet.h"
#include "tests/tdspeer/tests/login_record.h"
#include "tests/tdspeer/tests/script_peer.h"

namespace tdspeer_test {
namespace {

// The bytes of a literal, without its terminator (they may hold zeros).
template <std::size_t N>
std::string B(const char (&bytes)[N]) {
  // N counts the terminator. Building from a plain pointer would stop at the first zero byte,
  // which most packet headers here contain.
  return std::string(bytes, N - 1);
}

// Raw sockets beside the fixture's own clients. Raw() records each descriptor in raw_, which owns
// it until TearDown, so a test that stops early leaks none.
class RawPeerTest : public PeerTest {
 protected:
  int Raw() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(peer_.port));
    // EXPECT, not ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    raw_.push_back(fd);
    return fd;
  }

  static void Send(int fd, const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion instead of a
    // SIGPIPE that would end the test program.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  static void SendMessage(int fd, unsigned type, const std::string& body) {
    ASSERT_TRUE(tdspeer::write_message(fd, type, body, 512, 2000));
  }

  // True when the peer closes the socket within `ms` (whatever it sent first).
  static bool ClosedWithin(int fd, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      // A receive timeout of 50 ms brings the loop back to its deadline check even when the peer
      // stays silent.
      timeval tv{0, 50000};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n == 0) return true;
      // A timeout just means nothing has come yet. Other errors, such as a reset connection, count
      // as closed.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;
    }
    return false;
  }

  static tdspeer::TdsMessage Reply(int fd) {
    tdspeer::TdsMessage m{};
    EXPECT_EQ(tdspeer::read_message(fd, 2000, 1 << 20, m), tdspeer::ReadStatus::ok);
    return m;
  }

  // A logged-in raw connection.
  int LoggedIn() {
    int fd = Raw();
    SendMessage(fd, tdspeer::kPacketLogin, tdspeer_test::login_record("qvt", "secret"));
    tdspeer::TdsMessage m = Reply(fd);
    // The fourth byte carries the outcome: 5 here, 6 for the refused login further down.
    EXPECT_NE(m.body.find(B("\xad\x11\x00\x05")), std::string::npos);
    return fd;
  }

  void TearDown() override {
    for (int fd : raw_) ::close(fd);
    PeerTest::TearDown();
  }

  std::vector<int> raw_;
};

TEST_F(RawPeerTest, ClientsThatDoNotSpeakTheProtocolAreClosed) {
  // Well below the 3000 ms each case waits, so a peer that gives up on an unfinished packet does
  // so in time.
  peer_.settings.io_timeout_ms = 300;
  Start();
  struct Case {
    const char* what;
    std::string bytes;
  };
  // 100 bytes plus the 8-byte header make 108, the 0x6c in that case's header, so the packet is
  // whole and only the record is short.
  std::string short_login = tdspeer_test::login_record("qvt", "secret").substr(0, 100);
  // Bytes 3 and 4 of a header are the packet length, high byte first and header included: "go!!"
  // gives 8 + 4 = 0x0c, while the cut packet claims 0x0200 = 512 and brings 11. Literals are split
  // before text because a hex escape would swallow letters such as "abc" as further digits.
  const Case cases[] = {
      {"language before login", B("\x01\x01\x00\x0c\x00\x00\x01\x00" "go!!")},
      {"packet length below its header", B("\x02\x01\x00\x04\x00\x00\x01\x00")},
      {"login record too short",
       B("\x02\x01\x00\x6c\x00\x00\x01\x00") + short_login},
      {"packet cut short, then silence", B("\x02\x01\x02\x00\x00\x00\x01\x00" "abc")},
      {"half a header, then silence", B("\x02\x01\x02")},
      {"types change within a message",
       B("\x02\x00\x00\x09\x00\x00\x01\x00" "a" "\x0f\x01\x00\x09\x00\x00\x02\x00" "b")},
  };
  for (const Case& c : cases) {
    int fd = Raw();
    Send(fd, c.bytes);
    EXPECT_TRUE(ClosedWithin(fd, 3000)) << c.what;
  }
  // A login that asks for an encrypted password is refused.
  int fd = Raw();
  std::string rec = tdspeer_test::login_record("qvt", "secret");
  // The same record without this change logs in, so the refusal depends on this byte alone.
  rec[514] = 1;
  SendMessage(fd, tdspeer::kPacketLogin, rec);
  tdspeer::TdsMessage m = Reply(fd);
  EXPECT_NE(m.body.find(B("\xad\x11\x00\x06")), std::string::npos);
  // The peer goes on serving.
  EXPECT_NE(Connect(), nullptr);
}

TEST_F(RawPeerTest, BadRequestsGetAnErrorAndTheSessionGoesOn) {
  Start();
  int fd = LoggedIn();
  struct Case {
    const char* what;
    unsigned type;
    std::string body;
  };
  // Lengths inside a body are low byte first. The language token claims 255 bytes and has 7 after
  // its length; the cut call claims 32 and has 4. In the last parameter case the value announces 4
  // bytes and only 1 follows.
  const Case cases[] = {
      {"unknown token", tdspeer::kPacketNormal, "\x99"},
      {"empty request", tdspeer::kPacketNormal, ""},
      {"language token longer than its message", tdspeer::kPacketNormal,
       B("\x21\xff\x00\x00\x00\x00" "select")},
      {"procedure call cut short", tdspeer::kPacketNormal, B("\xe6\x20\x00\x03" "abc")},
      {"parameter of a type not carried", tdspeer::kPacketNormal,
       B("\xe6\x06\x00\x03" "abc\x02\x00"
                   "\xec\x0c\x00\x01\x00" "\x02@p\x00\x00\x00\x00\x00\x99\x00"
                   "\xd7\x00")},
      {"parameter values missing", tdspeer::kPacketNormal,
       B("\xe6\x06\x00\x03" "abc\x02\x00"
                   "\xec\x0d\x00\x01\x00" "\x02@p\x00\x00\x00\x00\x00\x26\x04\x00"
                   "\xd7\x04\x01")},
      {"old procedure call packet", tdspeer::kPacketRpc, "abc"},
  };
  // All cases share one connection, so each reply also shows that the request before it did not
  // end the session.
  for (const Case& c : cases) {
    SendMessage(fd, c.type, c.body);
    tdspeer::TdsMessage m = Reply(fd);
    EXPECT_EQ(m.body[0], '\xe5') << c.what;  // a message first
    // The reply must close with a 9-byte token whose status, low byte first, is 2, the error flag.
    EXPECT_EQ(m.body.substr(m.body.size() - 9, 3), B("\xfd\x02\x00")) << c.what;
  }
  // The same session still runs statements, raw language packets included.
  SendMessage(fd, tdspeer::kPacketLanguage, "update three");
  tdspeer::TdsMessage m = Reply(fd);
  // The same 9-byte token without the error flag: status 0x0010 says the count is valid, and the
  // last four bytes hold 3 rows.
  EXPECT_EQ(m.body, B("\xfd\x10\x00\x00\x00\x03\x00\x00\x00"));
}

}  // namespace
}  // namespace tdspeer_test
