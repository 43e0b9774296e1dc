#pragma once
// LOGIN7: the client's login record.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::sim::tds {

/// The fields of a LOGIN7 record the server acts on.
struct Login7 {
  uint32_t tds_version = 0;
  uint32_t packet_size = 4096;
  bool integrated = false;  // the client asks for integrated (SSPI) security
  std::string host;
  std::string user;
  std::string password;  // de-obfuscated; never journaled or printed
  std::string application;
  std::string server;
  std::string language;
  std::string database;
};

/// Parses a LOGIN7 payload.
base::Result<Login7> ParseLogin7(std::string_view payload);

/// The password as it travels: each byte's nibbles swapped, then XOR 0xA5.
/// Reversing it is the same steps backwards (see ParseLogin7).
std::string ObfuscatePassword(std::string_view utf16le);

}  // namespace tessaro::sim::tds
