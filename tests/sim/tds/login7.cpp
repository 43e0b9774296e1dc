/*
 * Decodes a client's LOGIN7 record: fixed-position integers and flags, then a table of offset and
 * character-count pairs locating UTF-16LE strings in the same payload, with the password's bytes
 * reversed before decoding.
 */
#include "sim/tds/login7.h"

#include "base/utf8.h"
#include "sim/tds/buffer.h"

namespace tessaro::sim::tds {
namespace {

constexpr size_t kFixedPart = 94;
constexpr uint8_t kIntegratedSecurity = 0x80;

std::string deobfuscate(std::string_view bytes) {
  std::string out(bytes);
  for (auto& c : out) {
    uint8_t b = static_cast<uint8_t>(c) ^ 0xA5;
    // XOR first, then swap nibbles: the forward steps undone in reverse order. Example: 0xB1 ^
    // 0xA5 = 0x14, which swaps back to 0x41.
    c = static_cast<char>(((b & 0x0F) << 4) | (b >> 4));
  }
  return out;
}

}  // namespace

std::string ObfuscatePassword(std::string_view utf16le) {
  std::string out(utf16le);
  for (auto& c : out) {
    uint8_t b = static_cast<uint8_t>(c);
    c = static_cast<char>((((b & 0x0F) << 4) | (b >> 4)) ^ 0xA5);
  }
  return out;
}

base::Result<Login7> ParseLogin7(std::string_view payload) {
  // The 94-byte minimum covers every fixed read below, which end at byte 72, so only the offsets
  // they return need checking.
  if (payload.size() < kFixedPart) return base::Fail(base::New("login7: record too short"));
  Reader r(payload);
  Login7 l;
  r.U32();  // length
  l.tds_version = r.U32();
  l.packet_size = r.U32();
  r.Skip(12);  // client program version, process id, connection id
  r.U8();      // option flags 1
  l.integrated = (r.U8() & kIntegratedSecurity) != 0;
  r.Skip(10);  // type flags, option flags 3, time zone, LCID
  // Offset and character count of each variable field, in record order.
  auto field = [&](std::string* into) {
    uint16_t off = r.U16();
    uint16_t cch = r.U16();
    // Offsets count from the start of the record, and the character count is doubled into bytes.
    if (size_t(off) + size_t(cch) * 2 > payload.size()) return false;
    if (into) *into = base::FromUTF16LE(payload.substr(off, size_t(cch) * 2));
    return true;
  };
  bool ok = field(&l.host) && field(&l.user);
  // The password skips the field helper because its bytes must be reversed before UTF-16 decoding.
  uint16_t pw_off = r.U16(), pw_cch = r.U16();
  ok = ok && size_t(pw_off) + size_t(pw_cch) * 2 <= payload.size();
  if (ok) l.password = base::FromUTF16LE(deobfuscate(payload.substr(pw_off, size_t(pw_cch) * 2)));
  ok = ok && field(&l.application) && field(&l.server);
  r.Skip(4);  // extension
  // The field passed nullptr is bounds-checked but not kept.
  ok = ok && field(nullptr) && field(&l.language) && field(&l.database);
  if (!ok || !r.ok()) return base::Fail(base::New("login7: field outside the record"));
  return l;
}

}  // namespace tessaro::sim::tds
