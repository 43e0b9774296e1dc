#include "conhelm/connection.h"

#include <charconv>
#include <vector>

#include "base/format.h"
#include "base/path.h"
#include "platform/exepath.h"

namespace tessaro::conhelm {

namespace {

// The parts of a server name after its protocol prefix.
struct ServerParts {
  std::string computer;
  std::string instance;
  int port = 0;
};

bool hostSplitter(char c) { return c == ':' || c == ',' || c == '\\'; }

// A port is all decimal digits and lies in 1..65535; anything else is not.
int ParsePort(std::string_view s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < 1 || v > 65535) return 0;
  return v;
}

ServerParts parseFQDN(std::string_view fqdn) {
  std::string rest = StripProtocol(fqdn).rest;
  std::vector<std::string> parts;
  std::string cur;
  for (char c : rest) {
    if (!hostSplitter(c)) {
      cur += c;
    } else if (!cur.empty()) {
      parts.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) parts.push_back(std::move(cur));

  ServerParts sp;
  if (parts.empty()) {
    sp.computer = "localhost";
    return sp;
  }
  sp.computer = parts[0];
  if (parts.size() == 2) {
    sp.port = ParsePort(parts[1]);
    if (sp.port == 0) sp.instance = parts[1];
  } else if (parts.size() == 3) {
    sp.instance = parts[1];
    sp.port = ParsePort(parts[2]);
  }
  return sp;
}

// The file name of the running executable, or an error naming the lookup.
base::Result<std::string> exeName() {
  auto path = platform::ExecutablePath();
  if (!path) return base::Fail(base::Wrap("exepath", path.error()));
  return base::Base(*path);
}

}  // namespace

ProtocolSplit StripProtocol(std::string_view server) {
  for (std::string_view prefix : {"tcp:", "np:", "lpc:"}) {
    if (server.starts_with(prefix)) {
      return {std::string(prefix.substr(0, prefix.size() - 1)), std::string(server.substr(prefix.size()))};
    }
  }
  return {"", std::string(server)};
}

void Connection::setDefaults() {
  if (Driver.empty()) Driver = DriverMSSQL;
  if (FQDN.empty()) FQDN = "localhost";
  ProtocolSplit ps = StripProtocol(FQDN);
  if (!ps.protocol.empty()) {
    Protocol = ps.protocol;
    FQDN = ps.rest;
  }
}

std::string Connection::AppName() const {
  if (!Application.empty()) return Application;
  auto name = exeName();
  return name ? *name : "";
}

std::string Connection::String() const {
  Connection c = *this;
  c.setDefaults();
  if (c.Driver == DriverMSSQL) return c.mssqlString();
  if (c.Driver == DriverODBC) return c.odbcString();
  return base::Sprintf("invalid driver: %s", c.Driver);
}

std::string Connection::Redacted() const {
  // The password is replaced in the record, never searched for in the
  // text. The copy gets its defaults from String() alone, as the record
  // itself does: applied twice, a second protocol prefix (tcp:np:db1)
  // would be taken off too and the log line would show another protocol.
  Connection c = *this;
  if (!c.Password.empty()) {
    base::Wipe(c.Password);
    c.Password = "redacted";
  }
  return c.String();
}

std::string Connection::ServerName() const {
  // The server name after the defaults, without copying the record (and
  // its password).
  return StripProtocol(FQDN.empty() ? std::string_view("localhost") : std::string_view(FQDN)).rest;
}

std::string Connection::Computer() const { return parseFQDN(ServerName()).computer; }

std::string Connection::Instance() const { return parseFQDN(ServerName()).instance; }

int Connection::Port() const { return parseFQDN(ServerName()).port; }

}  // namespace tessaro::conhelm
