#pragma once
// Change scripts: the T-SQL statements a resource sends to change a server,
// each with the database it is meant for and, once sent, whether it ran
// and how it failed.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/tsql/executor.h"

namespace tessaro::ormo::tsql {

/// One statement and the database it is meant to run in.
struct Script {
  std::string Database{};   // "master" for scripts made by ScriptArray::Add
  std::string Statement{};  // the T-SQL text
  bool Executed = false;    // sent to the server (also when it then failed)
  base::Error Error{};      // the failure of its execution

  /// Runs the statement in the pool of Database ("master" when empty).
  /// Fails wrapped "srv.opendb" when the pool cannot be had and "cxn.exec"
  /// when the statement fails; leaves Executed and Error as they are.
  base::Error Apply(Executor& server) const;
};

/// An ordered list of scripts; the order is the order of execution. The
/// list operations run every statement in the one database they are given,
/// whatever each script's Database says, and stop at the first failure:
/// the statements before it stay applied, the ones after it are neither
/// run nor marked.
struct ScriptArray {
  std::vector<Script> Scripts{};

  /// Appends a script for "master" with the statement, not executed.
  void Add(std::string statement);

  /// Appends all scripts of other in their order.
  void AddScripts(const ScriptArray& other);

  /// Runs every statement in order in the master pool. Fails wrapped
  /// "srv.dbpool.open" when the pool cannot be had (nothing is marked), and
  /// at a failed statement with its error wrapped "db.exec", which is also
  /// set on that script.
  base::Error Apply(Executor& server);

  /// Apply in the pool of database; a pool that cannot be had fails
  /// wrapped "serv.opendb".
  base::Error ApplyDB(Executor& server, std::string_view database);

  size_t size() const { return Scripts.size(); }
  bool empty() const { return Scripts.empty(); }
  Script& operator[](size_t i) { return Scripts[i]; }
  const Script& operator[](size_t i) const { return Scripts[i]; }
  auto begin() { return Scripts.begin(); }
  auto end() { return Scripts.end(); }
  auto begin() const { return Scripts.begin(); }
  auto end() const { return Scripts.end(); }
};

/// Runs every statement of scripts in order through server.Execute in
/// master, marking each as executed; at the first failure sets that
/// script's Error to the failure wrapped "s.execute" and returns it. The
/// server handle's ApplyBatch is this.
base::Error ApplyBatch(Executor& server, ScriptArray& scripts);

}  // namespace tessaro::ormo::tsql
