#pragma once
// The readings of the handlers of server and database objects: each
// evaluates, once and with no server, every attribute its handler uses,
// as the handler uses it, with the kinds, sets and lengths of its
// attribute list and the rules the configuration alone decides. The check
// before sending runs each (vorn/handlers/reading.h); the handler runs the
// same reading first and works from its values only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "vorn/parse_context.h"
#include "vorn/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

/// What a reading found wrong, one error each, in the order read.
using ReadingResult = ResourceReading;

/// A database: its name, and each option given. The compatibility level is
/// none when not given or 0; -1 for the server's highest; else one some
/// release accepts ("invalid level: %d"). The recovery model is spelt as
/// its set spells it.
struct DatabaseReading : ReadingResult {
  std::string name;
  std::optional<std::string> owner;
  std::optional<std::string> recovery;
  std::optional<bool> rcsi;
  std::optional<std::int64_t> level;
};
DatabaseReading readDatabase(const ResourceBlock& rb, const ParseContext& ctx);

/// A Query Store: never in master or tempdb; present or absent; a size in
/// MB (0 or more) or a map of size tiers whose every entry reads as sizes,
/// not both.
struct QueryStoreReading : ReadingResult {
  std::string database;
  std::optional<std::int64_t> sizeMB;
  /// The size tiers, when given.
  std::optional<std::map<std::string, std::string>> sizeMap;
};
QueryStoreReading readQueryStore(const ResourceBlock& rb, const ParseContext& ctx);

/// A linked server: its name, the creation texts as written (empty when
/// not given; the catalog falls back to the database), and each option
/// given. A collation name and collation compatibility exclude each other.
struct LinkedServerReading : ReadingResult {
  std::string name;
  std::string provider, dataSource, catalog, product;
  /// The boolean options given, by attribute.
  std::map<std::string, bool, std::less<>> flags;
  std::optional<std::int64_t> connectTimeout, queryTimeout;
  std::optional<std::string> collationName;
};
LinkedServerReading readLinkedServer(const ResourceBlock& rb, const ParseContext& ctx);

/// A linked login: the mapping of a linked server for one local login
/// (none for the default mapping). use_self excludes a remote login and its
/// credential, the vault credential holding the remote password.
struct LinkedLoginReading : ReadingResult {
  std::string server;
  std::string login;
  bool useSelf = false;
  std::string remoteLogin;
  std::string credential;
};
LinkedLoginReading readLinkedLogin(const ResourceBlock& rb, const ParseContext& ctx);

/// A login: its name and each property given. A sid attribute is a binary
/// literal of 1 to 85 bytes. The credential is needed only to create a SQL
/// login: when it is missing or empty, noCredential says so.
struct LoginReading : ReadingResult {
  std::string name;
  std::optional<bool> disabled, checkPolicy, checkExpiration;
  std::optional<std::string> credential;
  base::Error noCredential;
  std::optional<std::string> sid;
  std::optional<std::string> defaultDatabase;
};
LoginReading readLogin(const ResourceBlock& rb, const ParseContext& ctx);

/// Refuses a SID for login that is not "0x" and 1 to 85 bytes in
/// hexadecimal, as one that goes into CREATE LOGIN unquoted must be; from
/// says where it came from ("the sid attribute", "the SID map").
base::Error CheckSID(std::string_view login, std::string_view from, std::string_view sid);

}  // namespace tessaro::vorn
