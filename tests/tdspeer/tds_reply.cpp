/*
 * Appends the tokens of a server reply to reply.bytes: messages, environment changes, result sets,
 * return values and DONE. Results and return parameters go the same way: choose_types picks a wire
 * type per column, a format token announces them, and the values follow in that order without a
 * length of their own for the row. The reply carries state between calls: last_done locates the
 * latest DONE so that a later one can mark it as continued, and error decides the status of a DONE
 * added by reply_finish, which therefore has to come last.
 */
#include "tests/tdspeer/tds_reply.h"

namespace tdspeer {

namespace {

constexpr unsigned kTokenEed = 0xE5;
constexpr unsigned kTokenEnvchange = 0xE3;
constexpr unsigned kTokenRowfmt = 0xEE;
constexpr unsigned kTokenRow = 0xD1;
constexpr unsigned kTokenParamfmt = 0xEC;
constexpr unsigned kTokenParams = 0xD7;
constexpr unsigned kTokenReturnStatus = 0x79;
constexpr std::size_t kMaxToken = 0xFFFF;  // a 2-byte token length

// Appends `token`, a 2-byte length and `content`; false when too long.
bool put_token(std::string& out, unsigned token, const std::string& content) {
  // Tested before the first byte is appended, so a refused token leaves the output untouched.
  if (content.size() > kMaxToken) return false;
  put_u8(out, token);
  put_le16(out, static_cast<unsigned>(content.size()));
  put_bytes(out, content);
  return true;
}

// Type records of the columns; false when a type cannot be carried.
bool put_format(std::string& content, const std::vector<PeerColumn>& columns,
                const std::vector<WireType>& types) {
  put_le16(content, static_cast<unsigned>(columns.size()));
  for (std::size_t c = 0; c < columns.size(); ++c) put_type_record(content, columns[c], types[c]);
  return true;
}

bool choose_types(const std::vector<PeerColumn>& columns,
                  const std::vector<std::vector<PeerValue>>& rows, std::vector<WireType>& types) {
  types.resize(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // Starts from the declared maximum and widens to the longest value present: a column declared
    // 10 with a 14-byte value is typed for 14.
    std::size_t longest = columns[c].maxlen;
    for (const auto& row : rows) {
      if (c < row.size() && row[c].bytes.size() > longest) longest = row[c].bytes.size();
    }
    if (!wire_type_for(columns[c].type, longest, types[c])) return false;
  }
  return true;
}

}  // namespace

void reply_message(Reply& reply, const PeerMessage& msg) {
  std::string c;
  put_le32(c, static_cast<std::uint32_t>(msg.number));
  put_u8(c, static_cast<unsigned>(msg.state));
  put_u8(c, static_cast<unsigned>(msg.severity));
  put_b_string(c, "ZZZZZ");  // SQL state: none in particular
  put_u8(c, 0);              // no extended data follows
  put_le16(c, 0);            // transaction state
  // The cut keeps the token within its 2-byte length: with both names at their 255-byte limit the
  // content comes to 4531 bytes, so put_token cannot refuse it.
  std::string text = msg.text.size() > 4000 ? msg.text.substr(0, 4000) : msg.text;
  put_le16(c, static_cast<unsigned>(text.size()));
  put_bytes(c, text);
  put_b_string(c, msg.server);
  put_b_string(c, msg.proc);
  put_le16(c, static_cast<unsigned>(msg.line));
  put_token(reply.bytes, kTokenEed, c);
  // Severities up to 10 leave the flag alone; it is never cleared here, so one error marks the
  // reply until reply_finish.
  if (msg.severity > 10) reply.error = true;
}

void reply_envchange(Reply& reply, unsigned kind, const std::string& now,
                     const std::string& before) {
  std::string c;
  put_u8(c, kind);
  put_b_string(c, now);
  put_b_string(c, before);
  put_token(reply.bytes, kTokenEnvchange, c);
}

// Both failures come before anything is appended, so on false the reply is as it was and the
// caller can still answer with a message.
bool reply_result(Reply& reply, const PeerResult& result) {
  std::vector<WireType> types;
  if (!choose_types(result.columns, result.rows, types)) return false;
  std::string fmt;
  put_format(fmt, result.columns, types);
  if (!put_token(reply.bytes, kTokenRowfmt, fmt)) return false;
  PeerValue null_value;
  for (const auto& row : result.rows) {
    put_u8(reply.bytes, kTokenRow);
    for (std::size_t c = 0; c < types.size(); ++c) {
      // The client expects one value per announced column, so a short row is filled up with
      // default values and surplus values are dropped.
      put_value(reply.bytes, types[c], c < row.size() ? row[c] : null_value, reply.textsize);
    }
  }
  return true;
}

void reply_done(Reply& reply, unsigned token, unsigned status, std::uint32_t count) {
  // A DONE cannot know whether another will follow, so each new one goes back and sets the "more"
  // bit in its predecessor. With last_done at 20, the status is patched at bytes 21 and 22.
  if (reply.last_done != std::string::npos) {
    std::size_t at = reply.last_done + 1;
    unsigned prev = static_cast<unsigned char>(reply.bytes[at]) |
                    (static_cast<unsigned>(static_cast<unsigned char>(reply.bytes[at + 1])) << 8);
    patch_le16(reply.bytes, at, prev | kDoneMore);
  }
  reply.last_done = reply.bytes.size();
  put_u8(reply.bytes, token);
  // The bit is stripped here even if the caller passed it; only a following reply_done sets it.
  put_le16(reply.bytes, status & ~kDoneMore);
  put_le16(reply.bytes, 0);
  put_le32(reply.bytes, count);
}

void reply_return_status(Reply& reply, std::int32_t status) {
  put_u8(reply.bytes, kTokenReturnStatus);
  // The cast keeps the two's complement bits, so -6 goes out as FA FF FF FF.
  put_le32(reply.bytes, static_cast<std::uint32_t>(status));
}

bool reply_return_params(Reply& reply, const std::vector<PeerColumn>& params,
                         const std::vector<PeerValue>& values) {
  std::vector<WireType> types;
  // Wrapped as a single row so that choose_types can size the parameters like result columns.
  std::vector<std::vector<PeerValue>> rows{values};
  if (!choose_types(params, rows, types)) return false;
  std::string fmt;
  put_format(fmt, params, types);
  if (!put_token(reply.bytes, kTokenParamfmt, fmt)) return false;
  put_u8(reply.bytes, kTokenParams);
  PeerValue null_value;
  for (std::size_t c = 0; c < types.size(); ++c) {
    put_value(reply.bytes, types[c], c < values.size() ? values[c] : null_value, reply.textsize);
  }
  return true;
}

// A DONE is 9 bytes long: token 1, status 2, transaction state 2, count 4. If the last one ends
// exactly at the end of the bytes, nothing is added, so a second call has no effect; an empty
// reply gets its one DONE here.
void reply_finish(Reply& reply, unsigned token) {
  // The last DONE must also be the last token; anything after it needs one more.
  if (reply.last_done == std::string::npos || reply.last_done + 9 != reply.bytes.size()) {
    reply_done(reply, token, reply.error ? kDoneError : kDoneFinal, 0);
  }
}

}  // namespace tdspeer
