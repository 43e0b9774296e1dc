#pragma once
// Little-endian byte building and reading for TDS messages, and the text
// encodings the protocol carries (UCS-2 and the single-byte code page).

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaro::sim::tds {

/// Appends protocol values to a byte string.
class Writer {
 public:
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v);
  void U16BE(uint16_t v);
  void U32(uint32_t v);
  void U32BE(uint32_t v);
  void U64(uint64_t v);
  void Bytes(std::string_view b) { out_.append(b); }
  /// UTF-8 text as UTF-16LE without a length.
  void UCS2(std::string_view utf8);
  /// B_VARCHAR: a one-byte character count, then UTF-16LE.
  void BVarChar(std::string_view utf8);
  /// US_VARCHAR: a two-byte character count, then UTF-16LE.
  void USVarChar(std::string_view utf8);
  /// Overwrites two little-endian bytes at pos (for lengths known later).
  void PatchU16(size_t pos, uint16_t v);

  size_t size() const { return out_.size(); }
  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

/// Reads protocol values from a byte string. Reading past the end yields
/// zeros and marks the reader bad; callers check ok() once at the end.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  uint8_t U8();
  uint16_t U16();
  uint16_t U16BE();
  uint32_t U32();
  uint64_t U64();
  std::string_view Bytes(size_t n);
  /// n UTF-16LE characters as UTF-8.
  std::string UCS2(size_t chars);
  std::string BVarChar() { return UCS2(U8()); }
  void Skip(size_t n) { Bytes(n); }
  void Seek(size_t pos);

  size_t pos() const { return pos_; }
  size_t remaining() const { return data_.size() - pos_; }
  bool ok() const { return ok_; }
  std::string_view data() const { return data_; }

 private:
  std::string_view data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

/// UTF-8 text in the single-byte code page of the server collation
/// (Latin-1 here); characters outside it become '?'.
std::string ToCodePage(std::string_view utf8);

/// Single-byte code page text (Latin-1) as UTF-8.
std::string FromCodePage(std::string_view bytes);

}  // namespace tessaro::sim::tds
