#include "conhelm/odbc.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "base/secret.h"
#include "base/utf8.h"
#include "conhelm/connection.h"
#include "conhelm/enclose.h"
#include "platform/odbcdrivers.h"

namespace tessaro::conhelm {

const base::Error ErrNoDrivers = base::New("no drivers found");

namespace {

constexpr std::array<std::string_view, 7> orderedDrivers = {
    "ODBC Driver 18 for SQL Server",
    "ODBC Driver 17 for SQL Server",
    "ODBC Driver 13 for SQL Server",
    "SQL Server Native Client 11.0",
    "ODBC Driver 11 for SQL Server",
    "SQL Server Native Client 10.0",
    "SQL Server",
};

// The installed driver names, sorted.
base::Result<std::vector<std::string>> getDrivers() {
  auto names = platform::InstalledODBCDrivers();
  if (!names) {
    bool cut = base::Is(names.error(), platform::ErrODBCDriverListTooLong);
    return base::Fail(base::Wrap(cut ? "readvaluenames" : "openkey", names.error()));
  }
  std::sort(names->begin(), names->end());
  return names;
}

// A keyword value as ODBC reads it back whole: a value holding ";", "{" or
// "}" goes in braces with "}" doubled, so it cannot add or end keywords. A
// value holding NUL, which no driver can carry, is written empty.
std::string BracedValue(std::string_view v) { return Enclose("{", v, '}').value_or("{}"); }

std::string Value(std::string_view v) {
  if (v.find_first_of(";{}") == std::string_view::npos && v.find('\0') == std::string_view::npos) return std::string(v);
  return BracedValue(v);
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return a > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace

base::Result<std::string> PickDriver(const std::vector<std::string>& installed) {
  for (std::string_view want : orderedDrivers) {
    for (const auto& name : installed) {
      if (base::EqualFold(name, want)) return std::string(want);
    }
  }
  return base::Fail(ErrNoDrivers);
}

base::Result<std::string> BestDriver() {
  auto names = getDrivers();
  if (!names) return base::Fail(base::Wrap("getDrivers", names.error()));
  return PickDriver(*names);
}

std::string Connection::getODBCServerName() const {
  std::string name = Computer();
  if (std::string instance = Instance(); !instance.empty()) name += "\\" + instance;
  if (int port = Port(); port != 0) name += "," + std::to_string(port);
  return name;
}

std::string Connection::odbcString() const {
  std::string driver = ODBCDriver;
  if (driver.empty()) driver = BestDriver().value_or("");

  // The string holds the password: reserved at its full size, so that it
  // never moves and leaves a copy behind, and the braced password is wiped
  // once copied in.
  std::string s;
  s.reserve(160 + 2 * (driver.size() + FQDN.size() + Protocol.size() + User.size() + Password.size() +
                       Database.size() + Application.size() + Encrypt.size()));
  s += "Driver=" + BracedValue(driver) + "; ";
  std::string server = getODBCServerName();
  if (!Protocol.empty()) server = Protocol + ":" + server;
  s += "Server=" + Value(server) + "; ";
  if (!User.empty()) {
    std::string password = Value(Password);
    base::WipeOnExit wipe(password);
    s += "UID=" + Value(User) + "; PWD=";
    s += password;
    s += "; ";
  } else {
    s += "Trusted_Connection=Yes; ";
  }
  if (!Database.empty()) s += "Database=" + Value(Database) + "; ";
  if (std::string app = AppName(); !app.empty()) s += "App=" + Value(app) + "; ";
  if (std::int64_t t = SaturatingAdd(DialTimeout, ConnectTimeout); t > 0) s += "Timeout=" + std::to_string(t) + "; ";
  std::string encrypt = base::TrimSpace(Encrypt);
  if (encrypt.empty() && driver == "ODBC Driver 18 for SQL Server") encrypt = "Optional";
  if (!encrypt.empty()) s += "Encrypt=" + Value(encrypt) + "; ";
  // Every piece ends in "; ": the one trailing blank goes in place.
  s.pop_back();
  return s;
}

}  // namespace tessaro::conhelm
