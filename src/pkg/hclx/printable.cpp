/*
 * Folds a text's white space onto one line for messages. When two texts fold to the same form, it
 * finds the first byte where the raw texts disagree. FirstDifference uses PrintableString to
 * decide whether that detail is needed. It then scans ignoring ASCII case and backs up to a
 * character start before quoting a window of each text through around.
 */
#include "pkg/hclx/printable.h"

#include <algorithm>

#include "base/format.h"
#include "base/utf8.h"

namespace tessaro::hclx {
namespace {

bool isBlank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The bytes of text from about `before` bytes ahead of at to about `after`
// bytes past it, widened to whole characters, with "..." where it cuts.
std::string around(std::string_view text, size_t at, size_t before, size_t after) {
  size_t from = at > before ? at - before : 0;
  while (from > 0 && continuation(text[from])) --from;
  size_t to = std::min(text.size(), at + after);
  while (to < text.size() && continuation(text[to])) ++to;
  return (from > 0 ? "..." : "") + std::string(text.substr(from, to - from)) + (to < text.size() ? "..." : "");
}

constexpr size_t kAround = 8;

}  // namespace

std::string PrintableString(std::string_view text, size_t n) {
  std::string out;
  out.reserve(text.size());
  bool pending = false;  // a run of blanks seen since the last word
  for (char c : text) {
    if (isBlank(c)) {
      pending = true;
      continue;
    }
    // A blank is written only between words: never before the first one, and a trailing run is
    // dropped because no word follows it.
    if (pending && !out.empty()) out += ' ';
    pending = false;
    out += c;
  }
  if (out.size() < n) return out;
  std::string cut(base::CutBytes(out, n));
  return cut + "...";
}

std::string FirstDifference(std::string_view actual, std::string_view desired, size_t n) {
  if (PrintableString(actual, n) != PrintableString(desired, n)) return {};
  size_t at = 0;
  while (at < actual.size() && at < desired.size() && folded(actual[at]) == folded(desired[at])) ++at;
  if (at == actual.size() && at == desired.size()) return {};
  auto inside = [&](std::string_view t) { return at < t.size() && continuation(t[at]); };
  while (at > 0 && (inside(actual) || inside(desired))) --at;
  return base::Sprintf("; they first differ at byte %d: '%s' against '%s'", at + 1,
                       around(actual, at, kAround, kAround), around(desired, at, kAround, kAround));
}

}  // namespace tessaro::hclx
