/*
 * Runs change scripts through an Executor: a single script in its own database's pool, and a list
 * either in one pool or through Execute, each with its own failure labels. RunEach is the loop
 * they share, which marks each script and stops at the first failure.
 */
#include "ormo/tsql/script.h"

#include <utility>

namespace tessaro::ormo::tsql {

namespace {

// Marks and runs each script in order through run, which returns the
// failure already labelled; the first failure is kept on its script and
// ends the list.
template <class Run>
base::Error RunEach(ScriptArray& scripts, Run run) {
  for (Script& s : scripts) {
    // Marked before running, so a failed statement also counts as executed.
    s.Executed = true;
    if (base::Error err = run(s.Statement)) {
      s.Error = err;
      return err;
    }
  }
  return {};
}

base::Error RunInPool(ScriptArray& scripts, Executor& server, std::string_view database, std::string_view open_label) {
  auto pool = server.OpenDB(database);
  // A pool failure returns before RunEach, so no script is marked.
  if (!pool) return base::Wrap(open_label, pool.error());
  return RunEach(scripts, [&](std::string_view stmt) { return base::Wrap("db.exec", (*pool)(stmt)); });
}

}  // namespace

base::Error Script::Apply(Executor& server) const {
  // Unlike the list runs, this uses the script's own Database.
  auto pool = server.OpenDB(Database.empty() ? "master" : Database);
  if (!pool) return base::Wrap("srv.opendb", pool.error());
  return base::Wrap("cxn.exec", (*pool)(Statement));
}

void ScriptArray::Add(std::string statement) {
  Scripts.push_back(Script{.Database = "master", .Statement = std::move(statement)});
}

void ScriptArray::AddScripts(const ScriptArray& other) {
  Scripts.insert(Scripts.end(), other.Scripts.begin(), other.Scripts.end());
}

base::Error ScriptArray::Apply(Executor& server) { return RunInPool(*this, server, "master", "srv.dbpool.open"); }

base::Error ScriptArray::ApplyDB(Executor& server, std::string_view database) {
  return RunInPool(*this, server, database, "serv.opendb");
}

base::Error ApplyBatch(Executor& server, ScriptArray& scripts) {
  // The empty database name makes Execute run in master.
  return RunEach(scripts, [&](std::string_view stmt) { return base::Wrap("s.execute", server.Execute("", stmt)); });
}

}  // namespace tessaro::ormo::tsql
