#pragma once
// The connection record: how to reach one SQL Server instance and one
// database, and its connection strings (TDS URL, ODBC keywords, and the
// TDS URL with the password hidden for log lines).

#include <cstdint>
#include <string>
#include <string_view>

#include "base/secret.h"

namespace tessaro::conhelm {

/// Driver name of the TDS URL form.
inline constexpr std::string_view DriverMSSQL = "sqlserver";
/// Driver name of the ODBC keyword form.
inline constexpr std::string_view DriverODBC = "odbc";

/// How to reach one SQL Server instance and one database. A plain value:
/// every operation works on a copy with the defaults applied and never
/// changes the record it is called on. Every copy wipes its password when
/// it goes, so that none is left behind in freed memory.
struct Connection {
  ~Connection() { base::Wipe(Password); }

  std::string Driver{};             // DriverMSSQL or DriverODBC; empty means DriverMSSQL
  std::string Protocol{};           // "tcp", "np" or "lpc" without colon; empty leaves it to the client
  std::string FQDN{};               // [tcp:|np:|lpc:]computer[\instance][,port]; empty means "localhost"
  std::string User{};               // SQL login; empty means integrated authentication
  std::string Password{};           // password of User
  std::string Database{};           // initial database; empty leaves the login's default
  std::string Application{};        // application name; empty means the running executable's file name
  std::int64_t DialTimeout = 0;     // seconds to open the network connection; 0 or less is not written
  std::int64_t ConnectTimeout = 0;  // seconds for the whole connection; 0 or less is not written
  std::string ODBCDriver{};         // ODBC driver of the ODBC form; empty means BestDriver()
  std::string Encrypt{};            // "", "Optional", "Yes", "No", "Mandatory" or "Strict"

  /// The connection string: the TDS URL for DriverMSSQL, the ODBC keyword
  /// string for DriverODBC, otherwise the text "invalid driver: <name>"
  /// (which any client refuses as a connection string).
  std::string String() const;

  /// String() with a password that is not empty replaced by "redacted".
  std::string Redacted() const;

  /// The server name after defaults without its protocol prefix.
  std::string ServerName() const;

  /// The computer part of the server name ("localhost" when the name has
  /// no part left once the protocol prefix and separators are removed).
  std::string Computer() const;

  /// The instance part of the server name, empty when none.
  std::string Instance() const;

  /// The port part of the server name, 0 when none.
  int Port() const;

 private:
  void setDefaults();
  std::string AppName() const;
  std::string mssqlString() const;
  std::string odbcString() const;
  std::string getODBCServerName() const;
};

/// A server name split into its protocol prefix and the rest.
struct ProtocolSplit {
  std::string protocol{};  // "tcp", "np", "lpc", or empty when there is no prefix
  std::string rest;
};

/// Splits a leading "tcp:", "np:" or "lpc:" (exact, lower case) off a
/// server name; without one the protocol is empty and the name unchanged.
ProtocolSplit StripProtocol(std::string_view server);

}  // namespace tessaro::conhelm
