#include "ormo/lake/url.h"

#include <charconv>

#include "base/format.h"
#include "base/utf8.h"

namespace tessaro::ormo::lake {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

base::Result<std::int64_t> ParseNumber(std::string_view key, std::string_view text) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < 0) {
    return base::Fail(base::Errorf("invalid %s: %q", key, text));
  }
  return n;
}

base::Result<Encryption> ParseEncrypt(std::string_view text) {
  std::string v = base::Lower(text);
  if (v == "true" || v == "yes" || v == "mandatory" || v == "strict" || v == "1" || v == "t") {
    return Encryption::Require;
  }
  if (v == "false" || v == "no" || v == "optional" || v == "0" || v == "f") return Encryption::Request;
  if (v == "disable") return Encryption::Off;
  return base::Fail(base::Errorf("invalid encrypt: %q", text));
}

base::Error SetQueryValue(Params& p, std::string_view key, std::string value) {
  if (key == "app name") {
    p.app = std::move(value);
  } else if (key == "database") {
    p.database = std::move(value);
  } else if (key == "protocol") {
    p.protocol = std::move(value);
  } else if (key == "dial timeout" || key == "connect timeout") {
    auto n = ParseNumber(key, value);
    if (!n) return n.error();
    (key == "dial timeout" ? p.dial_timeout : p.connect_timeout) = *n;
  } else if (key == "encrypt") {
    auto e = ParseEncrypt(value);
    if (!e) return e.error();
    p.encryption = *e;
  }
  // Other keys are the client's business elsewhere and mean nothing here.
  return {};
}

base::Error ParseQuery(Params& p, std::string_view query) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    auto key = PercentDecode(pair.substr(0, eq), true);
    auto value = PercentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!key || !value) return base::New("invalid query encoding");
    if (auto err = SetQueryValue(p, *key, std::move(*value))) return err;
  }
  return {};
}

base::Error ParseUserInfo(Params& p, std::string_view info) {
  size_t colon = info.find(':');
  auto user = PercentDecode(info.substr(0, colon), false);
  auto password = PercentDecode(colon == std::string_view::npos ? std::string_view() : info.substr(colon + 1), false);
  if (!user || !password) return base::New("invalid user information encoding");
  p.user = std::move(*user);
  p.password = std::move(*password);
  return {};
}

base::Error ParseHostPort(Params& p, std::string_view hostport) {
  size_t colon = hostport.rfind(':');
  if (colon != std::string_view::npos) {
    auto port = ParseNumber("port", hostport.substr(colon + 1));
    if (!port || *port > 65535) return base::Errorf("invalid port: %q", hostport.substr(colon + 1));
    p.port = static_cast<int>(*port);
    hostport = hostport.substr(0, colon);
  }
  auto host = PercentDecode(hostport, false);
  if (!host) return host.error();
  if (host->empty()) return base::New("missing host");
  p.host = std::move(*host);
  return {};
}

}  // namespace

base::Result<std::string> PercentDecode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      int hi = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
      int lo = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) return base::Fail(base::New("invalid percent-encoding"));
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
      continue;
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

base::Result<Params> ParseURL(std::string_view url) {
  constexpr std::string_view scheme = "sqlserver://";
  if (!url.starts_with(scheme)) return base::Fail(base::New("connection string is not a sqlserver:// URL"));
  std::string_view rest = url.substr(scheme.size());
  Params p;

  std::string_view query;
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  std::string_view path;
  if (size_t slash = rest.find('/'); slash != std::string_view::npos) {
    path = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
  }
  // The user information ends at the last "@": a password may hold an
  // encoded one, never a raw one, but be lenient about raw ones too.
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) {
    if (auto err = ParseUserInfo(p, rest.substr(0, at))) return base::Fail(err);
    rest = rest.substr(at + 1);
  }
  if (auto err = ParseHostPort(p, rest)) return base::Fail(err);
  auto instance = PercentDecode(path, false);
  if (!instance) return base::Fail(instance.error());
  p.instance = std::move(*instance);
  if (auto err = ParseQuery(p, query)) return base::Fail(err);
  return p;
}

}  // namespace tessaro::ormo::lake
