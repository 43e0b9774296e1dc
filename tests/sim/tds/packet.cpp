/*
 * Frames messages as packets over a Channel, through TLS or on the raw socket, by passing a read
 * or write callback to shared templates. Reading gathers packet bodies into one payload until a
 * packet's status carries the end-of-message bit. Writing splits a payload at the packet size and
 * sends every packet with one write call.
 */
#include "sim/tds/packet.h"

#include <algorithm>

#include "base/format.h"

namespace tessaro::sim::tds {
namespace {

constexpr uint8_t kEndOfMessage = 0x01;
constexpr size_t kHeader = 8;
// Bounds the whole gathered message, counting each packet's header, at 64 MiB.
constexpr size_t kMaxMessage = 64u << 20;
constexpr size_t kSpare = 256u << 10;

template <class ReadFn>
base::Result<Message> readMessage(ReadFn read) {
  Message m;
  for (bool first = true;; first = false) {
    char h[kHeader];
    if (auto err = read(h, kHeader)) return base::Fail(err);
    auto type = static_cast<PacketType>(static_cast<uint8_t>(h[0]));
    uint8_t status = static_cast<uint8_t>(h[1]);
    // The length is big-endian and counts the 8-byte header, so a length below 8 is rejected.
    size_t len = (static_cast<uint8_t>(h[2]) << 8) | static_cast<uint8_t>(h[3]);
    if (len < kHeader) return base::Fail(base::Errorf("bad packet length %d", len));
    // Only the first packet's type is kept; the types of later packets are ignored.
    if (first) m.type = type;
    size_t at = m.payload.size();
    if (at + len > kMaxMessage) return base::Fail(base::New("message too long"));
    m.payload.resize(at + len - kHeader);
    if (auto err = read(m.payload.data() + at, len - kHeader)) return base::Fail(err);
    // Bit 0x01 of the status marks the final packet; without it the loop reads another header.
    if (status & kEndOfMessage) {
      // The buffer grew by doubling: a long message gives the spare half back.
      if (m.payload.capacity() - m.payload.size() > kSpare) m.payload.shrink_to_fit();
      return m;
    }
  }
}

template <class WriteFn>
base::Error writeMessage(WriteFn write, PacketType type, std::string_view payload, size_t packet_size) {
  // A packet_size of 8 or less leaves no room for data, so 4088-byte chunks are used instead,
  // giving 4096-byte packets.
  size_t chunk = packet_size > kHeader ? packet_size - kHeader : 4088;
  std::string out;
  uint8_t id = 1;
  // A do-while, so an empty payload still goes out as one header-only packet marked
  // end-of-message.
  do {
    size_t n = std::min(chunk, payload.size());
    bool last = n == payload.size();
    size_t len = n + kHeader;
    out.push_back(static_cast<char>(type));
    out.push_back(static_cast<char>(last ? kEndOfMessage : 0));
    out.push_back(static_cast<char>(len >> 8));
    out.push_back(static_cast<char>(len & 0xFF));
    out.append("\0\0", 2);  // SPID
    // Packet ids start at 1 and wrap after 255 because id is a uint8_t.
    out.push_back(static_cast<char>(id++));
    out.push_back(0);  // window
    out.append(payload.substr(0, n));
    payload.remove_prefix(n);
  } while (!payload.empty());
  return write(out);
}

}  // namespace

base::Result<Message> ReadMessage(Channel& ch) {
  return readMessage([&](char* b, size_t n) { return ch.ReadFull(b, n); });
}

base::Error WriteMessage(Channel& ch, PacketType type, std::string_view payload, size_t packet_size) {
  return writeMessage([&](std::string_view d) { return ch.WriteAll(d); }, type, payload, packet_size);
}

base::Result<Message> ReadRawMessage(Channel& ch) {
  return readMessage([&](char* b, size_t n) { return ch.RawReadFull(b, n); });
}

base::Error WriteRawMessage(Channel& ch, PacketType type, std::string_view payload, size_t packet_size) {
  return writeMessage([&](std::string_view d) { return ch.RawWrite(d); }, type, payload, packet_size);
}

}  // namespace tessaro::sim::tds
