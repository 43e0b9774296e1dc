#pragma once
// The registry of recognisers. Each feature area registers, from its own
// source file under model/, the statement shapes it answers:
//
//   namespace {
//   void Register(sim::Registry& r) {
//     r.Statement("logins.exists", "SELECT 1 FROM sys.server_principals WHERE name = @p1",
//                 [](sim::Call& c) { ... c.reply.Rows(rs); });
//   }
//   SIM_RECOGNISERS(Register);
//   }
//
// A statement is answered by the most specific pattern that matches it
// whole; a batch no pattern matches whole is split at semicolons and each
// statement looked up alone.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sim/pattern.h"
#include "sim/reply.h"
#include "sim/session.h"
#include "sim/state.h"
#include "sim/value.h"

namespace tessaro::sim {

/// What a recogniser's handler works with: the state (locked for the
/// request), the session, the statement with its captures and parameters,
/// and the reply it fills.
struct Call {
  State& state;
  Session& session;
  const std::string& text;           // the statement as sent
  const Captures& match;             // what the pattern's placeholders captured
  const std::vector<Param>& params;  // RPC parameters (empty for a batch)
  Reply& reply;

  /// The parameter of that name ("@p1" or "p1", without regard to case),
  /// or null.
  const Value* Parameter(std::string_view name) const;
  /// The parameter's value, or the capture labelled like it ("@p1" or
  /// "p1"), so a pattern serves both parameterised and literal forms.
  Value Arg(std::string_view name) const;
};

using Handler = std::function<void(Call&)>;

/// Decides, from the statement as sent, whether a matching recogniser
/// takes it (for shapes a pattern alone cannot tell apart).
using Guard = std::function<bool(const std::string& text)>;

/// What a statement does to its connection's transaction when it
/// succeeds.
enum class Work { None, Begin, Commit, Rollback };

/// The form of a statement the journal keeps (a secret replaced).
using Masker = std::function<std::string(const std::string& text)>;

/// One statement shape and its answer.
struct Recogniser {
  std::string name;  // "area.what": names it in the journal and in faults
  Pattern pattern;
  Handler handler;
  Guard guard;   // optional
  Masker mask;   // optional: the journal keeps mask(text) in place of text
  bool reads = false;  // a query (see OnlyReads): answered from the state's indexes

  /// The statement as the journal keeps it.
  std::string JournalText(const std::string& text) const { return mask ? mask(text) : text; }
};

/// True when a statement of that pattern only reads: a SELECT (or a WITH
/// query) naming no statement that changes anything. Such a statement's
/// handler looks names up through the state's indexes, so it must not
/// rename an element or put an array in the place of another.
bool OnlyReads(std::string_view pattern);

/// Prepares an area's section of a freshly loaded state (fills defaults,
/// checks the shape); an error rejects the state.
using SectionCheck = std::function<base::Error(State&)>;

/// The set of recognisers the server answers with.
class Registry {
 public:
  /// The registry every SIM_RECOGNISERS block fills.
  static Registry& Global();

  /// Registers a statement shape (in a batch or as sp_executesql's text).
  void Statement(std::string name, std::string_view pattern, Handler handler, Guard guard = {});
  /// Registers a procedure called by RPC by name; the pattern matches the
  /// procedure name ("msdb.dbo.sp_help_job", with {any} where needed).
  void Procedure(std::string name, std::string_view pattern, Handler handler);
  /// Makes the journal keep the statements of the named recogniser masked.
  void Mask(std::string_view name, Masker mask);
  /// Marks the named recogniser as beginning, committing or rolling back
  /// its connection's transaction (whichever file registers it).
  void Transaction(std::string name, Work work) { work_[std::move(name)] = work; }
  /// What the named recogniser does to the transaction.
  Work WorkOf(const std::string& name) const {
    auto it = work_.find(name);
    return it == work_.end() ? Work::None : it->second;
  }
  /// Registers a check run on every state the server is started with.
  void Section(std::string name, SectionCheck check);

  struct Found {
    const Recogniser* recogniser;
    Captures captures;
  };
  /// The most specific statement recogniser matching the statement.
  std::optional<Found> FindStatement(std::string_view text) const;
  /// The most specific procedure recogniser matching the name.
  std::optional<Found> FindProcedure(std::string_view name) const;
  /// Runs every section check on state.
  base::Error Prepare(State& state) const;

  const std::vector<Recogniser>& statements() const { return statements_; }

 private:
  static std::optional<Found> find(const std::vector<Recogniser>& list, std::string_view text);
  std::vector<Recogniser> statements_;
  std::vector<Recogniser> procedures_;
  std::vector<std::pair<std::string, SectionCheck>> sections_;
  std::map<std::string, Work> work_;
};

/// Runs a registration function on the global registry at start-up.
struct Registrar {
  explicit Registrar(void (*fn)(Registry&)) { fn(Registry::Global()); }
};

}  // namespace tessaro::sim

/// Registers the recognisers of one source file: SIM_RECOGNISERS(fn) with
/// void fn(tessaro::sim::Registry&).
#define SIM_RECOGNISERS(fn) const ::tessaro::sim::Registrar sim_registrar_##fn(fn)
