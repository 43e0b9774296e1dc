/*
 * Keeps what parsing knows of the target's names: the databases and SQL logins on the server, and
 * the databases, logins and users the configuration itself will create. PopulateDatabases fills
 * the server's databases; the Add methods record pending names as resources declare them, and the
 * Exists queries consult both sides. Names are compared with base::EqualFold, so a name differing
 * only in case is found, not added again.
 */
#include "vorn/parse_context.h"

#include <algorithm>

#include "base/utf8.h"
#include "ormo/databases.h"
#include "ormo/sysdb.h"
#include "pkg/unique/unique.h"

namespace tessaro::vorn {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return base::EqualFold(s, name); });
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return unique::Strings(a);
}

}  // namespace

ParseContext NewParseContext() {
  ParseContext ctx;
  // The evaluation context starts in Variables mode; AddVariable sets it again on every call.
  ctx.Context.mode = hcl::EvalContext::Mode::Variables;
  return ctx;
}

base::Error ParseContext::PopulateDatabases(const ormo::Server& srv) {
  auto all = ormo::AllDatabases(srv);
  // On a failed read Databases is left as it was; it is replaced only once the whole list has been
  // read.
  if (!all) return base::Wrap("srv.alldatabases", all.error());
  std::vector<database> dbs;
  dbs.reserve(all->size());
  // The system flag lets PotentialUserDatabases leave system databases out.
  for (const auto& db : *all) dbs.push_back(database{db.Name, ormo::IsSystemDatabase(db.Name)});
  Databases = std::move(dbs);
  return {};
}

bool ParseContext::DatabaseExists(std::string_view name) const {
  return std::any_of(Databases.begin(), Databases.end(),
                     [&](const database& d) { return base::EqualFold(d.name, name); });
}

bool ParseContext::PendingDatabaseExists(std::string_view name) const { return contains(PendingDatabases, name); }

bool ParseContext::AddPendingDatabase(std::string_view name) {
  // Returns false and adds nothing for an empty name, one already pending, one on the server or a
  // system database; adding "Sales" and then "SALES" keeps one entry.
  if (name.empty() || PendingDatabaseExists(name) || DatabaseExists(name) || ormo::IsSystemDatabase(name)) return false;
  PendingDatabases.emplace_back(name);
  return true;
}

std::vector<std::string> ParseContext::PotentialUserDatabases() const {
  std::vector<std::string> names;
  for (const auto& d : Databases)
    if (!d.system) names.push_back(d.name);
  // Server databases come first, then pending ones, joined through unique::Strings.
  return concat(std::move(names), PendingDatabases);
}

bool ParseContext::SQLLoginExists(std::string_view name) const { return contains(SQLLogins, name); }

bool ParseContext::PendingSQLLoginExists(std::string_view name) const { return contains(PendingSQLLogins, name); }

bool ParseContext::AddPendingSQLLogin(std::string_view name) {
  // sa, in any case, is never recorded as pending, like a name already on the server or pending.
  if (name.empty() || PendingSQLLoginExists(name) || SQLLoginExists(name) || base::EqualFold(name, "sa")) return false;
  PendingSQLLogins.emplace_back(name);
  return true;
}

std::vector<std::string> ParseContext::AllSQLLogins() const { return concat(SQLLogins, PendingSQLLogins); }

bool ParseContext::PendingUserExists(std::string_view database, std::string_view user) const {
  return std::any_of(PendingUsers.begin(), PendingUsers.end(), [&](const pendingUser& u) {
    return base::EqualFold(u.database, database) && base::EqualFold(u.name, user);
  });
}

void ParseContext::AddPendingUser(std::string_view database, std::string_view user) {
  // Empty parts, or a database and user pair already pending, are ignored without a result.
  if (database.empty() || user.empty() || PendingUserExists(database, user)) return;
  PendingUsers.push_back(pendingUser{std::string(database), std::string(user)});
}

void ParseContext::AddVariable(const std::string& name, hcl::Value value) {
  // Setting the mode here lets a variable be added to a context not built by NewParseContext.
  Context.mode = hcl::EvalContext::Mode::Variables;
  Context.variables[name] = std::move(value);
}

}  // namespace tessaro::vorn
