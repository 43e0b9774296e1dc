#include "base/visible.h"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace tessaro::base {
namespace {

// Default-ignorable code points not assigned yet, which the library's
// property table does not mark: Unicode keeps them for invisible
// characters, so a newer server may hold them already.
struct ReservedRange {
  char32_t first, last;
};
// Checked only after the property table finds nothing; both bounds are inclusive.
constexpr ReservedRange kReservedIgnorable[] = {
    {0x2065, 0x2065}, {0xFFF0, 0xFFF8}, {0xE0000, 0xE0000}, {0xE0002, 0xE001F}, {0xE0080, 0xE00FF}, {0xE01F0, 0xE0FFF},
};

}  // namespace

bool Hidden(char32_t c) {
  // Printable ASCII returns here without a table lookup; only C0 controls and DEL count.
  if (c < 0x80) return c < 0x20 || c == 0x7f;
  const utf8proc_property_t* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(c));
  switch (p->category) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: return true;
    default: break;
  }
  if (p->ignorable) return true;
  return std::any_of(std::begin(kReservedIgnorable), std::end(kReservedIgnorable),
                     [c](const ReservedRange& r) { return c >= r.first && c <= r.last; });
}

namespace {

// One character of the text: its code point (-1 for a byte that starts
// no well-formed character) and its length in bytes.
struct Char {
  std::int32_t cp;
  size_t len;
};

Char charAt(std::string_view text, size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return {c, 1};
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                            static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
  // A malformed byte becomes a unit of length 1 with cp -1, which escaped() never escapes, so Run
  // copies it raw and resumes at the next byte.
  if (n <= 0) return {-1, 1};
  return {cp, static_cast<size_t>(n)};
}

bool hexDigits(std::string_view text, size_t from, size_t n) {
  // Subtracting first avoids overflow in from + n; from may equal the size, leaving no room.
  if (text.size() - from < n) return false;
  for (size_t i = from; i < from + n; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// Whether the text at i reads as one of the escapes Visible writes.
bool escapeShape(std::string_view text, size_t i) {
  switch (text[i]) {
    case 'x': return hexDigits(text, i + 1, 2);
    case 'u': return hexDigits(text, i + 1, 4);
    case 'U': return hexDigits(text, i + 1, 8);
    default: return false;
  }
}

class Shower {
 public:
  Shower(std::string_view text, KeepLines keep, std::span<const size_t> lineFeeds)
      : text_(text), keep_(keep), lineFeeds_(lineFeeds) {}

  std::string Run() const {
    std::string out;
    out.reserve(text_.size());
    size_t i = 0;
    while (i < text_.size()) {
      if (text_[i] == '\\') {
        size_t end = text_.find_first_not_of('\\', i);
        if (end == std::string_view::npos) end = text_.size();
        // Doubled when what follows reads as an escape: a typed "\x41" is shown as "\\x41", and a
        // backslash before ESC as "\\\x1b", so a typed escape and a real character stay apart.
        bool joins = end < text_.size() && (escapeShape(text_, end) || escaped(end, charAt(text_, end)));
        out.append((end - i) * (joins ? 2 : 1), '\\');
        i = end;
        continue;
      }
      Char c = charAt(text_, i);
      if (escaped(i, c)) {
        char escape[16];
        auto cp = static_cast<std::uint32_t>(c.cp);
        std::snprintf(escape, sizeof escape, cp < 0x80 ? "\\x%02x" : cp <= 0xFFFF ? "\\u%04x" : "\\U%08x", cp);
        out += escape;
      } else {
        out.append(text_.substr(i, c.len));
      }
      i += c.len;
    }
    return out;
  }

 private:
  bool keptLineFeed(size_t i) const {
    if (i >= text_.size() || text_[i] != '\n') return false;
    // lineFeeds must be ascending for binary_search; an offset that is not a line feed is rejected
    // above.
    return keep_ == KeepLines::yes || std::binary_search(lineFeeds_.begin(), lineFeeds_.end(), i);
  }

  bool escaped(size_t i, Char c) const {
    if (c.cp < 0) return false;
    if (c.cp == '\n') return !keptLineFeed(i);
    // A carriage return stays raw only when the very next byte is a kept line feed; a lone one is
    // escaped.
    if (c.cp == '\r') return !keptLineFeed(i + 1);
    if (c.cp == '\t') return false;
    return Hidden(static_cast<char32_t>(c.cp));
  }

  std::string_view text_;
  KeepLines keep_;
  std::span<const size_t> lineFeeds_;
};

}  // namespace

std::string Visible(std::string_view text, KeepLines keep) { return Shower(text, keep, {}).Run(); }

std::string Visible(std::string_view text, std::span<const size_t> lineFeeds) {
  return Shower(text, KeepLines::no, lineFeeds).Run();
}

}  // namespace tessaro::base
