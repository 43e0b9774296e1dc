#pragma once
// Reading a TDS URL (sqlserver://user:password@host:port/instance?key=value)
// back into the parameters a connection is opened with.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/secret.h"

namespace tessaro::ormo::lake {

/// How the connection asks for TLS.
enum class Encryption {
  Request,  // encrypt when the server offers it (the default)
  Require,  // fail unless the connection is encrypted
  Off,      // never encrypt
};

/// The connection parameters a TDS URL carries. Every copy wipes its
/// password when it goes.
struct Params {
  ~Params() { base::Wipe(password); }

  std::string host;
  int port = 0;          // 0: the default port, or the instance's
  std::string instance;  // empty: the default instance
  std::string user;      // empty: integrated security
  std::string password;
  std::string database;
  std::string app;
  std::int64_t dial_timeout = 0;     // whole seconds, 0: none given
  std::int64_t connect_timeout = 0;  // whole seconds, 0: none given
  std::string protocol;              // "tcp", "np", "lpc" or empty
  Encryption encryption = Encryption::Request;
};

/// Parses a TDS URL. Fails on another scheme, a missing host, a port, time-out
/// or encrypt value that does not read, or bad percent-encoding; the error
/// never quotes the URL, which may hold a password.
base::Result<Params> ParseURL(std::string_view url);

/// Decodes percent-encoding; with plus_is_space a "+" reads as a blank (form
/// encoding). Fails on a "%" not followed by two hex digits.
base::Result<std::string> PercentDecode(std::string_view s, bool plus_is_space);

}  // namespace tessaro::ormo::lake
