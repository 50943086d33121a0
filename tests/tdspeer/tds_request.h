// Requests of a logged-in client.
//
//   language text   message of type 0x01: the text itself; or of type 0x0F
//                   holding LANGUAGE 0x21: 4-byte length (status included),
//                   status (1), text
//   procedure call  message of type 0x0F holding DBRPC 0xE6: 2-byte length;
//                   name (1-byte length); options (2); then, when the call
//                   has parameters, PARAMFMT 0xEC (as the server's, 2-byte
//                   length) and PARAMS 0xD7 (a value per parameter)
//   logout          message of type 0x0F holding LOGOUT 0x71 and one byte
//   attention       message of type 0x06, empty
#pragma once

#include <string>
#include <vector>

#include "tests/tdspeer/tds_packet.h"
#include "tests/tdspeer/tds_types.h"

namespace tdspeer {

enum class RequestKind { language, rpc, logout, attention };

struct Request {
  RequestKind kind = RequestKind::language;
  std::string text;                 // language text, or the procedure name
  std::vector<PeerColumn> params;   // procedure parameters, names with their at sign
  std::vector<PeerValue> values;    // their values, one per parameter
};

// False with the reason in `why` for anything else.
bool decode_request(const TdsMessage& msg, Request& req, std::string& why);

}  // namespace tdspeer
