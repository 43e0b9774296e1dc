/*
 * Writer appends integers, byte runs and length-prefixed UTF-16LE text to one growing string,
 * building wider integers from narrower calls, and PatchU16 fills in a length once the bytes after
 * it are known. Reader walks a fixed byte view with a cursor; an overrun sets a sticky failure,
 * moves the cursor to the end and yields empty bytes or zero, so a caller can read a whole record
 * and test ok() once. ToCodePage and FromCodePage map between UTF-8 and single-byte text one
 * UTF-16 code unit at a time.
 */
#include "sim/tds/buffer.h"

#include "base/utf8.h"

namespace tessaro::sim::tds {

void Writer::U16(uint16_t v) {
  U8(v & 0xFF);
  U8(v >> 8);
}

void Writer::U16BE(uint16_t v) {
  U8(v >> 8);
  U8(v & 0xFF);
}

void Writer::U32(uint32_t v) {
  U16(v & 0xFFFF);
  U16(v >> 16);
}

void Writer::U32BE(uint32_t v) {
  U16BE(v >> 16);
  U16BE(v & 0xFFFF);
}

void Writer::U64(uint64_t v) {
  U32(v & 0xFFFFFFFFu);
  U32(v >> 32);
}

void Writer::UCS2(std::string_view utf8) { out_ += base::ToUTF16LE(utf8); }

void Writer::BVarChar(std::string_view utf8) {
  auto u = base::ToUTF16LE(utf8);
  // 510 bytes is 255 UTF-16 units, the most a one-byte count can state; longer text is cut there.
  if (u.size() > 510) u.resize(510);
  U8(static_cast<uint8_t>(u.size() / 2));
  out_ += u;
}

void Writer::USVarChar(std::string_view utf8) {
  auto u = base::ToUTF16LE(utf8);
  // 131070 bytes is 65535 units, the largest count two bytes can hold.
  if (u.size() > 131070) u.resize(131070);
  U16(static_cast<uint16_t>(u.size() / 2));
  out_ += u;
}

// pos and pos + 1 must already lie inside the buffer; nothing is appended.
void Writer::PatchU16(size_t pos, uint16_t v) {
  out_[pos] = static_cast<char>(v & 0xFF);
  out_[pos + 1] = static_cast<char>(v >> 8);
}

std::string_view Reader::Bytes(size_t n) {
  if (n > remaining()) {
    ok_ = false;
    // Jumping to the end makes every later read fail as well, so nothing past the first gap is
    // decoded.
    pos_ = data_.size();
    return {};
  }
  auto b = data_.substr(pos_, n);
  pos_ += n;
  return b;
}

uint8_t Reader::U8() {
  auto b = Bytes(1);
  return b.empty() ? 0 : static_cast<uint8_t>(b[0]);
}

uint16_t Reader::U16() {
  uint16_t lo = U8();
  uint16_t hi = U8();
  return static_cast<uint16_t>(lo | (hi << 8));
}

uint16_t Reader::U16BE() {
  uint16_t hi = U8();
  uint16_t lo = U8();
  return static_cast<uint16_t>(lo | (hi << 8));
}

uint32_t Reader::U32() {
  uint32_t lo = U16();
  uint32_t hi = U16();
  return lo | (hi << 16);
}

uint64_t Reader::U64() {
  uint64_t lo = U32();
  uint64_t hi = U32();
  return lo | (hi << 32);
}

std::string Reader::UCS2(size_t chars) { return base::FromUTF16LE(Bytes(chars * 2)); }

void Reader::Seek(size_t pos) {
  if (pos > data_.size()) {
    ok_ = false;
    pos_ = data_.size();
    return;
  }
  pos_ = pos;
}

std::string ToCodePage(std::string_view utf8) {
  std::string out;
  // Example: U+00E9 becomes the byte 0xE9, while U+20AC, above 0xFF, becomes '?'.
  for (char16_t c : base::ToUTF16(utf8)) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return out;
}

std::string FromCodePage(std::string_view bytes) {
  std::u16string u;
  for (char c : bytes) u.push_back(static_cast<unsigned char>(c));
  return base::FromUTF16(u);
}

}  // namespace tessaro::sim::tds
