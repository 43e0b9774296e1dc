/*
 * Reads a collation's name into flags and turns names into keys that compare equal exactly when
 * the collation takes them as one. Named splits the name with eachFlag and sets flags starting
 * from case-insensitive, accent-sensitive defaults. Key decodes each code point with utf8proc,
 * decomposes and folds it as the flags allow, and appends it as UTF-8, so Same only compares keys.
 */
#include "sim/collation.h"

#include <utf8proc.h>

#include <array>
#include <cctype>

namespace tessaro::sim {
namespace {

// What an instance whose state names no collation runs with.
constexpr std::string_view kDefault = "SQL_Latin1_General_CP1_CI_AS";

// The parts of a collation's name between underscores, upper-cased:
// "Latin1_General_100_CI_AS_KS" gives LATIN1, GENERAL, 100, CI, AS, KS.
template <class F>
void eachFlag(std::string_view name, F fn) {
  // An empty part, as between "a__b", is still passed to fn, and the last part is passed once no
  // underscore is left.
  while (!name.empty()) {
    auto bar = name.find('_');
    std::string part(name.substr(0, bar));
    for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    fn(part);
    if (bar == std::string_view::npos) break;
    name.remove_prefix(bar + 1);
  }
}

void put(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// The letters a non-binary collation compares as the two they stand for,
// in both cases: ß, æ, œ and þ.
struct Expansion {
  utf8proc_int32_t letter;
  const char* two;
};
constexpr Expansion kExpansions[] = {{0xDF, "ss"}, {0xE6, "ae"}, {0xC6, "AE"}, {0x153, "oe"},
                                     {0x152, "OE"}, {0xFE, "th"}, {0xDE, "TH"}};

std::string_view expansion(utf8proc_int32_t cp) {
  for (const Expansion& e : kExpansions)
    if (e.letter == cp) return e.two;
  return {};
}

bool isMark(utf8proc_int32_t cp) {
  auto c = utf8proc_category(cp);
  return c == UTF8PROC_CATEGORY_MN || c == UTF8PROC_CATEGORY_MC || c == UTF8PROC_CATEGORY_ME;
}

bool isWidthForm(utf8proc_int32_t cp) {
  auto t = utf8proc_get_property(cp)->decomp_type;
  return t == UTF8PROC_DECOMP_TYPE_WIDE || t == UTF8PROC_DECOMP_TYPE_NARROW;
}

}  // namespace

Collation::Collation(Accents accents) : accents_(accents == Accents::Sensitive) {}

Collation Collation::Named(std::string_view name) {
  Collation c;
  if (name.empty()) name = kDefault;
  eachFlag(name, [&](const std::string& f) {
    // Only flags that differ from the defaults are read, since "CI" and "AS" change nothing:
    // "Latin1_General_100_CS_AI" gives case_ true, accents_ false and the kind "csai".
    if (f == "BIN" || f == "BIN2") c.binary_ = true;
    else if (f == "CS") c.case_ = true;
    else if (f == "AI") c.accents_ = false;
    else if (f == "KS") c.kana_ = true;
    else if (f == "WS") c.width_ = true;
  });
  return c;
}

std::string Collation::Kind() const {
  // Every binary collation shares "bin", because Key ignores the other flags for it.
  if (binary_) return "bin";
  std::string k = case_ ? "cs" : "ci";
  k += accents_ ? "as" : "ai";
  if (kana_) k += "ks";
  if (width_) k += "ws";
  return k;
}

std::string Collation::Key(std::string_view name) const {
  std::string out;
  if (binary_) {
    out = std::string(name);
  } else {
    const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
    auto left = static_cast<utf8proc_ssize_t>(name.size());
    while (left > 0) {
      utf8proc_int32_t cp = 0;
      auto n = utf8proc_iterate(at, left, &cp);
      // A byte that starts no valid UTF-8 sequence becomes U+FFFD and is consumed alone, so the
      // loop always advances.
      if (n <= 0) {
        cp = 0xFFFD;
        n = 1;
      }
      at += n;
      left -= n;
      // Characters of no weight are dropped only when accents are ignored, and compatibility
      // decomposition is asked for width forms only, so other compatibility characters keep their
      // own form.
      int options = UTF8PROC_DECOMPOSE | (accents_ ? 0 : UTF8PROC_IGNORE);
      if (!width_ && isWidthForm(cp)) options |= UTF8PROC_COMPAT;
      std::array<utf8proc_int32_t, 32> parts{};
      int last = 0;
      auto count = utf8proc_decompose_char(cp, parts.data(), static_cast<utf8proc_ssize_t>(parts.size()),
                                           static_cast<utf8proc_option_t>(options), &last);
      for (utf8proc_ssize_t i = 0; i < count && i < static_cast<utf8proc_ssize_t>(parts.size()); ++i) {
        utf8proc_int32_t c = parts[static_cast<size_t>(i)];
        if (!kana_ && ((c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E)) c += 0x60;
        if (!accents_ && isMark(c)) continue;
        if (!case_) c = utf8proc_tolower(utf8proc_toupper(c));
        // Expansion runs after case folding, so without _CS, Æ becomes æ and then "ae"; the
        // upper-case entries are reached only under _CS.
        if (auto two = expansion(c); !two.empty()) out += two;
        else put(out, c);
      }
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace tessaro::sim
