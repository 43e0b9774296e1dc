#include "pkg/hclx/printable.h"

#include "base/utf8.h"

namespace tessaro::hclx {
namespace {

bool isBlank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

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
    if (pending && !out.empty()) out += ' ';
    pending = false;
    out += c;
  }
  if (out.size() < n) return out;
  std::string cut(base::CutBytes(out, n));
  return cut + "...";
}

}  // namespace tessaro::hclx
