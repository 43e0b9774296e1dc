// The TDS URL form of a connection record.

#include <map>

#include "base/secret.h"
#include "base/url.h"
#include "conhelm/connection.h"

namespace tessaro::conhelm {

namespace {

// The "encrypt" value of the URL for the record's choice; empty writes none.
std::string EncryptValue(const std::string& encrypt) {
  if (encrypt == "No") return "false";
  if (encrypt == "Yes" || encrypt == "Mandatory" || encrypt == "Strict") return "true";
  if (encrypt == "Optional") return "";
  return encrypt;
}

// The URL host: the computer, with a colon and the port when there is one.
std::string hostPortString(const std::string& computer, int port) {
  if (port == 0) return computer;
  return computer + ":" + std::to_string(port);
}

}  // namespace

std::string Connection::mssqlString() const {
  // Keys sort as the form query wants them.
  std::map<std::string, std::string> query;
  if (std::string app = AppName(); !app.empty()) query["app name"] = app;
  if (!Database.empty()) query["database"] = Database;
  if (DialTimeout > 0) query["dial timeout"] = std::to_string(DialTimeout);
  if (ConnectTimeout > 0) query["connect timeout"] = std::to_string(ConnectTimeout);
  if (!Protocol.empty()) query["protocol"] = Protocol;
  if (std::string enc = EncryptValue(Encrypt); !enc.empty()) query["encrypt"] = enc;

  // The URL holds the password: it is built in one buffer reserved at its
  // full size, and the escaped password is wiped once copied in.
  std::string user, password;
  base::WipeOnExit wipe(password);
  bool userinfo = !User.empty() || !Password.empty();
  if (userinfo) {
    user = base::URLEscape(User, base::URLPart::userinfo);
    password = base::URLEscape(Password, base::URLPart::userinfo);
  }
  std::string host = base::URLEscape(hostPortString(Computer(), Port()), base::URLPart::host);
  std::string instance = Instance();
  if (!instance.empty()) instance = "/" + base::URLEscape(instance, base::URLPart::path);
  std::string q;
  for (const auto& [k, v] : query) {
    if (!q.empty()) q += '&';
    q += base::URLEscape(k, base::URLPart::query) + "=" + base::URLEscape(v, base::URLPart::query);
  }
  std::string url;
  url.reserve(16 + user.size() + password.size() + host.size() + instance.size() + q.size());
  url += "sqlserver://";
  if (userinfo) {
    url += user;
    url += ':';
    url += password;
    url += '@';
  }
  url += host;
  url += instance;
  if (!q.empty()) {
    url += '?';
    url += q;
  }
  return url;
}

}  // namespace tessaro::conhelm
