#pragma once
// TDS packets: an 8-byte header, messages made of packets up to the one
// marked end-of-message, and replies split at the negotiated packet size.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sim/tds/channel.h"

namespace tessaro::sim::tds {

/// Packet types this server reads or writes.
enum class PacketType : uint8_t {
  SQLBatch = 0x01,
  RPC = 0x03,
  Reply = 0x04,
  Attention = 0x06,
  Transaction = 0x0E,
  Login7 = 0x10,
  PreLogin = 0x12,
};

/// One whole message: its type and the payload of all its packets.
struct Message {
  PacketType type{};
  std::string payload;
};

/// Reads packets until the one with the end-of-message status.
base::Result<Message> ReadMessage(Channel& ch);

/// Writes payload as packets of type, each at most packet_size bytes long
/// (header included), the last one marked end-of-message.
base::Error WriteMessage(Channel& ch, PacketType type, std::string_view payload, size_t packet_size);

/// Reads one message from the raw socket (for the TLS handshake, which is
/// carried inside packets before the session is attached).
base::Result<Message> ReadRawMessage(Channel& ch);
/// Writes one message to the raw socket.
base::Error WriteRawMessage(Channel& ch, PacketType type, std::string_view payload, size_t packet_size);

}  // namespace tessaro::sim::tds
