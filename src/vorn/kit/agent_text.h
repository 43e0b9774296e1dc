#pragma once
// Small text helpers the Agent handlers share when they build statements.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/quote.h"

namespace tessaro::vorn::agenttext {

/// The parts with sep between each two.
inline std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

/// Quotes texts for one statement as Unicode literals (the Agent
/// procedures take nvarchar and sysname parameters, and a plain literal
/// would lose every character outside the server's code page); the first
/// quoting failure is kept in Err and every later call gives an empty text,
/// so a statement is built in one expression and checked once.
struct Quoter {
  base::Error Err;
  std::string operator()(std::string_view text) {
    if (Err) return {};
    auto q = ormo::QuoteUnicode(text);
    if (!q) {
      Err = q.error();
      return {};
    }
    return *q;
  }
};

}  // namespace tessaro::vorn::agenttext
