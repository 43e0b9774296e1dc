#pragma once
// The parser: native-syntax source to a syntax tree. Every syntax error of
// the file is reported, each with its range; the tree holds what could be
// read around them.

#include <string>
#include <string_view>

#include "hcl/ast.h"
#include "hcl/diagnostic.h"

namespace tessaro::hcl {

/// Nesting of brackets, blocks and expressions deeper than this is refused
/// with a diagnostic, so no input can exhaust the stack. Evaluation follows
/// the same depth; 500 levels stay well inside an 8 MiB stack even in a
/// sanitizer build, whose frames are several times larger.
inline constexpr int kMaxNesting = 500;

/// Parses a whole file. A UTF-8 byte-order mark at the start is skipped.
File ParseFile(std::string_view src, const std::string& filename, Diagnostics& diags);

/// Parses src as one expression (used for expressions given outside a file).
ExprPtr ParseExpression(std::string_view src, const std::string& filename, Diagnostics& diags);

}  // namespace tessaro::hcl
