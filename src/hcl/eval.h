#pragma once
// Evaluation of expressions against a set of variables. There are no
// functions: a function call is always a diagnostic.

#include <map>
#include <string>

#include "hcl/ast.h"
#include "hcl/diagnostic.h"
#include "hcl/value.h"

namespace tessaro::hcl {

/// What an expression may refer to.
struct EvalContext {
  enum class Mode {
    Literal,    // any variable reference is an error ("Variables not allowed")
    Variables,  // names are looked up in variables ("Unknown variable")
  };
  Mode mode = Mode::Literal;
  std::map<std::string, Value> variables;

  /// A context with these variables.
  static EvalContext With(std::map<std::string, Value> vars) { return EvalContext{Mode::Variables, std::move(vars)}; }
};

/// The work one evaluation may do: expression steps (each node evaluated
/// once per item of every for expression or directive around it) and
/// bytes of template text built. Far above what any configuration needs;
/// past either, the evaluation stops with "Evaluation too costly".
inline constexpr long kMaxEvalSteps = 1'000'000;
inline constexpr size_t kMaxEvalTextBytes = 16 * 1024 * 1024;

/// The value of e. On failure the errors are added to diags and the value
/// is null.
Value Evaluate(const Expr& e, const EvalContext& ctx, Diagnostics& diags);

}  // namespace tessaro::hcl
