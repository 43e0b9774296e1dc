// The database handler: creates a missing database, drops one that must be
// absent, and converges its owner, recovery model, read committed snapshot
// isolation and compatibility level. Every statement runs in master.

#include "vorn/types/database.h"

#include <optional>
#include <string>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/databases.h"
#include "ormo/lake/odbc.h"
#include "ormo/server.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/handler_util.h"
#include "vorn/plan/server_refusals.h"
#include "vorn/types/type_description.h"
#include "vorn/types/resource_key.h"
#include "vorn/plan/catalog_refusals.h"

namespace tessaro::vorn {

const AttributeList& databaseAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{
      "database",
      {attrNameVar("database"), attrNameVar("name"),
       attrNameVar("owner").NotBlank("database '{name}' owner can't be blank"), attrBool("rcsi"),
       attrTextVar("recovery_model")
           .OneOf({"SIMPLE", "FULL", "BULK_LOGGED"}, Letters::AnyCase, "database '{name}' {attr} must be {set}")
           .NotBlank("database '{name}' recovery_model can't be blank"),
       attrNumber("compatibility_level", Reading::Variables)},
      Refused,
      {},
      {},
      {"name", "database"}};
  return rows;
}

DatabaseReading readDatabase(const ResourceBlock& rb, const ParseContext& ctx) {
  DatabaseReading out;
  AttributeReader r(rb, ctx);
  if (auto name = r.ObjectName()) out.name = *name;
  out.owner = r.Text("owner");
  out.recovery = r.Text("recovery_model");
  out.rcsi = r.Bool("rcsi");
  auto level = r.Number("compatibility_level");
  if (rb.Ensure == "absent")
    if (base::Error e = RefuseSystemDrop(DropKind::Database, out.name, ctx.Collation)) r.Fault(e);
  r.ReadTheRest();
  r.Finish(out);
  if (out.rcsi && *out.rcsi && NamedOneOf(out.name, {"master", "tempdb", "msdb"}, ctx.Collation))
    AddFaultAt(out, rb, "rcsi", base::New("READ_COMMITTED_SNAPSHOT can't be switched on in master, tempdb or msdb"));
  if (level && *level != 0) {
    if (*level != -1 && !ormo::KnownCompat(*level))
      AddFaultAt(out, rb, "compatibility_level", base::Errorf("invalid level: %d", *level));
    else
      out.level = *level;
  }
  return out;
}

namespace {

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
  DatabaseHandler(const DatabaseReading& want, const HandlerTarget& t)
      : srv_(t.srv), run_(t.srv, t.apply), want_(want) {}

  ProcessResult Process();

 private:
  std::optional<ormo::Database> created(const std::string& owner);
  bool converge(const ormo::Database& db);
  bool owner(const ormo::Database& db, const std::string& qdb);
  bool recovery(const ormo::Database& db, const std::string& qdb);
  bool rcsi(const ormo::Database& db, const std::string& qdb);
  bool compatibility(const ormo::Database& db, const std::string& qdb);
  bool aloneIn(const std::string& database, std::string_view why);

  const ormo::Server& srv_;
  HandlerRun run_;
  DatabaseReading want_;
  const std::string& name_ = want_.name;  // as configured
};

ProcessResult DatabaseHandler::Process() {
  if (base::Error err = want_.First()) return run_.Fail(err);
  std::string owner = want_.owner.value_or("");

  auto [db, err] = ormo::GetDatabase(srv_, name_);
  if (err) return run_.Fail(base::Wrap("getdatabase", err));
  if (Untouchable(db)) return run_.Done();

  if (want_.ensure == "absent") {
    if (!db.Exists) return run_.Done();
    run_.Found(base::Sprintf("Database: '%s' is present; should be ABSENT", name_), Tone::Removal);
    auto drop = db.ScriptDrop();
    if (!drop) return run_.Fail(base::Wrap("db.scriptdrop", drop.error()));
    if (leaveDatabase(run_, srv_, db.Name) && aloneIn(db.Name, "DROP DATABASE fails while it is in use"))
      runScripts(run_, *drop, "drop-s.execute");
    return run_.Done();
  }
  if (!db.Exists) {
    if (want_.ensure != "present") return run_.Done();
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
    } else if (!want_.owner && !want_.recovery && !want_.rcsi && !want_.level) {
      // Nothing to compare after creation: the new database is not read
      // back.
      return run_.Done();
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
    for (auto [attr, given] : {std::pair{"recovery_model", want_.recovery.has_value()},
                               std::pair{"rcsi", want_.rcsi.has_value()},
                               std::pair{"compatibility_level", want_.level.has_value()}})
      if (given) logMessage(srv_.InstanceName, base::Sprintf("Database: '%s' %s: compared after creation", name_, attr));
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
  if (!want_.owner) return true;
  const std::string& want = *want_.owner;
  if (base::CollationEqual(want, db.Owner, srv_.Collation)) return true;
  auto qowner = QuotedName(run_, want);
  if (!qowner) return false;
  run_.Found(base::Sprintf("Database: '%s' owner is '%s'; should be '%s'", name_, db.Owner, want));
  // Azure SQL Database changes a database's owner only from a connection
  // to that database.
  return run_.RunIn(srv_.AzureDB() ? db.Name : "master",
                    "ALTER AUTHORIZATION ON DATABASE::" + qdb + " TO " + *qowner + ";", "s.execute");
}

bool DatabaseHandler::recovery(const ormo::Database& db, const std::string& qdb) {
  if (!want_.recovery) return true;
  const std::string& want = *want_.recovery;
  if (base::EqualFold(want, db.RecoveryModel)) return true;
  run_.Found(base::Sprintf("Database: '%s' recovery model is '%s'; should be '%s'", name_, db.RecoveryModel, want));
  return run_.Run("ALTER DATABASE " + qdb + " SET RECOVERY " + want + ";", "s.execute");
}

// ALTER DATABASE's documentation: without a termination clause, SET
// READ_COMMITTED_SNAPSHOT waits indefinitely while other sessions use the
// database. It is sent only when none do, and waits at most the session
// wait time-out for the ones that come meanwhile; tessaro never ends other
// users' sessions (no ROLLBACK termination).
bool DatabaseHandler::rcsi(const ormo::Database& db, const std::string& qdb) {
  if (!want_.rcsi) return true;
  bool want = *want_.rcsi;
  if (want == db.RCSI) return true;
  run_.Found(base::Sprintf("Database: '%s' read committed snapshot is '%s'; should be '%s'", name_,
                           db.RCSI ? "true" : "false", want ? "TRUE" : "FALSE"));
  if (!leaveDatabase(run_, srv_, db.Name) || !aloneIn(db.Name, "READ_COMMITTED_SNAPSHOT waits until they leave"))
    return false;
  if (run_.Run("ALTER DATABASE " + qdb + " SET READ_COMMITTED_SNAPSHOT " + (want ? "ON" : "OFF") + ";", "s.execute",
               ormo::SessionWaitTimeout))
    return true;
  if (base::Is(run_.result.Error, ormo::lake::ErrOutcomeUnknown))
    run_.result.Error = base::Wrap(
        base::Sprintf("Database: '%s': READ_COMMITTED_SNAPSHOT got no answer within %d seconds: it waits while other "
                      "sessions hold the database, and tessaro never ends other users' sessions; its outcome is "
                      "unknown",
                      name_, static_cast<std::int64_t>(ormo::SessionWaitTimeout.count())),
        run_.result.Error);
  return false;
}

// In apply mode, refuses a change that other sessions in the database keep
// from happening before it is sent: false when the handler must return.
bool DatabaseHandler::aloneIn(const std::string& database, std::string_view why) {
  if (!run_.applying()) return true;
  auto others = ormo::OtherSessions(srv_, database);
  if (!others) return run_.Stop(base::Wrap("othersessions", others.error()));
  if (*others == 0) return true;
  return run_.Stop(base::Errorf("Database: '%s': other sessions hold the database (%d): %s, and tessaro never ends "
                                "other users' sessions; nothing was sent",
                                name_, *others, why));
}

bool DatabaseHandler::compatibility(const ormo::Database& db, const std::string& qdb) {
  if (!want_.level) return true;
  std::int64_t level = *want_.level;
  if (level == -1) {
    auto max = srv_.MaxCompat();
    if (!max) return run_.Stop(max.error());
    // The highest level never lowers a database already above it (one of
    // an engine newer than the releases this program knows).
    if (db.CompatibilityLevel >= *max) return true;
    level = *max;
  }
  if (base::Error err = srv_.ValidCompat(static_cast<int>(level))) return run_.Stop(err);
  if (level == db.CompatibilityLevel) return true;
  return run_.Change(base::Sprintf("Database: %s compatibility level is %d; should be %d", name_,
                                   static_cast<int>(db.CompatibilityLevel), level),
                     base::Sprintf("ALTER DATABASE %s SET COMPATIBILITY_LEVEL = %d;", qdb, level), "s.execute");
}

}  // namespace

ProcessResult processDatabase(const DatabaseReading& want, const HandlerTarget& t) {
  return DatabaseHandler(want, t).Process();
}

TypeDescription databaseType() {
  TypeDescription d = Describe<DatabaseReading, readDatabase, processDatabase>(
      "database",
      [](const ResourceBlock& rb, const ParseContext& ctx) { return KeyOf("/database/", OwnName(rb, ctx)); },
      databaseAttributeRows);
  d.creates = [](const ResourceReading& r) {
    return std::vector<ServerObject>{{ObjectKind::Database, As<DatabaseReading>(r).name}};
  };
  d.altersByDefault = "model";
  // ALTER AUTHORIZATION names the owner as a principal; a Windows name may
  // come in through a group's login and is left to the server.
  d.references = {{.attribute = "owner",
                   .kind = ObjectKind::Login,
                   .names = [](const ResourceReading& r) { return NamesOf(As<DatabaseReading>(r).owner); },
                   .refusal = [](const ResourceReading&, const std::string& name) {
                     return MissingObjectWords("find", "principal", name);
                   }}};
  return d;
}

}  // namespace tessaro::vorn
