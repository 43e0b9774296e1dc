#pragma once
// The HTTP proxy the environment names for an address, with the usual
// rules: HTTPS_PROXY for https, HTTP_PROXY for http (upper case before
// lower case), NO_PROXY exceptions, and never a proxy for localhost or a
// loopback address. Passwords in proxy addresses are masked for display.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tessaro::update {

/// The proxy settings of the environment.
struct ProxyConfig {
  std::string http_proxy;
  std::string https_proxy;
  std::string no_proxy;
};

/// HTTP_PROXY or http_proxy, HTTPS_PROXY or https_proxy, NO_PROXY or
/// no_proxy; the upper-case name wins when both are set.
ProxyConfig ProxyFromEnvironment();

/// The proxy address for url: empty for a direct connection. A proxy
/// written without a scheme is taken as http://. Fails "url.parse" for a
/// url without scheme and host.
base::Result<std::string> ProxyFor(const ProxyConfig& config, std::string_view url);

/// The address with everything between "://" (or its start) and its last
/// "@" replaced by "xxxxx": the user information, whatever it holds.
/// An address without "@" is unchanged.
std::string MaskPassword(std::string_view address);

/// The trace lines for a request to url: the three settings, then
/// "proxy: " and the chosen proxy ("none" for a direct connection), every
/// password masked. A failure to work the proxy out is a line of its own,
/// wrapped "url.parse" or "pxyfunc".
std::vector<std::string> ProxyTrace(const ProxyConfig& config, std::string_view url);

}  // namespace tessaro::update
