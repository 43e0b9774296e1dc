#pragma once
// PRELOGIN: the first message of a connection, where client and server
// agree on encryption.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::sim::tds {

/// Encryption settings of the PRELOGIN ENCRYPTION option.
enum class Encryption : uint8_t { Off = 0, On = 1, NotSupported = 2, Required = 3 };

/// What a client's PRELOGIN asks for.
struct PreLoginRequest {
  Encryption encryption = Encryption::Off;
  std::string instance;
  bool mars = false;
};

/// Parses a client's PRELOGIN payload.
base::Result<PreLoginRequest> ParsePreLogin(std::string_view payload);

/// The encryption a server answers with: without a certificate it supports
/// none; with one it encrypts everything when the client asks for it and
/// the login alone otherwise.
Encryption NegotiateEncryption(Encryption client, bool have_certificate);

/// The server's PRELOGIN reply for a product version "major.minor.build.x".
std::string BuildPreLoginReply(Encryption enc, std::string_view product_version);

}  // namespace tessaro::sim::tds
