#pragma once
// The decoder specifications of the conformance suite (".hcldec" files),
// read with our own parser: the subset of spec blocks the suite uses
// (literal, object, attr, block, block_list, block_map), types written as
// expressions, and decoding a body by a spec.

#include <map>
#include <string>

#include "hcl/ast.h"
#include "hcl/convert.h"
#include "hcl/diagnostic.h"
#include "hcl/eval.h"

namespace suite {

/// A type written as an expression: string, number, bool, any, list(T),
/// set(T), map(T), object({k = T}), tuple([T]). Sets read as lists. An
/// error names what was not understood.
tessaro::base::Result<tessaro::hcl::Type> TypeFromExpr(const tessaro::hcl::Expr& e);

/// A parsed ".hcldec" file: its variables and its root spec block.
struct SpecFile {
  std::map<std::string, tessaro::hcl::Value> variables;
  tessaro::hcl::Block root;
};

/// Reads a spec file's body; an error for anything outside the subset.
tessaro::base::Result<SpecFile> ReadSpec(const tessaro::hcl::Body& body);

/// Decodes body by spec, adding decoding diagnostics to diags. An error
/// (not a diagnostic) means the spec itself is outside the subset.
tessaro::base::Result<tessaro::hcl::Value> DecodeBySpec(const tessaro::hcl::Block& spec,
                                                         const tessaro::hcl::Body& body,
                                                         const tessaro::hcl::EvalContext& ctx,
                                                         tessaro::hcl::Diagnostics& diags);

}  // namespace suite
