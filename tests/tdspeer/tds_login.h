// The TDS 5.0 login record and the server's answer to it.
//
// Login record (body of the login message; names are blank- or 0-padded
// fields followed by their length in one byte):
//   offset size  field
//   0      30+1  client host name
//   31     30+1  user name
//   62     30+1  password (in the clear)
//   93     30+1  client process id
//   124    1     2-byte integer order: 3 little-endian, 2 big-endian
//   125    1     4-byte integer order: 1 little-endian, 0 big-endian
//   126    1     character set: 6 ASCII
//   127    1     float format: 10 IEEE little-endian, 4 IEEE big-endian
//   128    1     date order: 9 little-endian, 8 big-endian
//   129    7     use-database, dump/load, interface, dialog type, buffer size
//   140    30+1  application name
//   171    30+1  server name
//   202    255   remote passwords
//   457    1     length of the remote passwords
//   458    4     protocol version: 5 0 0 0
//   462    10+1  client library name
//   473    4     client library version
//   477    3     no-short, 4-byte float and 4-byte date formats
//   480    30+1  language
//   511    14    set-language flag, security flags (514 bit 0x01: the
//                client wants its password encrypted), high-availability id
//   525    30+1  character set name
//   556    1     set-character-set flag
//   557    6+1   packet size, ASCII digits
//   564    4     spare
//   568          CAPABILITY token: 0xE2, 2-byte length, then for the request
//                and the response kind (1 and 2): kind (1), length (1), bits
// The answer is ENVCHANGE (database, packet size), LOGINACK and CAPABILITY,
// then DONE; a refused login gets the message 4002, a LOGINACK that says so
// and a DONE with the error bit.
//   LOGINACK 0xAD: 2-byte length; status (1: 5 accepted, 6 refused);
//                  protocol version (4); server program name (1-byte
//                  length); program version (4)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tests/tdspeer/tds_reply.h"

namespace tdspeer {

struct LoginRecord {
  std::string host;           // client host name
  std::string user;           // user name
  std::string password;       // password; never printed or logged
  std::string app;            // application name
  std::string server;         // server name the client asked for
  std::string library;        // client library name, e.g. "DB-Library"
  std::string language;       // language name; may be empty
  std::size_t packet_size;    // packet size asked for; 0 when none
  bool wants_encryption;      // password encryption asked for
  std::string capabilities;   // content of the CAPABILITY token; may be empty
};

// Decodes a login message; false with the reason in `why` when it is not a
// TDS 5.0 login of a little-endian client.
bool decode_login(std::string_view body, LoginRecord& rec, std::string& why);

// The answer to an accepted login.
void reply_login_accepted(Reply& reply, const LoginRecord& rec, std::size_t packet_size,
                          const std::string& database);
// The end of the answer to a refused login, after the messages that say why.
void reply_login_refused(Reply& reply);

}  // namespace tdspeer
