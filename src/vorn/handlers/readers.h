#pragma once
// The readings of the handlers of server and database objects: each
// evaluates, once and with no server, the attributes its handler uses
// beyond the kinds, sets and lengths of its attribute list, with the
// rules the configuration alone decides. The check before sending runs
// each (vorn/handlers/reading.h); the handler runs the same reading first
// and works from its values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "vorn/parse_context.h"
#include "vorn/resource_block.h"

namespace tessaro::vorn {

/// What a reading found wrong, one error each, in the order read.
struct ReadingResult {
  std::vector<base::Error> faults;
  /// The first fault, or none.
  base::Error First() const { return faults.empty() ? base::Error() : faults.front(); }
};

/// A database's compatibility level: none when not given or 0; -1 for the
/// server's highest; else one some release accepts ("invalid level: %d").
struct DatabaseReading : ReadingResult {
  std::optional<std::int64_t> level;
  base::Error levelUnread;  // the level's evaluation failed (the list reports it)
};
DatabaseReading readDatabase(const ResourceBlock& rb, const ParseContext& ctx);

/// A Query Store: never in master or tempdb; present or absent; a size in
/// MB (0 or more) or a map of size tiers whose every entry reads as sizes,
/// not both.
struct QueryStoreReading : ReadingResult {
  std::string database;
};
QueryStoreReading readQueryStore(const ResourceBlock& rb, const ParseContext& ctx);

/// A linked server: a collation name and collation compatibility exclude
/// each other.
ReadingResult readLinkedServer(const ResourceBlock& rb, const ParseContext& ctx);

/// A linked login: use_self excludes a remote login and its credential.
ReadingResult readLinkedLogin(const ResourceBlock& rb, const ParseContext& ctx);

/// A login: a sid attribute is a binary literal of 1 to 85 bytes.
ReadingResult readLogin(const ResourceBlock& rb, const ParseContext& ctx);

/// Whether every character of s is a hexadecimal digit.
bool HexDigits(std::string_view s);

/// Refuses a SID for login that is not "0x" and 1 to 85 bytes in
/// hexadecimal, as one that goes into CREATE LOGIN unquoted must be; from
/// says where it came from ("the sid attribute", "the SID map").
base::Error CheckSID(std::string_view login, std::string_view from, std::string_view sid);

}  // namespace tessaro::vorn
