#pragma once
// What the configuration language knows about one target while its files
// are parsed and its resources processed.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "hcl/eval.h"
#include "hcl/value.h"
#include "ormo/server.h"
#include "vorn/config/folded_list.h"

namespace tessaro::vorn {

class RunSIDMap;

/// A database found on the server.
struct database {
  std::string name;
  bool system = false;  // one of the system databases, whatever the case

  friend bool operator==(const database&, const database&) = default;
};

/// The folded keys the context's lists are indexed by: a name's and a
/// database's name.
std::string FoldedName(const std::string& name);
std::string FoldedDatabase(const database& db);

/// The target's context: its variables, its server's name and version, the
/// databases it has and those the configuration's database resources name,
/// the vault provider and the run's SID map. Names compare without regard
/// to case throughout; each list keeps its order and answers look-ups from
/// its folded index. What the run creates, in processing order, is the
/// plan's (vorn/plan/plan.h), not the context's.
///
/// A default-constructed context evaluates literally: any variable reference
/// is an error. NewParseContext gives one with an empty variable map, in
/// which an unknown variable is the error.
struct ParseContext {
  hcl::EvalContext Context;
  /// Where the value of each variable of Context is written ("file:line"),
  /// by name, for messages about a value that came from one.
  std::map<std::string, std::string> VariablePlaces;
  std::string ServerName;
  FoldedList<database, FoldedDatabase> Databases;
  /// True once Databases holds the server's list: before, a database not in
  /// it may yet exist.
  bool DatabasesRead = false;
  /// The databases the present database resources of the target's files
  /// name, in file order: what a user_databases block or sub-block expands
  /// over besides the server's databases, once every file is read. Only the
  /// parse reads it.
  FoldedList<std::string, FoldedName> ConfiguredDatabases;
  /// How the server compares names (ormo::Server::Collation), set by the
  /// driver once it is connected and with the server's databases; empty
  /// before: the default collation, which ignores case.
  std::string Collation;
  /// The key of the database resource that creates each configured
  /// database, by the database's folded name, where the parse gave one.
  std::map<std::string, std::string> ConfiguredDatabaseKeys;
  std::string ProductVersion;  // "2019", "vNext", ...
  std::string VaultProvider;   // "local" or "repository"
  RunSIDMap* SIDs = nullptr;   // the run's SID map; none: a login resource opens one for itself

  /// Databases becomes every database the server lists, in its order,
  /// DatabasesRead is set and Collation is the server's. A failure is returned wrapped "srv.alldatabases"
  /// and leaves both as they were.
  base::Error PopulateDatabases(const ormo::Server& srv);

  bool DatabaseExists(std::string_view name) const;
  /// Appends name to ConfiguredDatabases, with key as the key of the
  /// resource that creates it, and returns true, unless it is empty,
  /// already there, on the server or a system database's name.
  bool AddConfiguredDatabase(std::string_view name, std::string_view key = {});
  /// The key of the resource that creates the configured database name;
  /// "" for any other database.
  std::string ConfiguredDatabaseKey(std::string_view name) const;
  /// The non-system databases on the server, then the configured ones,
  /// later repeats left out ignoring case.
  std::vector<std::string> PotentialUserDatabases() const;

  /// Sets one variable (the context then evaluates with variables).
  void AddVariable(const std::string& name, hcl::Value value);
};

/// A context with an empty variable map, empty lists and empty texts.
ParseContext NewParseContext();

}  // namespace tessaro::vorn
