// TDS packets on a socket, with a deadline on every wait.
//
// A packet is an 8-byte header followed by at most (packet size - 8) bytes:
//   offset size  meaning
//   0      1     type (kPacket* below)
//   1      1     status; bit 0x01 marks the last packet of a message
//   2      2     length of the packet, header included, big-endian
//   4      2     channel, 0
//   6      1     packet number, counting from 1 within a message, modulo 256
//   7      1     window, 0
// A message is the concatenation of the bodies of consecutive packets of one
// type up to the last one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tdspeer {

inline constexpr unsigned kPacketLanguage = 0x01;   // language text (older clients)
inline constexpr unsigned kPacketLogin = 0x02;      // login record
inline constexpr unsigned kPacketRpc = 0x03;        // procedure call (older clients)
inline constexpr unsigned kPacketReply = 0x04;      // every server reply
inline constexpr unsigned kPacketAttention = 0x06;  // cancel what is running
inline constexpr unsigned kPacketNormal = 0x0F;     // TDS 5.0 token stream
inline constexpr std::size_t kPacketHeader = 8;     // bytes of the header

struct TdsMessage {
  unsigned type;     // packet type of its packets
  std::string body;  // bodies of its packets, in order
};

enum class ReadStatus { ok, closed, timeout, bad };

// Reads one whole message. `timeout_ms` bounds the whole read; `max_body`
// bounds its size (a larger message is `bad`). `closed` is an orderly end of
// the stream before the first byte of the message.
ReadStatus read_message(int fd, int timeout_ms, std::size_t max_body, TdsMessage& msg);

// Writes a message cut into packets of at most `packet_size` bytes; false
// when the peer is gone or the whole write took longer than `timeout_ms`.
bool write_message(int fd, unsigned type, std::string_view body, std::size_t packet_size,
                   int timeout_ms);

}  // namespace tdspeer
