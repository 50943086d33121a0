// The token stream of one server reply.
//
// Tokens written here (lengths little-endian, as the client declared):
//   EED        0xE5  2-byte length; message number (4); state (1); severity
//                    (1); SQL state (1-byte length, text); status (1, 0);
//                    transaction state (2, 0); text (2-byte length, text);
//                    server name (1-byte length); procedure name (1-byte
//                    length); line number (2)
//   ENVCHANGE  0xE3  2-byte length; kind (1); new value, old value (1-byte
//                    length each)
//   ROWFMT     0xEE  2-byte length; column count (2); a type record per column
//   ROW        0xD1  a value per column (tds_types.h)
//   PARAMFMT   0xEC  as ROWFMT, for return parameters
//   PARAMS     0xD7  as ROW
//   RETURNSTATUS 0x79  4-byte status
//   DONE 0xFD, DONEPROC 0xFE, DONEINPROC 0xFF: status (2); transaction state
//                    (2, 0); row count (4)
// Every DONE-family token of a reply but the last carries kDoneMore; the
// writer sets that bit on the previous one when another follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/tdspeer/tds_types.h"

namespace tdspeer {

inline constexpr unsigned kTokenDone = 0xFD;
inline constexpr unsigned kTokenDoneProc = 0xFE;
inline constexpr unsigned kTokenDoneInProc = 0xFF;

inline constexpr unsigned kDoneFinal = 0x0000;
inline constexpr unsigned kDoneMore = 0x0001;   // more results follow
inline constexpr unsigned kDoneError = 0x0002;  // the statement failed
inline constexpr unsigned kDoneCount = 0x0010;  // the row count is valid
inline constexpr unsigned kDoneAttn = 0x0020;   // answers an attention

inline constexpr unsigned kEnvDatabase = 1;
inline constexpr unsigned kEnvPacketSize = 4;

// A server message.
struct PeerMessage {
  std::int32_t number = 0;  // message number (1205 deadlock, 2601 duplicate key)
  int state = 1;            // message state
  int severity = 0;         // 10 or less informational, above an error
  std::string text;         // message text
  std::string server;       // server name; may be empty
  std::string proc;         // procedure name; may be empty
  int line = 0;             // line of the batch or procedure; 0 when none
};

// A result set: its columns and rows.
struct PeerResult {
  std::vector<PeerColumn> columns;             // in result order
  std::vector<std::vector<PeerValue>> rows;    // one value per column each
};

// A reply under construction.
struct Reply {
  std::string bytes;                          // tokens so far
  std::size_t last_done = std::string::npos;  // offset of the last DONE-family token
  std::uint32_t textsize = 0;                 // TEXT and IMAGE values cut at this many bytes
  bool error = false;                         // an error message was written
};

void reply_message(Reply& reply, const PeerMessage& msg);
void reply_envchange(Reply& reply, unsigned kind, const std::string& now, const std::string& before);
// ROWFMT and the rows; false (nothing written) when a column's type cannot be
// carried.
bool reply_result(Reply& reply, const PeerResult& result);
void reply_done(Reply& reply, unsigned token, unsigned status, std::uint32_t count);
void reply_return_status(Reply& reply, std::int32_t status);
// PARAMFMT and PARAMS for the return parameters of a procedure call.
bool reply_return_params(Reply& reply, const std::vector<PeerColumn>& params,
                         const std::vector<PeerValue>& values);
// Makes sure the reply ends with a DONE-family token (`token` when one is added).
void reply_finish(Reply& reply, unsigned token);

}  // namespace tdspeer
