// The database handler: creates a missing database, drops one that must be
// absent, and converges its owner, recovery model, read committed snapshot
// isolation and compatibility level. Every statement runs in master.

#include <map>
#include <optional>
#include <string>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/databases.h"
#include "vorn/handlers/handler_util.h"
#include "vorn/handlers/attribute_lists.h"
#include "vorn/handlers/handlers.h"
#include "vorn/handlers/readers.h"

namespace tessaro::vorn {
namespace {

// The recovery model goes into SET RECOVERY as a keyword, so only the
// models of the attribute's set pass, in any case.
bool recoveryModel(std::string_view model) {
  for (auto m : HandlerAttributeList("database").attribute("recovery_model").values)
    if (base::EqualFold(model, m)) return true;
  return false;
}

// Runs the statements of a change script, each in its own database, the
// first failure wrapped with label ending the run.
bool runScripts(HandlerRun& run, const ormo::tsql::ScriptArray& scripts, std::string_view label) {
  for (const auto& s : scripts.Scripts)
    if (!run.RunIn(s.Database, s.Statement, label)) return false;
  return true;
}

// A database is dropped, and its RCSI changed, only while no other
// connection is in it: the handle's own idle ones are closed first.
bool leaveDatabase(HandlerRun& run, const ormo::Server& srv, std::string_view name) {
  if (!run.applying()) return true;
  if (base::Error err = srv.CloseDB(name)) return run.Stop(base::Wrap("s.closedb", err));
  return true;
}

class DatabaseHandler {
 public:
  DatabaseHandler(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv, bool apply)
      : rb_(rb), ctx_(ctx), srv_(srv), run_(srv, apply) {}

  ProcessResult Process();

 private:
  std::optional<ormo::Database> created(const std::string& owner);
  bool converge(const ormo::Database& db);
  bool owner(const ormo::Database& db, const std::string& qdb);
  bool recovery(const ormo::Database& db, const std::string& qdb);
  bool rcsi(const ormo::Database& db, const std::string& qdb);
  bool compatibility(const ormo::Database& db, const std::string& qdb);

  const ResourceBlock& rb_;
  const ParseContext& ctx_;
  const ormo::Server& srv_;
  HandlerRun run_;
  std::string name_;  // as configured
  std::map<std::string, std::string> texts_;
  DatabaseReading reading_;
};

ProcessResult DatabaseHandler::Process() {
  if (base::Error err = RefuseOtherAttributes(rb_, "database")) return run_.Fail(err);
  reading_ = readDatabase(rb_, ctx_);
  if (base::Error err = reading_.First()) return run_.Fail(err);
  auto name = rb_.GetNameContext(ctx_, {"name", "database"});
  if (!name) return run_.Fail(base::Wrap("rb.getname", name.error()));
  name_ = std::move(*name);
  texts_ = rb_.GetMapOfStringsContext(ctx_);
  // The map of texts leaves out a value that is not a text and one whose
  // expression fails, which would then read as blank: each is its own fault.
  for (const char* attr : {"owner", "recovery_model"}) {
    if (!rb_.Exists(attr) || texts_.contains(attr)) continue;
    if (auto v = rb_.GetStringContext(ctx_, attr); !v) return run_.Fail(v.error());
  }
  if (auto it = texts_.find("recovery_model"); it != texts_.end() && !it->second.empty() && !recoveryModel(it->second))
    return run_.Fail(base::Errorf("database '%s' recovery_model must be SIMPLE, FULL or BULK_LOGGED", name_));
  std::string owner = texts_.contains("owner") ? texts_["owner"] : "";

  auto [db, err] = ormo::GetDatabase(srv_, name_);
  if (err) return run_.Fail(base::Wrap("getdatabase", err));
  if (Untouchable(db)) return run_.Done();

  if (rb_.Ensure == "absent") {
    if (!db.Exists) return run_.Done();
    run_.Found(base::Sprintf("Database: '%s' is present; should be ABSENT", name_), Tone::Removal);
    auto drop = db.ScriptDrop();
    if (!drop) return run_.Fail(base::Wrap("db.scriptdrop", drop.error()));
    if (leaveDatabase(run_, srv_, db.Name)) runScripts(run_, *drop, "drop-s.execute");
    return run_.Done();
  }
  if (!db.Exists) {
    if (rb_.Ensure != "present") return run_.Done();
    run_.Found(base::Sprintf("Database: '%s' is absent; should be PRESENT", name_));
    auto create = db.ScriptCreate(owner);
    if (!create) return run_.Fail(base::Wrap("db.scriptcreate", create.error()));
    if (!runScripts(run_, *create, "create-s.execute")) return run_.Done();
    if (!run_.applying()) {
      // Nothing was created: compare with what the creation would leave,
      // with no second read of a database known to be missing.
      auto fresh = created(owner);
      if (!fresh) return run_.Done();
      db = std::move(*fresh);
    } else {
      auto again = ormo::GetDatabase(srv_, name_);
      if (again.err) return run_.Fail(base::Wrap("create-getdatabase", again.err));
      if (!again.value.Exists) return run_.Fail(base::Errorf("new database doesn't exist: %s", name_));
      db = std::move(again.value);
    }
  }
  converge(db);
  return run_.Done();
}

// The database as the creation statements would leave it, for the test
// pass to compare with: a new database takes its options from model and
// its owner from the ownership statement. A server without a model
// database to read (Azure SQL Database) leaves the options to be compared
// after creation; nothing comes back then, or on a failure.
std::optional<ormo::Database> DatabaseHandler::created(const std::string& owner) {
  auto [model, err] = ormo::GetDatabase(srv_, "model");
  if (err) return run_.Stop(base::Wrap("model-getdatabase", err)), std::nullopt;
  if (!model.Exists) {
    for (const char* attr : {"recovery_model", "rcsi", "compatibility_level"})
      if (rb_.Exists(attr))
        logMessage(srv_.InstanceName, base::Sprintf("Database: '%s' %s: compared after creation", name_, attr));
    return std::nullopt;
  }
  ormo::Database db = std::move(model);
  db.ID = 0;
  db.Name = name_;
  db.Owner = owner.empty() ? "sa" : owner;
  db.OwnerSID.clear();
  db.System = false;
  db.Writable = true;
  return db;
}

bool DatabaseHandler::converge(const ormo::Database& db) {
  auto qdb = QuotedName(run_, db.Name);
  return qdb && owner(db, *qdb) && recovery(db, *qdb) && rcsi(db, *qdb) && compatibility(db, *qdb);
}

bool DatabaseHandler::owner(const ormo::Database& db, const std::string& qdb) {
  if (!rb_.Exists("owner")) return true;
  const std::string& want = texts_["owner"];
  if (want.empty()) return run_.Stop(base::Errorf("database '%s' owner can't be blank", name_));
  if (base::EqualFold(want, db.Owner)) return true;
  auto qowner = QuotedName(run_, want);
  return qowner && run_.Change(base::Sprintf("Database: '%s' owner is '%s'; should be '%s'", name_, db.Owner, want),
                               "ALTER AUTHORIZATION ON DATABASE::" + qdb + " TO " + *qowner + ";", "s.execute");
}

bool DatabaseHandler::recovery(const ormo::Database& db, const std::string& qdb) {
  if (!rb_.Exists("recovery_model")) return true;
  std::string want = base::Upper(texts_["recovery_model"]);
  if (want.empty()) return run_.Stop(base::Errorf("database '%s' recovery_model can't be blank", name_));
  if (base::EqualFold(want, db.RecoveryModel)) return true;
  return run_.Change(
      base::Sprintf("Database: '%s' recovery model is '%s'; should be '%s'", name_, db.RecoveryModel, want),
      "ALTER DATABASE " + qdb + " SET RECOVERY " + want + ";", "s.execute");
}

bool DatabaseHandler::rcsi(const ormo::Database& db, const std::string& qdb) {
  if (!rb_.Exists("rcsi")) return true;
  auto want = rb_.GetBool("rcsi");
  if (!want) return run_.Stop(base::Wrap("invalid rcsi value", want.error()));
  if (*want == db.RCSI) return true;
  run_.Found(base::Sprintf("Database: '%s' read committed snapshot is '%s'; should be '%s'", name_,
                           db.RCSI ? "true" : "false", *want ? "TRUE" : "FALSE"));
  if (!leaveDatabase(run_, srv_, db.Name)) return false;
  return run_.Run("ALTER DATABASE " + qdb + " SET READ_COMMITTED_SNAPSHOT " + (*want ? "ON" : "OFF") + ";",
                  "s.execute");
}

bool DatabaseHandler::compatibility(const ormo::Database& db, const std::string& qdb) {
  if (reading_.levelUnread) return run_.Stop(base::Wrap("invalid compatibility_level", reading_.levelUnread));
  if (!reading_.level) return true;
  std::int64_t level = *reading_.level;
  if (level == -1) {
    auto max = srv_.MaxCompat();
    if (!max) return run_.Stop(max.error());
    level = *max;
  }
  if (base::Error err = srv_.ValidCompat(static_cast<int>(level))) return run_.Stop(err);
  if (level == db.CompatibilityLevel) return true;
  return run_.Change(base::Sprintf("Database: %s compatibility level is %d; should be %d", name_,
                                   static_cast<int>(db.CompatibilityLevel), level),
                     base::Sprintf("ALTER DATABASE %s SET COMPATIBILITY_LEVEL = %d;", qdb, level), "s.execute");
}

}  // namespace

ProcessResult processDatabase(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv, bool apply) {
  return DatabaseHandler(rb, ctx, srv, apply).Process();
}

}  // namespace tessaro::vorn
