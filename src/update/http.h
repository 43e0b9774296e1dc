#pragma once
// HTTPS GET for the manifest and the release files, on libcurl. Peer and
// host verification are always on (the system's certificate authorities,
// or a given CA file); only https is spoken, redirects included; a stalled
// transfer is aborted but a slow one never is; bodies are capped.

#include <cstddef>
#include <optional>
#include <string>

#include "base/error.h"

namespace tessaro::update {

/// The largest body a request reads.
inline constexpr size_t kMaxBody = size_t{256} << 20;

struct HTTPOptions {
  /// A file of trusted certificates used instead of the system's; empty
  /// for the system's.
  std::string ca_file;
  /// The proxy address; "" for none. Unset: the environment's
  /// (https_proxy, HTTPS_PROXY, no_proxy, ...), as libcurl reads it.
  std::optional<std::string> proxy;
  long connect_timeout_seconds = 30;
  /// A transfer that moves no byte for this long is aborted.
  long stall_seconds = 60;
  size_t max_body = kMaxBody;
};

struct Response {
  long status = 0;
  std::string body;
};

/// GETs url. Fails with libcurl's description for a transfer that does not
/// complete (no connection, a certificate that does not verify, a redirect
/// to another scheme) and with "response body larger than N bytes". Any
/// status is a response; see CheckStatus.
base::Result<Response> Get(const std::string& url, const HTTPOptions& opts);

/// No error for status 200; else "unexpected HTTP status 404".
base::Error CheckStatus(const Response& r);

}  // namespace tessaro::update
