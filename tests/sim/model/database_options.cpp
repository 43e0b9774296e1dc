// ALTER DATABASE [x] SET ...: RECOVERY, READ_COMMITTED_SNAPSHOT,
// COMPATIBILITY_LEVEL and the Query Store options (= ON | OFF, CLEAR, and
// (OPERATION_MODE = ..., MAX_STORAGE_SIZE_MB = n), either option alone).
//
// A server waits without end for READ_COMMITTED_SNAPSHOT (without a
// termination clause) while another session is in the database, and so
// does the simulator: nothing is answered until the client cancels the
// statement or goes. It is refused for master, tempdb and msdb.
//
// State, inside a database: query_store {desired_state (0 OFF, 1 READ_ONLY,
// 2 READ_WRITE), desired_state_desc, actual_state_desc, readonly_reason,
// max_storage_size_mb, current_storage_size_mb, captured_queries (emptied
// by CLEAR)}.
//
// A store desired READ_WRITE that has filled its MAX_STORAGE_SIZE_MB is
// READ_ONLY (readonly_reason 65536); it writes again only once it is told
// OPERATION_MODE = READ_WRITE while it has room (a larger size, or CLEAR).

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/format.h"
#include "base/utf8.h"
#include "sim/model/catalog.h"
#include "sim/model/user_transaction.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

bool isSystem(const State& state, std::string_view name) {
  return catalog::Same(state, name, "master") || catalog::Same(state, name, "tempdb");
}

// The database the statement alters, when it may be altered; else the
// server's error is answered and the result is null.
Json* alterableDatabase(Call& c) {
  if (RefusedInTransaction(c, "ALTER DATABASE")) return nullptr;
  const std::string& name = c.match.Get("db");
  Json* db = c.state.FindDatabase(name);
  if (!db || db->contains("snapshot_of")) {
    c.reply.Error(5011, base::Sprintf("User does not have permission to alter database '%s', the database does not "
                                      "exist, or the database is not in a state that allows access checks.",
                                      name));
    return nullptr;
  }
  std::string canonical = catalog::Text(*db, "name");
  if (catalog::Text(*db, "state", "ONLINE") != "ONLINE") {
    c.reply.Error(942, base::Sprintf("Database '%s' cannot be opened because it is offline.", canonical), 14);
    return nullptr;
  }
  if (db->value("read_only", false)) {
    c.reply.Error(5004, "To use ALTER DATABASE, the database must be in a writable state in which a checkpoint can "
                        "be executed.");
    return nullptr;
  }
  return db;
}

void cannotSet(Call& c, std::string_view option, const Json& db) {
  c.reply.Error(5058, base::Sprintf("Option '%s' cannot be set in database '%s'.", option, catalog::Text(db, "name")));
}

void recovery(Call& c) {
  // Azure SQL Database has no recovery model option; a managed instance's
  // databases keep theirs.
  if (catalog::AzureSQLDatabase(c.state)) return catalog::NotInAzure(c.reply, "RECOVERY");
  if (catalog::ManagedInstance(c.state)) {
    c.reply.Error(5008, "This ALTER DATABASE statement is not supported. Correct the syntax and execute the statement "
                        "again.");
    return;
  }
  Json* db = alterableDatabase(c);
  if (!db) return;
  std::string model = base::Upper(c.match.Get("model"));
  if (model != "SIMPLE" && model != "FULL" && model != "BULK_LOGGED") {
    c.reply.Error(102, base::Sprintf("Incorrect syntax near '%s'.", c.match.Get("model")));
    return;
  }
  // tempdb's model is fixed; which model master takes is not documented,
  // so its change is refused too.
  std::string name = catalog::Text(*db, "name");
  if (catalog::Same(c.state, name, "tempdb") || catalog::Same(c.state, name, "master"))
    return cannotSet(c, "RECOVERY", *db);
  (*db)["recovery_model"] = model;
}

void syntax(Call& c, const std::string& near) {
  c.reply.Error(102, base::Sprintf("Incorrect syntax near '%s'.", near));
}

void rcsi(Call& c) {
  Json* db = alterableDatabase(c);
  if (!db) return;
  auto on = catalog::OnOff(c.match.Get("value"));
  if (!on) return syntax(c, c.match.Get("value"));
  std::string name = catalog::Text(*db, "name");
  if (isSystem(c.state, name) || catalog::Same(c.state, name, "msdb"))
    return cannotSet(c, "READ_COMMITTED_SNAPSHOT", *db);
  if (catalog::OtherSessions(c.state, *db, c.session.id) > 0) return c.reply.Wait();
  (*db)["rcsi"] = *on;
}

void compatibility(Call& c) {
  Json* db = alterableDatabase(c);
  if (!db) return;
  int level = 0;
  const std::string& text = c.match.Get("level");
  std::from_chars(text.data(), text.data() + text.size(), level);
  auto levels = catalog::CompatLevels(c.state);
  if (std::find(levels.begin(), levels.end(), level) == levels.end()) {
    std::string list;
    for (size_t i = 0; i < levels.size(); ++i) {
      if (i) list += i + 1 == levels.size() ? ", or " : ", ";
      list += std::to_string(levels[i]);
    }
    c.reply.Error(15048, "Valid values of the database compatibility level are " + list + ".");
    return;
  }
  (*db)["compatibility_level"] = level;
}

// The Query Store options of a database, made as a new database has them
// when the state names none.
Json& queryStore(State& state, Json& db) {
  if (!db.contains("query_store")) {
    int64_t size = catalog::MajorVersion(state) >= 15 ? 1000 : 100;
    db["query_store"] = Json{{"desired_state", 0}, {"desired_state_desc", "OFF"}, {"max_storage_size_mb", size}};
  }
  Json& qs = db["query_store"];
  // A store full without a size of its own has used all it had.
  if ((qs.value("readonly_reason", 0) & 65536) && !qs.contains("current_storage_size_mb"))
    qs["current_storage_size_mb"] = qs.value("max_storage_size_mb", int64_t{100});
  return qs;
}

void setMode(Json& qs, int state) {
  static const char* kDesc[] = {"OFF", "READ_ONLY", "READ_WRITE"};
  qs["desired_state"] = state;
  qs["desired_state_desc"] = kDesc[state];
}

// The actual state after a change: that desired, except for a store in
// ERROR, and a store desired READ_WRITE that is read-only, which stays so unless told READ_WRITE
// (told) with room left, and one that is full, which turns read-only.
void settle(Json& qs, bool told) {
  // A store in ERROR (an internal error) stays so whatever it is told: only
  // sp_query_store_consistency_check (2017 on) or CLEAR ALL (2016) recover
  // it, which the simulator does not model.
  if (catalog::Text(qs, "actual_state_desc") == "ERROR") return;
  const int64_t max = qs.value("max_storage_size_mb", int64_t{100});
  const int64_t used = qs.value("current_storage_size_mb", int64_t{0});
  std::string desired = catalog::Text(qs, "desired_state_desc", "OFF");
  bool read_only = catalog::Text(qs, "actual_state_desc", desired) == "READ_ONLY";
  if (desired == "READ_WRITE" && used >= max) {
    qs["actual_state_desc"] = "READ_ONLY";
    qs["readonly_reason"] = 65536;
  } else if (desired != "READ_WRITE" || !read_only || told) {
    qs.erase("actual_state_desc");
    qs.erase("readonly_reason");
  }
}

// Query Store cannot be turned on in master and tempdb.
bool systemRefused(Call& c, const Json& db) {
  if (!isSystem(c.state, catalog::Text(db, "name"))) return false;
  c.reply.Error(12438, base::Sprintf("Cannot perform action because Query Store cannot be enabled on system database %s.",
                                     catalog::Text(db, "name")));
  return true;
}

void queryStoreSwitch(Call& c) {
  Json* db = alterableDatabase(c);
  if (!db) return;
  auto on = catalog::OnOff(c.match.Get("value"));
  if (!on) return syntax(c, c.match.Get("value"));
  if (*on && systemRefused(c, *db)) return;
  Json& qs = queryStore(c.state, *db);
  if (!*on) setMode(qs, 0);
  else if (qs.value("desired_state", 0) == 0) setMode(qs, 2);
  settle(qs, false);
}

void queryStoreClear(Call& c) {
  Json* db = alterableDatabase(c);
  if (!db) return;
  Json& qs = queryStore(c.state, *db);
  qs["captured_queries"] = 0;
  qs["current_storage_size_mb"] = 0;
}

void queryStoreOptions(Call& c) {
  Json* db = alterableDatabase(c);
  if (!db) return;
  if (systemRefused(c, *db)) return;
  Json changed = queryStore(c.state, *db);
  auto options = catalog::SplitList(c.match.Get("options"));
  if (!options) return syntax(c, "(");
  bool told = false;
  for (const auto& option : *options) {
    auto eq = option.find('=');
    std::string key = base::Upper(option.substr(0, eq));
    std::string value = eq == std::string::npos ? "" : option.substr(eq + 1);
    if (key == "OPERATION_MODE") {
      std::string mode = base::Upper(value);
      if (mode != "READ_WRITE" && mode != "READ_ONLY") return syntax(c, value);
      setMode(changed, mode == "READ_WRITE" ? 2 : 1);
      told = mode == "READ_WRITE";
    } else if (key == "MAX_STORAGE_SIZE_MB") {
      int64_t size = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), size);
      if (ec != std::errc() || end != value.data() + value.size() || size <= 0) return syntax(c, value);
      changed["max_storage_size_mb"] = size;
    } else {
      c.reply.Error(50000, "sim: unsupported Query Store option: " + key);
      return;
    }
  }
  settle(changed, told);
  (*db)["query_store"] = std::move(changed);
}

void RegisterDatabaseOptions(Registry& r) {
  r.Statement("databases.set_recovery", "ALTER DATABASE {name:db} SET RECOVERY {name:model}", recovery);
  r.Statement("databases.set_rcsi", "ALTER DATABASE {name:db} SET READ_COMMITTED_SNAPSHOT {name:value}", rcsi);
  r.Statement("databases.set_compatibility", "ALTER DATABASE {name:db} SET COMPATIBILITY_LEVEL = {int:level}",
              compatibility);
  r.Statement("querystore.switch", "ALTER DATABASE {name:db} SET QUERY_STORE = {name:value}", queryStoreSwitch);
  r.Statement("querystore.clear", "ALTER DATABASE {name:db} SET QUERY_STORE CLEAR", queryStoreClear);
  r.Statement("querystore.set_options", "ALTER DATABASE {name:db} SET QUERY_STORE ({any:options})", queryStoreOptions);
}

SIM_RECOGNISERS(RegisterDatabaseOptions);

}  // namespace
}  // namespace tessaro::sim
