#pragma once
// The parser: native-syntax source to a syntax tree. Every syntax error of
// the file is reported, each with its range; the tree holds what could be
// read around them.

#include <cstddef>
#include <string>
#include <string_view>

#include "hcl/ast.h"
#include "hcl/diagnostic.h"

namespace tessaro::hcl {

/// Nesting deeper than this is refused with one diagnostic, "Nesting too
/// deep", so no input can exhaust the stack. Every level counts once:
/// a bracket, brace, parenthesis, block, interpolation, template
/// directive, unary operator, conditional or index, and each operator of a
/// chain such as 1 + 2 + 3, whose tree is as deep as it is long.
/// Evaluation follows the same depth.
inline constexpr int kMaxNesting = 500;

/// The thread stack that parsing and evaluating the deepest accepted
/// input needs, with about twice the room measured: 1 MiB in the optimised
/// build, 3 MiB unoptimised, 8 MiB with the address and undefined-behaviour
/// sanitizers, whose frames are many times larger. A worker thread that
/// parses or evaluates configuration needs at least this much; glibc's
/// default thread stack (8 MiB) covers all but the sanitizer builds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kStackNeeded = 16 * 1024 * 1024;
#elif defined(__OPTIMIZE__)
inline constexpr size_t kStackNeeded = 2 * 1024 * 1024;
#else
inline constexpr size_t kStackNeeded = 8 * 1024 * 1024;
#endif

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
