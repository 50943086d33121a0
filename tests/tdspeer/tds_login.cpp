/*
 * Turns the body of a login message into a LoginRecord and appends the tokens that accept or
 * refuse the login. Decoding checks the minimum size, then the field lengths, the byte orders and
 * the protocol version, and stops at the first failure with its reason. Both answers build the
 * LOGINACK content in a string of its own, because its length goes out ahead of it, and end with
 * reply_done, which keeps the chain of DONE tokens in the reply consistent.
 */
#include "tests/tdspeer/tds_login.h"

#include <cstdint>

namespace tdspeer {

namespace {

constexpr unsigned kTokenLoginAck = 0xAD;
constexpr unsigned kTokenCapability = 0xE2;
constexpr unsigned kAckAccepted = 5;
constexpr unsigned kAckRefused = 6;
constexpr std::size_t kFixedPart = 568;  // bytes before the CAPABILITY token
constexpr const char* kProgramName = "tdspeer";

// Goes into LOGINACK twice, as the protocol version and again as the program version.
const unsigned char kVersion[4] = {5, 0, 0, 0};

// A name field of `width` bytes at `at` followed by its length.
bool name_field(std::string_view body, std::size_t at, std::size_t width, std::string& out) {
  // The length byte sits right after the field, hence the + 1: the host field at 0 with width 30
  // has its length at 30, and the next field starts at 31.
  if (at + width + 1 > body.size()) return false;
  std::size_t n = static_cast<unsigned char>(body[at + width]);
  if (n > width) return false;
  out.assign(body.substr(at, n));
  return true;
}

unsigned byte_at(std::string_view body, std::size_t at) {
  return static_cast<unsigned char>(body[at]);
}

void put_version(std::string& out) {
  for (unsigned char b : kVersion) put_u8(out, b);
}

}  // namespace

bool decode_login(std::string_view body, LoginRecord& rec, std::string& why) {
  // byte_at does no bounds check; this test is what makes the fixed offsets below valid.
  if (body.size() < kFixedPart) {
    why = "login record too short";
    return false;
  }
  std::string pid, packet;
  // On a false return rec may already hold some of the fields, so callers should use it only after
  // success.
  if (!name_field(body, 0, 30, rec.host) || !name_field(body, 31, 30, rec.user) ||
      !name_field(body, 62, 30, rec.password) || !name_field(body, 93, 30, pid) ||
      !name_field(body, 140, 30, rec.app) || !name_field(body, 171, 30, rec.server) ||
      !name_field(body, 462, 10, rec.library) || !name_field(body, 480, 30, rec.language) ||
      !name_field(body, 557, 6, packet)) {
    why = "login record field length out of range";
    return false;
  }
  if (byte_at(body, 124) != 3 || byte_at(body, 125) != 1 || byte_at(body, 127) != 10 ||
      byte_at(body, 128) != 9) {
    why = "client is not little-endian with IEEE floats";
    return false;
  }
  if (byte_at(body, 458) != 5 || byte_at(body, 459) != 0) {
    why = "client does not speak TDS 5.0";
    return false;
  }
  rec.wants_encryption = (byte_at(body, 514) & 0x01) != 0;
  rec.packet_size = 0;
  // The field holds at most 6 digits, so the sum stays below 1000000. "512" goes 5, 51, 512; an
  // empty field leaves 0.
  for (char c : packet) {
    if (c < '0' || c > '9') {
      why = "packet size is not a number";
      return false;
    }
    rec.packet_size = rec.packet_size * 10 + static_cast<std::size_t>(c - '0');
  }
  rec.capabilities.clear();
  Reader r = make_reader(body.substr(kFixedPart));
  unsigned token = 0, length = 0;
  // The capability token is optional: a body of exactly 568 bytes is accepted with empty
  // capabilities.
  if (remaining(r) > 0) {
    if (!get_u8(r, token) || token != kTokenCapability || !get_le16(r, length) ||
        !get_bytes(r, length, rec.capabilities)) {
      why = "bad capability token";
      return false;
    }
  }
  return true;
}

void reply_login_accepted(Reply& reply, const LoginRecord& rec, std::size_t packet_size,
                          const std::string& database) {
  reply_envchange(reply, kEnvDatabase, database, "");
  std::string size = std::to_string(packet_size);
  // The same size is given as new and as previous value.
  reply_envchange(reply, kEnvPacketSize, size, size);
  std::string ack;
  put_u8(ack, kAckAccepted);
  put_version(ack);
  put_b_string(ack, kProgramName);
  put_version(ack);
  put_u8(reply.bytes, kTokenLoginAck);
  put_le16(reply.bytes, static_cast<unsigned>(ack.size()));
  put_bytes(reply.bytes, ack);
  // We answer with the client's own capability bits: everything the peer
  // sends is plain TDS 5.0 that every capability set admits.
  if (!rec.capabilities.empty()) {
    put_u8(reply.bytes, kTokenCapability);
    put_le16(reply.bytes, static_cast<unsigned>(rec.capabilities.size()));
    put_bytes(reply.bytes, rec.capabilities);
  }
  reply_done(reply, kTokenDone, kDoneFinal, 0);
}

// Appends no message of its own, so the caller must add the explanation before this call, ahead of
// the LOGINACK and the closing DONE.
void reply_login_refused(Reply& reply) {
  std::string ack;
  put_u8(ack, kAckRefused);
  put_version(ack);
  put_b_string(ack, kProgramName);
  put_version(ack);
  put_u8(reply.bytes, kTokenLoginAck);
  put_le16(reply.bytes, static_cast<unsigned>(ack.size()));
  put_bytes(reply.bytes, ack);
  reply_done(reply, kTokenDone, kDoneError, 0);
}

}  // namespace tdspeer
