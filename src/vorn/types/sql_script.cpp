// The SQL script handler: a script file of the configuration's scripts
// folder runs through sqlcmd when its test query does not return the
// expected number of rows, or when the user pushes it by name.

#include "vorn/types/sql_script.h"

#include "vorn/plan/plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/file.h"
#include "base/format.h"
#include "base/path.h"
#include "base/utf8.h"
#include "log/log.h"
#include "ormo/databases.h"
#include "platform/process.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/config/fs.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/handler_contract.h"
#include "vorn/plan/plan.h"
#include "vorn/kit/sqlcmd.h"
#include "vorn/types/type_description.h"
#include "vorn/types/resource_key.h"

namespace tessaro::vorn {

const AttributeList& sqlScriptAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{
      "sql_script",
      {attrTextVar("test_query").Required(Need::Always), attrTextVar("script_file"), attrTextVar("script"),
       attrTextVar("file"), attrTextVar("database"), attrNumber("expected_rows")},
      ScriptVariables,
      {"present"},
      "sql_script resources ensure must be 'present'"};
  return rows;
}
namespace {

constexpr std::string_view kScripts = "scripts";

base::Error outside(std::string_view file) { return base::Errorf("script file outside the scripts folder: %s", file); }

// The canonical disk path with every link followed; errno says why not.
bool realPath(const std::string& path, std::string& out) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return false;
  out = real;
  std::free(real);
  return true;
}

bool missingErrno() { return errno == ENOENT || errno == ENOTDIR; }

base::Error statError(const std::string& path) {
  return base::Wrap("fs.stat-relative", base::Errorf("stat %s: %s", path, std::strerror(errno)));
}

// The script's canonical disk path, for sqlcmd -i. The file must lie inside
// the scripts folder of the configuration folder once every link is
// followed: a name that climbs out ("../x.sql"), an absolute one, or a link
// to elsewhere is refused, since the script would run with the target's
// rights whatever file it names.
base::Result<std::string> scriptPath(const std::string& file) {
  std::string rel = file;
  for (char& c : rel)
    if (c == '\\') c = '/';
  if (!base::IsLocalPath(rel)) return base::Fail(outside(file));
  auto folder = FS().AbsPath(std::string(kScripts));
  if (!folder) return base::Fail(base::Wrap("fs.abspath", folder.error()));
  // The view finds the name ignoring case; it refuses a link that leaves
  // the configuration folder, which the checks below then name.
  auto path = FS().AbsPath(base::JoinPath(kScripts, rel));
  std::string abs = path ? *path : base::JoinPath(*folder, base::CleanPath(rel));
  if (!path && !base::Is(path.error(), base::ErrNotExist)) return base::Fail(base::Wrap("fs.abspath", path.error()));

  struct stat st{};
  if (::lstat(abs.c_str(), &st) != 0) {
    if (missingErrno()) return base::Fail(base::Errorf("file not found: %s", abs));
    return base::Fail(statError(abs));
  }
  std::string real, realFolder;
  if (!realPath(abs, real)) {
    if (missingErrno()) return base::Fail(base::Errorf("file not found: %s", abs));
    return base::Fail(statError(abs));
  }
  if (!realPath(*folder, realFolder)) return base::Fail(statError(*folder));
  if (!real.starts_with(realFolder + "/")) return base::Fail(outside(file));
  return real;
}

// The rows the script's test query gives: the count the pass already has
// while nothing has changed since, else asked and kept.
base::Result<std::int64_t> testRows(const ScriptReading& want, const ormo::Server& srv) {
  if (want.counted && want.counted->changes == srv.Changes()) return want.counted->rows;
  auto rows = srv.CountRows(want.database.value_or(srv.Database), want.testQuery);
  if (!rows) return rows;
  want.counted = ScriptReading::Counted{srv.Changes(), *rows};
  return rows;
}

class ScriptHandler {
 public:
  ScriptHandler(const ScriptReading& want, const HandlerTarget& t)
      : want_(want), pushFile_(t.pushFile), srv_(t.srv), run_(t.srv, t.apply),
        databaseCreated_(DatabaseCreatedBefore(want, t.srv, t.plan)) {}

  ProcessResult Process();

 private:
  const ScriptReading& want_;
  std::string_view pushFile_;
  const ormo::Server& srv_;
  HandlerRun run_;
  bool databaseCreated_;  // its database is one a resource before it creates
};

ProcessResult ScriptHandler::Process() {
  const ScriptReading& want = want_;
  if (base::Error err = want.First()) return run_.Fail(err);
  const std::string* file = &want.file;
  std::string database = want.database.value_or(srv_.Database);
  auto path = scriptPath(*file);
  if (!path) return run_.Fail(path.error());
  bool pushed = base::EqualFold(pushFile_, *file);
  run_.result.Pushed = pushed;

  // In a test pass the database the run creates is not there yet: the
  // script is one that runs. In the apply pass it was made before the
  // script, and the test query is asked.
  std::int64_t expected = want.expectedRows;
  bool matched = false;
  if (databaseCreated_ && !run_.applying()) {
    log::Debugf("[%s] %s: database %s is created in this run: the script runs", srv_.InstanceName, *file, database);
  } else {
    auto rows = testRows(want, srv_);
    if (!rows) return run_.Fail(base::Wrap("s.countrows", rows.error()));
    log::Debugf("[%s] %s: expected rows: %d; test query rows: %d", srv_.InstanceName, *file, expected, *rows);
    matched = *rows == expected;
  }
  if (matched && !pushed) return run_.Done();

  run_.Found(matched ? base::Sprintf("SQL Script: '%s' is pushed; SHOULD RUN", *file)
                     : base::Sprintf("SQL Script: '%s' SHOULD RUN", *file));
  // A test pass never runs the tool: without it the script is still shown
  // as one to run, with a warning that apply needs the tool, and the target
  // goes on.
  auto program = platform::LookPath("sqlcmd");
  if (!program && run_.applying()) return run_.Fail(base::New("sqlcmd not found in path"));
  if (!program)
    log::Warnf("[%s] sqlcmd not found in path: apply needs sqlcmd to run the script '%s'", srv_.InstanceName, *file);

  auto cmd = BuildSQLCmd(program ? std::move(*program) : std::string("sqlcmd"), srv_.Connection, *path, database,
                         want.variables);
  if (!cmd) return run_.Fail(cmd.error());

  logSQL(srv_.InstanceName, cmd->line);
  if (!run_.applying()) return run_.Done();
  // The tool runs the script on a connection of its own: what the handle
  // read before may no longer hold, while it runs and after.
  srv_.NoteChange();
  base::Error ran = execSQLCmd(cmd->command);
  srv_.NoteChange();
  if (base::Error err = ran) {
    log::Errorf("[%s] %s", srv_.InstanceName, cmd->line);
    // The tool may have run part of the script before it failed.
    base::Error failed = base::Wrap("execsqlcmd", err);
    return run_.Fail(run_.Record(database, cmd->line, failed));
  }
  if (base::Error unrecorded = run_.Record(database, cmd->line)) return run_.Fail(unrecorded);
  return run_.Done();
}

}  // namespace

// The list refuses an ensure other than present. The file is the first of
// its three names given and not empty.
ScriptReading readSQLScript(const ResourceBlock& rb, const ParseContext& ctx) {
  ScriptReading out;
  AttributeReader r(rb, ctx);
  if (auto query = r.NonEmpty("test_query")) out.testQuery = std::move(*query);
  size_t before = r.Faults().size();
  for (const char* name : {"script_file", "script", "file"})
    if (auto file = r.Text(name, Trim::Yes); file && out.file.empty()) out.file = std::move(*file);
  if (out.file.empty() && r.Faults().size() == before)
    r.Fault(ReadFirstOf(rb, ctx, {"script_file", "script", "file"}).error());
  out.database = r.Text("database", Trim::Yes);
  if (auto rows = r.Number("expected_rows")) out.expectedRows = *rows;
  out.variables = r.Others();
  r.ReadTheRest();
  r.Finish(out);
  return out;
}

ProcessResult processSQLScript(const ScriptReading& want, const HandlerTarget& t) {
  return ScriptHandler(want, t).Process();
}

bool DatabaseCreatedBefore(const ScriptReading& want, const ormo::Server& srv, const PlanView* plan) {
  if (plan == nullptr || !want.database || !plan->CreatedBefore(ObjectKind::Database, *want.database)) return false;
  // A database the server has already is only altered by the resource.
  auto [db, err] = ormo::GetDatabase(srv, *want.database);
  return !err && !db.Exists;
}

std::optional<bool> SQLScriptRuns(const ScriptReading& want, const ormo::Server& srv, std::string_view pushFile,
                                  const PlanView* plan) {
  if (!want.faults.empty() || want.testQuery.empty()) return std::nullopt;
  if (base::EqualFold(pushFile, want.file) || DatabaseCreatedBefore(want, srv, plan)) return true;
  auto rows = testRows(want, srv);
  if (!rows) return std::nullopt;
  return *rows != want.expectedRows;
}

std::vector<base::Error> SQLScriptFaults(const ScriptReading& want) {
  if (!want.faults.empty() || want.file.empty()) return {};
  auto path = scriptPath(want.file);
  if (path) return {};
  return {path.error()};
}

TypeDescription sqlScriptType() {
  TypeDescription d = Describe<ScriptReading, readSQLScript, processSQLScript>(
      "sql_script",
      [](const ResourceBlock& rb, const ParseContext&) {
        return KeyOf("/sql_script/", SaidBy(rb, ReadFirstOf(rb, LiteralContext(), {"script_file", "script", "file"})));
      },
      sqlScriptAttributeRows);
  d.createsAnything = true;
  d.runs = [](const ResourceReading& r, const ormo::Server& srv, std::string_view pushFile, const PlanView* plan) {
    return SQLScriptRuns(As<ScriptReading>(r), srv, pushFile, plan);
  };
  return d;
}

}  // namespace tessaro::vorn
