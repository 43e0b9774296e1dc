#pragma once
// One client connection's session: who logged in and where it stands.

#include <cstdint>
#include <map>
#include <string>

namespace tessaro::sim {

/// The session state of one connection.
struct Session {
  int id = 0;               // connection id, from 1, also the session's @@SPID
  std::string login;        // the login name as the client sent it
  std::string database;     // current database
  std::string application;  // application name from the login record
  std::string host;         // client host name from the login record
  std::string language = "us_english";
  uint32_t packet_size = 4096;
  /// SET options the client sent, by lower-case option name ("ansi_nulls"
  /// -> "on").
  std::map<std::string, std::string> options;
  /// @@TRANCOUNT: BEGIN TRANSACTION adds one, COMMIT takes one away,
  /// ROLLBACK sets it to 0. Ending the connection ends the transaction.
  int trancount = 0;
};

}  // namespace tessaro::sim
