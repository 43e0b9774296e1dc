/*
 * Handles the PRELOGIN exchange: parsing the client's option table, choosing the encryption answer
 * and building the server's reply in the same layout. Both directions use five-byte entries
 * (token, big-endian offset, big-endian length) ended by 0xFF, with offsets counted from the start
 * of the payload to option data placed after the table.
 */
#include "sim/tds/prelogin.h"

#include <cstdlib>
#include <vector>

#include "sim/tds/buffer.h"

namespace tessaro::sim::tds {
namespace {

enum Option : uint8_t { kVersion = 0, kEncryption = 1, kInstOpt = 2, kThreadID = 3, kMARS = 4, kTerminator = 0xFF };

}  // namespace

base::Result<PreLoginRequest> ParsePreLogin(std::string_view payload) {
  PreLoginRequest req;
  Reader r(payload);
  for (;;) {
    uint8_t token = r.U8();
    if (!r.ok()) return base::Fail(base::New("prelogin: no terminator"));
    if (token == kTerminator) break;
    uint16_t off = r.U16BE();
    uint16_t len = r.U16BE();
    // Option data may lie anywhere in the payload; only its end is checked against the payload
    // size.
    if (!r.ok() || size_t(off) + len > payload.size()) return base::Fail(base::New("prelogin: bad option"));
    auto data = payload.substr(off, len);
    switch (token) {
      case kEncryption:
        // Keeping the low two bits makes the value one of the four named Encryption settings.
        if (!data.empty()) req.encryption = static_cast<Encryption>(static_cast<uint8_t>(data[0]) & 0x03);
        break;
      case kInstOpt: {
        // Text up to the first NUL; with no NUL, the whole option.
        auto end = data.find('\0');
        req.instance = std::string(data.substr(0, end));
        break;
      }
      case kMARS:
        req.mars = !data.empty() && data[0] != 0;
        break;
      // Other tokens are skipped, and a repeated token overwrites the earlier value.
      default:
        break;
    }
  }
  return req;
}

Encryption NegotiateEncryption(Encryption client, bool have_certificate) {
  if (!have_certificate) return Encryption::NotSupported;
  switch (client) {
    case Encryption::Off: return Encryption::Off;
    case Encryption::NotSupported: return Encryption::NotSupported;
    case Encryption::On:
    case Encryption::Required: return Encryption::On;
  }
  // Reached only for a value outside the four named settings.
  return Encryption::NotSupported;
}

std::string BuildPreLoginReply(Encryption enc, std::string_view product_version) {
  // Version bytes: major, minor, build (big-endian), sub-build.
  int parts[4] = {0, 0, 0, 0};
  size_t i = 0, at = 0;
  // Example: "16.0.1000.6" gives parts {16, 0, 1000, 6}; a piece that is not a number reads as 0.
  while (i < 4 && at <= product_version.size()) {
    auto dot = product_version.find('.', at);
    auto piece = std::string(product_version.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    parts[i++] = std::atoi(piece.c_str());
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  struct Opt {
    uint8_t token;
    std::string data;
  };
  Writer ver;
  ver.U8(static_cast<uint8_t>(parts[0]));
  ver.U8(static_cast<uint8_t>(parts[1]));
  ver.U16BE(static_cast<uint16_t>(parts[2]));
  // The sub-build goes out as zero, whatever the fourth part was.
  ver.U16BE(0);
  std::vector<Opt> opts = {
      {kVersion, ver.Take()},
      {kEncryption, std::string(1, static_cast<char>(enc))},
      {kInstOpt, std::string(1, '\0')},
      {kThreadID, std::string()},
      {kMARS, std::string(1, '\0')},
  };
  Writer w;
  // Data begins after five entries of five bytes plus the terminator, at 26; the 6-byte version
  // comes first, so encryption lands at 32.
  uint16_t off = static_cast<uint16_t>(opts.size() * 5 + 1);
  for (const auto& o : opts) {
    w.U8(o.token);
    w.U16BE(off);
    w.U16BE(static_cast<uint16_t>(o.data.size()));
    off = static_cast<uint16_t>(off + o.data.size());
  }
  w.U8(kTerminator);
  for (const auto& o : opts) w.Bytes(o.data);
  return w.Take();
}

}  // namespace tessaro::sim::tds
