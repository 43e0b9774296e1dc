#include "base/visible.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstdio>

namespace tessaro::base {
namespace {

// The invisible characters that change how the text around them reads:
// bidirectional marks, embeddings, overrides and isolates, zero-width
// characters, the line and paragraph separators, and the byte order mark.
struct VisibleHiddenRange {
  char32_t first, last;
};
constexpr VisibleHiddenRange kVisibleHidden[] = {
    {0x061C, 0x061C},  // Arabic letter mark
    {0x200B, 0x200F},  // zero width space, non-joiner, joiner; LRM, RLM
    {0x2028, 0x202E},  // line and paragraph separators; LRE, RLE, PDF, LRO, RLO
    {0x2060, 0x206F},  // word joiner, invisible operators; LRI, RLI, FSI, PDI; deprecated format controls
    {0xFEFF, 0xFEFF},  // zero width no-break space (byte order mark)
};

bool visibleHidden(char32_t c) {
  if (c >= 0x80 && c <= 0x9f) return true;  // C1 controls
  for (const auto& r : kVisibleHidden)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

}  // namespace

std::string Visible(std::string_view text, KeepLines keep) {
  std::string out;
  out.reserve(text.size());
  char escape[16];
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    bool lineEnd = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    if ((c < 0x20 && c != '\t' && !(lineEnd && keep == KeepLines::yes)) || c == 0x7f) {
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
      continue;
    }
    if (c >= 0x80) {
      // A well-formed character: invalid bytes are kept as they are.
      utf8proc_int32_t cp = 0;
      auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
      if (n > 0 && visibleHidden(static_cast<char32_t>(cp))) {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<std::uint32_t>(cp));
        out += escape;
        i += static_cast<size_t>(n) - 1;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace tessaro::base
