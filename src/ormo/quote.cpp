#include "ormo/quote.h"

namespace tessaro::ormo {
namespace {

// open + text with every close doubled + close, or the labelled refusal of
// a text holding NUL.
base::Result<std::string> Delimit(std::string_view label, std::string_view open, std::string_view text, char close) {
  auto out = conhelm::Enclose(open, text, close);
  if (!out) return base::Fail(base::Wrap(label, out.error()));
  return out;
}

}  // namespace

base::Result<std::string> QuoteName(std::string_view name) { return Delimit("quotename", "[", name, ']'); }

base::Result<std::string> QuoteString(std::string_view text) { return Delimit("quotestring", "'", text, '\''); }

base::Result<std::string> QuoteUnicode(std::string_view text) { return Delimit("quoteunicode", "N'", text, '\''); }

std::string BoolToOnOff(bool on) { return on ? "ON" : "OFF"; }

}  // namespace tessaro::ormo
