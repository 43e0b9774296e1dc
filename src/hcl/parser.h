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

/// How a backslash in a quoted text ("...", block labels included) reads.
enum class Backslashes {
  /// The language's escapes: \n, \t, \", \\, \uNNNN and so on.
  Escape,
  /// Configuration files: a run of n backslashes reads as (n+1)/2
  /// backslashes and never escapes anything, so "C:\new\temp" is a
  /// Windows path, "a\\b" is a\b and "x\" ends after the backslash.
  /// Heredocs read their text as written in both modes.
  Halve,
};

/// Choices that change how a file is read. The default is the language
/// as specified.
struct ParseOptions {
  Backslashes backslashes = Backslashes::Escape;
};

/// Parses a whole file. A UTF-8 byte-order mark at the start is skipped.
File ParseFile(std::string_view src, const std::string& filename, Diagnostics& diags,
               const ParseOptions& options = {});

/// Parses src as one expression (used for expressions given outside a file).
ExprPtr ParseExpression(std::string_view src, const std::string& filename, Diagnostics& diags,
                        const ParseOptions& options = {});

}  // namespace tessaro::hcl
