// The Query Store handler: "present" keeps the Query Store of a user
// database on, read and write, with a maximum storage size given directly or
// chosen from size tiers by the database's data size; "absent" turns it off
// and clears what it captured. One statement carries every change, in
// master. Servers before 2016 and Azure SQL Database are left alone.

#include "vorn/types/query_store.h"

#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/querystore.h"
#include "pkg/sizemap/sizemap.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/handler_util.h"
#include "vorn/plan/plan.h"
#include "vorn/types/resource_key.h"
#include "vorn/types/type_description.h"

namespace tessaro::vorn {

const AttributeList& queryStoreAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{"query_store",
                                  {attrNameVar("database"),
                                   attrUnread("enabled", AttrKind::Any),
                                   {"size_map", AttrKind::Map, Reading::Variables},
                                   attrNumber("size_mb")},
                                  Refused,
                                  {},
                                  {},
                                  {"database"}};
  return rows;
}

QueryStoreReading readQueryStore(const ResourceBlock& rb, const ParseContext& ctx) {
  QueryStoreReading out;
  AttributeReader r(rb, ctx);
  if (auto name = r.ObjectName()) {
    out.database = *name;
    if (NamedOneOf(*name, {"master", "tempdb"}, ctx.Collation))
      r.FaultAt("database", base::New("query store is invalid in master and tempdb"));
  }
  if (rb.Ensure == "alter") r.Fault(base::New("query store only supports Present and Absent (not Alter)"));
  if (r.Has("size_map") && r.Has("size_mb"))
    r.Fault(base::New("query_store resources can't contain size_map AND size_mb"));
  out.sizeMB = r.Number("size_mb");
  if (out.sizeMB && *out.sizeMB < 0)
    r.FaultAt("size_mb", base::Errorf("size_mb can't be negative: %d", *out.sizeMB));
  out.sizeMap = r.Map("size_map");
  // Every entry is read, whatever size the database has.
  if (out.sizeMap)
    if (auto tier = sizemap::LookupSizes(*out.sizeMap, 0); !tier) r.FaultAt("size_map", tier.error());
  r.ReadTheRest();
  r.Finish(out);
  return out;
}

namespace {

// A database that does not exist yet counts with this data size.
constexpr std::int64_t kNewDatabaseMB = 16;

// The Query Store options of a new database: on from 2022, off before, with
// the default maximum size of the version (1000 MB from 2019, 100 before).
ormo::QueryStore newDatabaseQueryStore(int major) {
  ormo::QueryStore qs;
  if (major >= 16) {
    qs.DesiredState = qs.ActualState = 2;
    qs.DesiredStateDesc = qs.ActualStateDesc = "READ_WRITE";
  }
  qs.MaxSizeMB = major >= 15 ? 1000 : 100;
  return qs;
}

class QueryStoreHandler {
 public:
  QueryStoreHandler(const QueryStoreReading& want, const HandlerTarget& t)
      : plan_(t.plan), srv_(t.srv), run_(t.srv, t.apply), want_(want) {}

  ProcessResult Process();

 private:
  // The desired size in MB; nothing when the run was stopped.
  std::optional<std::int64_t> desiredSize(const std::string& database, bool exists);
  void turnOff(const ormo::QueryStore& qs, const std::string& qdb);
  void readWrite(const ormo::QueryStore& qs, const std::string& qdb, std::int64_t size);

  const PlanView* plan_;  // what the resources before it create
  const ormo::Server& srv_;
  HandlerRun run_;
  QueryStoreReading want_;
  const std::string& name_ = want_.database;
};

ProcessResult QueryStoreHandler::Process() {
  if (srv_.AzureDB()) return run_.Done();
  auto major = srv_.MajorVersion();
  if (!major) return run_.Fail(major.error());
  if (*major <= 12) return run_.Done();
  if (base::Error err = want_.First()) return run_.Fail(err);

  auto [db, err] = ormo::GetDatabase(srv_, name_);
  if (err) return run_.Fail(err);
  if (Untouchable(db)) return run_.Done();

  ormo::QueryStoreRead read = ormo::GetQueryStore(srv_, name_);
  if (read.err) return run_.Fail(read.err);
  // A database an earlier resource creates in this run is compared as it
  // will be: with the Query Store options a new database of the version
  // gets, and with the data size of model, which a new database copies.
  bool pending = !read.DatabaseExists && plan_ != nullptr && plan_->CreatedBefore(ObjectKind::Database, name_);
  if (pending) read.Options = newDatabaseQueryStore(*major);
  auto size = pending ? desiredSize("model", true) : desiredSize(name_, read.DatabaseExists);
  if (!size) return run_.Done();
  auto qdb = QuotedName(run_, name_);
  if (!qdb) return run_.Done();
  if (*size == 0 || want_.ensure == "absent") turnOff(read.Options, *qdb);
  else readWrite(read.Options, *qdb, *size);
  return run_.Done();
}

std::optional<std::int64_t> QueryStoreHandler::desiredSize(const std::string& database, bool exists) {
  std::int64_t data_mb = kNewDatabaseMB;
  if (exists) {
    auto mb = ormo::GetDBSizeMB(srv_, database);
    if (!mb) return run_.Stop(mb.error()), std::nullopt;
    data_mb = *mb;
  }
  if (want_.sizeMB) return *want_.sizeMB;
  if (!want_.sizeMap) return 0;
  auto tier = sizemap::LookupSizes(*want_.sizeMap, data_mb);
  if (!tier) return run_.Stop(tier.error()), std::nullopt;
  return tier->found ? tier->size.Megabytes() : 0;
}

// Off. Only a Query Store that must be absent is also cleared: CLEAR deletes
// the captured history, which a Query Store that is merely switched off (a
// size of 0) keeps.
void QueryStoreHandler::turnOff(const ormo::QueryStore& qs, const std::string& qdb) {
  if (qs.DesiredState == 0) return;
  std::string stmt = "ALTER DATABASE " + qdb + " SET QUERY_STORE = OFF;";
  if (want_.ensure == "absent") stmt += " ALTER DATABASE " + qdb + " SET QUERY_STORE CLEAR;";
  run_.Change(base::Sprintf("Database: %s:  Query Store is ON; should be %s", name_, "OFF"), stmt, "srv.execute");
}

void QueryStoreHandler::readWrite(const ormo::QueryStore& qs, const std::string& qdb, std::int64_t size) {
  bool starting = qs.DesiredState == 0;
  std::string stmt;
  std::vector<std::string> options;
  if (starting) {
    run_.Found(base::Sprintf("Database: %s:  Query Store is %s; should be %s (%d MB)", name_, qs.DesiredStateDesc,
                             "READ_WRITE", size));
    stmt = "ALTER DATABASE " + qdb + " SET QUERY_STORE = ON;";
  }
  // A store in ERROR (actual state 3, an internal error) is not recovered
  // by any option: nothing is sent, and the resource fails saying what
  // recovers it.
  if (!starting && (qs.ActualState == 3 || qs.ActualStateDesc == "ERROR")) {
    run_.Found(base::Sprintf("Database: %s: Query store is ERROR; should be %s", name_, "READ_WRITE"));
    run_.Stop(base::Errorf("Database: %s: Query Store is in ERROR state (actual_state 3, an internal error), which "
                           "no option clears: %s recovers it; nothing was sent",
                           name_,
                           srv_.MajorVersion().value_or(14) <= 13
                               ? "ALTER DATABASE " + qdb + " SET QUERY_STORE CLEAR ALL (SQL Server 2016)"
                               : "EXEC sp_query_store_consistency_check in the database"));
    return;
  }
  // A store desired READ_WRITE that the server made read-only is told
  // READ_WRITE again, which it takes once the cause has gone; one that is
  // full stays read-only unless it gets more room, so without a larger
  // size nothing is sent and the resource fails with the reason.
  bool readOnly = !starting && qs.DesiredStateDesc == "READ_WRITE" && qs.ActualStateDesc != "READ_WRITE";
  if (readOnly) {
    std::string reason = qs.ReadOnlyReasonText();
    run_.Found(base::Sprintf("Database: %s: Query store is %s (%s); should be %s", name_, qs.ActualStateDesc, reason,
                             "READ_WRITE"));
    if ((qs.ReadOnlyReason & ormo::kQueryStoreFull) != 0 && size <= qs.MaxSizeMB) {
      run_.Stop(base::Errorf("Database: %s: Query Store is %s: %s; a size_mb above %d MB, or clearing the store, "
                             "lets it write again",
                             name_, qs.ActualStateDesc, reason, qs.MaxSizeMB));
      return;
    }
  }
  if (starting || qs.DesiredStateDesc != "READ_WRITE" || readOnly) {
    if (!starting && !readOnly)
      run_.Found(base::Sprintf("Database: %s: Query store is %s; should be %s", name_, qs.DesiredStateDesc,
                               "READ_WRITE"));
    options.push_back("OPERATION_MODE = READ_WRITE");
  }
  if (starting || qs.MaxSizeMB != size) {
    if (!starting) run_.Found(base::Sprintf("Database: %s: Query store is %d MB; should be %d MB", name_, qs.MaxSizeMB, size));
    options.push_back(base::Sprintf("MAX_STORAGE_SIZE_MB = %d", size));
  }
  if (options.empty()) return;
  if (!stmt.empty()) stmt += " ";
  stmt += "ALTER DATABASE " + qdb + " SET QUERY_STORE (";
  for (size_t i = 0; i < options.size(); ++i) stmt += (i ? ", " : "") + options[i];
  stmt += ")";
  run_.Run(stmt, "srv.execute");
}

}  // namespace

ProcessResult processQueryStore(const QueryStoreReading& want, const HandlerTarget& t) {
  return QueryStoreHandler(want, t).Process();
}

TypeDescription queryStoreType() {
  TypeDescription d = Describe<QueryStoreReading, readQueryStore, processQueryStore>(
      "query_store",
      [](const ResourceBlock& rb, const ParseContext& ctx) { return KeyOf("/query_store/", OwnName(rb, ctx)); },
      queryStoreAttributeRows);
  // The store goes with its database.
  d.within = [](const ResourceReading& r) {
    return std::vector<ServerObject>{{ObjectKind::Database, As<QueryStoreReading>(r).database}};
  };
  // ALTER DATABASE of a database that is not there.
  d.references = {{.attribute = "database",
                   .kind = ObjectKind::Database,
                   .names = [](const ResourceReading& r) { return NamesOf(As<QueryStoreReading>(r).database); },
                   .refusal = [](const ResourceReading&, const std::string& name) {
                     return base::Sprintf("User does not have permission to alter database '%s', the database does "
                                          "not exist, or the database is not in a state that allows access checks.",
                                          name);
                   }}};
  return d;
}

}  // namespace tessaro::vorn
