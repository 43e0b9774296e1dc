/*
 * Keeps the target context's database lists and variables. PopulateDatabases fills Databases and
 * Collation from the server. AddConfiguredDatabase then checks both, so it refuses names the
 * server already has, and system names judged by its collation. PotentialUserDatabases joins the
 * two lists. Every look-up goes through a base::Fold key, matching the FoldedName and
 * FoldedDatabase indexes.
 */
#include "vorn/config/parse_context.h"

#include "base/utf8.h"
#include "ormo/databases.h"
#include "ormo/sysdb.h"
#include "pkg/unique/unique.h"

namespace tessaro::vorn {
namespace {

bool contains(const FoldedList<std::string, FoldedName>& list, std::string_view name) {
  // Folding here keeps the look-up in step with the list's FoldedName index.
  return list.containsKey(base::Fold(name));
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return unique::Strings(a);
}

}  // namespace

std::string FoldedName(const std::string& name) { return base::Fold(name); }
std::string FoldedDatabase(const database& db) { return base::Fold(db.name); }

ParseContext NewParseContext() {
  ParseContext ctx;
  ctx.Context.mode = hcl::EvalContext::Mode::Variables;
  return ctx;
}

base::Error ParseContext::PopulateDatabases(const ormo::Server& srv) {
  auto all = ormo::AllDatabases(srv);
  if (!all) return base::Wrap("srv.alldatabases", all.error());
  std::vector<database> dbs;
  dbs.reserve(all->size());
  // The system flag is judged with the server's own collation, because the context's Collation is
  // not set until after the loop.
  for (const auto& db : *all) dbs.push_back(database{db.Name, ormo::IsSystemDatabase(db.Name, srv.Collation)});
  // Every field is assigned only after the read succeeds, so a failure returns earlier and leaves
  // the old list, flag and collation in place.
  Databases = std::move(dbs);
  DatabasesRead = true;
  Collation = srv.Collation;
  return {};
}

bool ParseContext::DatabaseExists(std::string_view name) const {
  return Databases.containsKey(base::Fold(name));
}

bool ParseContext::AddConfiguredDatabase(std::string_view name, std::string_view key) {
  // Until PopulateDatabases runs, DatabaseExists finds nothing and Collation is empty, so only
  // duplicates and system names are refused then.
  if (name.empty() || contains(ConfiguredDatabases, name) || DatabaseExists(name) ||
      ormo::IsSystemDatabase(name, Collation))
    return false;
  ConfiguredDatabases.emplace_back(name);
  // An empty key is not stored, so ConfiguredDatabaseKey answers "" for that database just as for
  // an unknown one.
  if (!key.empty()) ConfiguredDatabaseKeys.emplace(base::Fold(name), key);
  return true;
}

std::string ParseContext::ConfiguredDatabaseKey(std::string_view name) const {
  auto it = ConfiguredDatabaseKeys.find(base::Fold(name));
  return it == ConfiguredDatabaseKeys.end() ? "" : it->second;
}

std::vector<std::string> ParseContext::PotentialUserDatabases() const {
  std::vector<std::string> names;
  for (const auto& d : Databases)
    if (!d.system) names.push_back(d.name);
  return concat(std::move(names), ConfiguredDatabases);
}

void ParseContext::AddVariable(const std::string& name, hcl::Value value) {
  // Setting the mode lets a default-constructed, literal context start evaluating variables once
  // one is added.
  Context.mode = hcl::EvalContext::Mode::Variables;
  Context.variables[name] = std::move(value);
}

}  // namespace tessaro::vorn
