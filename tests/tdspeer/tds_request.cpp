/*
 * Turns one client message, already taken off the wire, into a Request the peer can act on. The
 * message type is looked at first; a body of the normal type is then read by its leading token,
 * and a procedure call goes on to its parameter format and values. Every refusal returns false
 * with a reason, and may leave the request partly filled.
 */
#include "tests/tdspeer/tds_request.h"

namespace tdspeer {

namespace {

constexpr unsigned kTokenLanguage = 0x21;
constexpr unsigned kTokenLogout = 0x71;
constexpr unsigned kTokenDbrpc = 0xE6;
constexpr unsigned kTokenParamfmt = 0xEC;
constexpr unsigned kTokenParams = 0xD7;

bool decode_params(Reader& r, Request& req, std::string& why) {
  unsigned token = 0, length = 0, count = 0;
  std::string fmt;
  if (!get_u8(r, token) || token != kTokenParamfmt || !get_le16(r, length) ||
      !get_bytes(r, length, fmt)) {
    why = "procedure call without a parameter format";
    return false;
  }
  Reader f = make_reader(fmt);
  if (!get_le16(f, count)) {
    why = "bad parameter format";
    return false;
  }
  // The values carry no type of their own, so the wire types are kept here. The server type in the
  // request would not do, as it no longer tells VARCHAR from LONGCHAR.
  std::vector<WireType> types(count);
  req.params.resize(count);
  for (unsigned k = 0; k < count; ++k) {
    if (!get_type_record(f, req.params[k], types[k])) {
      why = "parameter of a type the peer does not carry";
      return false;
    }
  }
  if (!get_u8(r, token) || token != kTokenParams) {
    why = "procedure call without parameter values";
    return false;
  }
  req.values.resize(count);
  for (unsigned k = 0; k < count; ++k) {
    if (!get_value(r, types[k], req.values[k])) {
      why = "bad parameter value";
      return false;
    }
  }
  return true;
}

}  // namespace

bool decode_request(const TdsMessage& msg, Request& req, std::string& why) {
  // Clears whatever an earlier call left, so a reused request holds no old parameters.
  req = Request{};
  if (msg.type == kPacketAttention) {
    req.kind = RequestKind::attention;
    return true;
  }
  if (msg.type == kPacketLanguage) {
    req.kind = RequestKind::language;
    req.text = msg.body;
    return true;
  }
  if (msg.type != kPacketNormal) {
    why = "packet type " + std::to_string(msg.type) + " not served";
    return false;
  }
  Reader r = make_reader(msg.body);
  unsigned token = 0;
  if (!get_u8(r, token)) {
    why = "empty request";
    return false;
  }
  if (token == kTokenLanguage) {
    std::uint32_t length = 0;
    unsigned status = 0;
    // The length counts the status byte: 9 means 8 bytes of text. Refusing 0 first keeps length -
    // 1 from wrapping around.
    if (!get_le32(r, length) || length < 1 || !get_u8(r, status) ||
        !get_bytes(r, length - 1, req.text)) {
      why = "bad language token";
      return false;
    }
    if (status & 0x01) {
      why = "language text with parameters not served";
      return false;
    }
    req.kind = RequestKind::language;
    return true;
  }
  if (token == kTokenLogout) {
    req.kind = RequestKind::logout;
    return true;
  }
  if (token == kTokenDbrpc) {
    unsigned length = 0, options = 0;
    std::string head;
    if (!get_le16(r, length) || !get_bytes(r, length, head)) {
      why = "bad procedure call token";
      return false;
    }
    Reader h = make_reader(head);
    if (!get_b_string(h, req.text) || !get_le16(h, options)) {
      why = "bad procedure call token";
      return false;
    }
    req.kind = RequestKind::rpc;
    // Parameters have no count in the head; bytes left after it are what show that they follow.
    if (remaining(r) == 0) return true;
    return decode_params(r, req, why);
  }
  why = "token " + std::to_string(token) + " not served";
  return false;
}

}  // namespace tdspeer
