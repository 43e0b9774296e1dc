/*
 * ProxyFor splits the url into scheme, host and port and picks the setting for the scheme. It
 * returns an empty string when that setting is empty, when the host is loopback, or when a
 * NO_PROXY entry covers the address. Otherwise it returns the proxy with a scheme added, once that
 * proxy parses. Names are matched as text, CIDR blocks bit by bit on addresses parsed by
 * inet_pton. MaskPassword and ProxyTrace only format these results for display.
 */
#include "update/proxy.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "base/format.h"
#include "base/utf8.h"

namespace tessaro::update {
namespace {

std::string env(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset, so an empty HTTPS_PROXY lets https_proxy apply.
    if (v != nullptr && *v != '\0') return v;
  }
  return {};
}

struct Address {
  std::string scheme, host, port;  // host lower-cased, without brackets
};

// Scheme, host and port of an absolute address.
base::Result<Address> parseAddress(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return base::Fail(base::Errorf("missing scheme in %q", url));
  Address a;
  a.scheme = base::Lower(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Only the text after the last @ is host and port: user:p@ss@proxy:8080 gives host proxy and
  // port 8080.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return base::Fail(base::New("missing ']' in host"));
    host = authority.substr(1, close - 1);
    // A bracketed IPv6 literal keeps its colons: [::1]:8443 gives host ::1 and port 8443.
    if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return base::Fail(base::Errorf("missing host in %q", MaskPassword(url)));
  a.host = base::Lower(host);
  // Without a port, https gets 443 and http gets 80, so a NO_PROXY entry with a port can still
  // match a url that names none.
  a.port = port.empty() ? (a.scheme == "https" ? "443" : a.scheme == "http" ? "80" : "") : std::string(port);
  return a;
}

bool parseIP(const std::string& s, unsigned char out[16], int& family) {
  if (inet_pton(AF_INET, s.c_str(), out) == 1) {
    family = AF_INET;
    return true;
  }
  if (inet_pton(AF_INET6, s.c_str(), out) == 1) {
    family = AF_INET6;
    return true;
  }
  return false;
}

bool isLoopback(const std::string& host) {
  if (host == "localhost") return true;
  unsigned char ip[16];
  int family = 0;
  if (!parseIP(host, ip, family)) return false;
  if (family == AF_INET) return ip[0] == 127;
  static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::equal(ip, ip + 16, one);
}

// True when the address falls in the CIDR block text.
bool inCIDR(const std::string& host, std::string_view cidr) {
  size_t slash = cidr.find('/');
  if (slash == std::string_view::npos) return false;
  unsigned char net[16], ip[16];
  int nf = 0, hf = 0;
  if (!parseIP(std::string(cidr.substr(0, slash)), net, nf) || !parseIP(host, ip, hf) || nf != hf) return false;
  int bits = std::atoi(std::string(cidr.substr(slash + 1)).c_str());
  int max = nf == AF_INET ? 32 : 128;
  if (bits < 0 || bits > max) return false;
  for (int i = 0; i < bits; ++i) {
    int byte = i / 8, mask = 0x80 >> (i % 8);
    if ((net[byte] & mask) != (ip[byte] & mask)) return false;
  }
  return true;
}

// True when an entry of the no-proxy list covers the address.
bool excluded(std::string_view list, const Address& a) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string entry = base::Lower(base::TrimSpace(list.substr(start, comma - start)));
    // A missing comma moves start past the end, so the loop ends after this last entry. An empty
    // list or a trailing comma yields one empty entry, which is skipped.
    start = comma == std::string_view::npos ? list.size() + 1 : comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      if (inCIDR(a.host, entry)) return true;
      continue;
    }
    std::string host = entry, port;
    unsigned char ip[16];
    int family = 0;
    // An IPv6 literal such as ::1 would split at its last colon, so an entry that parses as an
    // address stays whole; only other entries may carry a port.
    if (!parseIP(entry, ip, family)) {
      if (entry[0] == '[') {
        size_t close = entry.find(']');
        host = entry.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (close != std::string::npos && close + 1 < entry.size() && entry[close + 1] == ':')
          port = entry.substr(close + 2);
      } else if (size_t colon = entry.rfind(':'); colon != std::string::npos) {
        host = entry.substr(0, colon);
        port = entry.substr(colon + 1);
      }
    }
    if (!port.empty() && port != a.port) continue;
    if (parseIP(host, ip, family)) {
      if (host == a.host) return true;
      continue;
    }
    // *.example.com becomes .example.com, which covers subdomains only. A bare example.com covers
    // the name itself and its subdomains, but not notexample.com.
    if (host.starts_with("*.")) host.erase(0, 1);
    if (host[0] == '.') {
      if (a.host.ends_with(host)) return true;
    } else if (a.host == host || a.host.ends_with("." + host)) {
      return true;
    }
  }
  return false;
}

std::string withScheme(const std::string& proxy) {
  for (const char* scheme : {"http://", "https://", "socks5://", "socks5h://"})
    if (base::Lower(proxy).starts_with(scheme)) return proxy;
  return "http://" + proxy;
}

}  // namespace

ProxyConfig ProxyFromEnvironment() {
  return {env("HTTP_PROXY", "http_proxy"), env("HTTPS_PROXY", "https_proxy"), env("NO_PROXY", "no_proxy")};
}

base::Result<std::string> ProxyFor(const ProxyConfig& config, std::string_view url) {
  auto a = parseAddress(url);
  if (!a) return base::Fail(base::Wrap("url.parse", a.error()));
  const std::string& proxy = a->scheme == "https" ? config.https_proxy : config.http_proxy;
  if (proxy.empty() || isLoopback(a->host) || excluded(config.no_proxy, *a)) return std::string();
  std::string full = withScheme(proxy);
  if (auto p = parseAddress(full); !p) return base::Fail(base::Wrap("invalid proxy address", p.error()));
  return full;
}

std::string MaskPassword(std::string_view address) {
  // A password may hold any of / ? # @ : unencoded, so no parse can tell
  // where it ends: everything from the scheme up to the last @ is hidden,
  // the user's name with it.
  size_t sep = address.find("://");
  size_t start = sep == std::string_view::npos ? 0 : sep + 3;
  size_t at = address.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(address);
  std::string out(address.substr(0, start));
  out += "xxxxx";
  out += address.substr(at);
  return out;
}

std::vector<std::string> ProxyTrace(const ProxyConfig& config, std::string_view url) {
  std::vector<std::string> lines;
  lines.push_back(base::Sprintf("proxy settings: HTTP_PROXY=%q HTTPS_PROXY=%q NO_PROXY=%q",
                                MaskPassword(config.http_proxy), MaskPassword(config.https_proxy), config.no_proxy));
  auto proxy = ProxyFor(config, url);
  if (!proxy) {
    // A bare "url.parse" failure concerns the request url and is shown as is; any other failure
    // concerns the proxy setting and is wrapped.
    bool url_error = proxy.error().Text() == "url.parse";
    lines.push_back(url_error ? proxy.error().Message() : base::Wrap("pxyfunc", proxy.error()).Message());
    return lines;
  }
  lines.push_back("proxy: " + (proxy->empty() ? std::string("none") : MaskPassword(*proxy)));
  return lines;
}

}  // namespace tessaro::update
