/*
 * fixCommand turns every line ending into CRLF, empties whitespace-only lines and strips the
 * margin that all non-empty lines share. calcJitter derives a stable offset under the jitter from
 * a name.
 */
#include "vorn/kit/job_text.h"

#include <optional>
#include <vector>

namespace tessaro::vorn {
namespace {

bool isMargin(char c) { return c == ' ' || c == '\t'; }

// The leading run of blanks and tabs of line.
std::string_view leading(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && isMargin(line[n])) ++n;
  return line.substr(0, n);
}

}  // namespace

std::string fixCommand(std::string_view text) {
  // Line feeds only.
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone CR and a CRLF pair each become one LF, so "a\r\r\nb" gives three lines.
    if (text[i] == '\r') {
      lf += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lf += text[i];
    }
  }

  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    size_t end = lf.find('\n', start);
    lines.push_back(std::string_view(lf).substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Whitespace-only lines become empty so they neither narrow the margin nor keep stray blanks.
  for (auto& line : lines)
    if (leading(line).size() == line.size()) line = {};

  // The margin every non-empty line shares.
  std::optional<std::string_view> margin;
  for (const auto& line : lines) {
    if (line.empty()) continue;
    std::string_view run = leading(line);
    if (!margin) {
      margin = run;
    } else if (run.starts_with(*margin)) {
      // keeps the margin
    } else if (margin->starts_with(run)) {
      // A shorter run that prefixes the margin narrows it: "    " then "  " leaves "  "; runs of
      // blanks and tabs that disagree drop it to empty.
      margin = run;
    } else {
      margin = std::string_view{};
    }
    if (margin->empty()) break;
  }

  std::string out;
  out.reserve(lf.size() + lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // For example, "  a" and "    b" come out as "a" and "  b".
    if (margin && !margin->empty() && line.starts_with(*margin)) line.remove_prefix(margin->size());
    if (i) out += "\r\n";
    out += line;
  }
  return out;
}

std::uint64_t fnv1a64(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::chrono::seconds calcJitter(std::string_view name, std::chrono::nanoseconds jitter) {
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(jitter).count();
  if (whole <= 0) return std::chrono::seconds(0);
  // The hash modulo the whole seconds gives 0 to whole-1: a 90-second jitter yields 0..89 s, the
  // same for a given name each time.
  return std::chrono::seconds(static_cast<std::int64_t>(fnv1a64(name) % static_cast<std::uint64_t>(whole)));
}

}  // namespace tessaro::vorn
