/*
 * Resolves every setting through four layers kept per lower-cased key: a flag given on the command
 * line, then the file's value, then the default, then the flag's own default. Load, SetDefault and
 * BindFlag each fill one layer on its own, so they may run in any order before the first read. Get
 * walks the layers. String, Bool and Int read Get's text, and named adds the settings file's name
 * to an error when the file supplied the value. Global hands out one function-local static store.
 */
#include "pkg/settings/settings.h"

#include <charconv>

#include "base/format.h"
#include "base/utf8.h"

namespace tessaro::settings {

// Assigning a fresh store clears all three maps and the file name together.
void Store::Reset() { *this = Store(); }

void Store::Load(Values values, std::string file) {
  // A second Load replaces the earlier file values instead of merging them; defaults and flag
  // bindings are kept.
  values_.clear();
  // Keys that differ only in case collapse into one; the later one in map order wins, so "key"
  // overwrites "Key" because 'k' sorts after 'K'.
  for (auto& [k, v] : values) values_[base::Lower(k)] = std::move(v);
  file_ = std::move(file);
}

void Store::SetDefault(std::string_view key, std::string value) { defaults_[base::Lower(key)] = std::move(value); }

void Store::BindFlag(std::string_view key, std::optional<std::string> given, std::optional<std::string> flagDefault) {
  flags_[base::Lower(key)] = Flag{std::move(given), std::move(flagDefault)};
}

std::optional<std::string> Store::Get(std::string_view key) const {
  std::string k = base::Lower(key);
  auto flag = flags_.find(k);
  // A bound flag that was not given does not block the file or the default; its fallback is tried
  // last, at the end.
  if (flag != flags_.end() && flag->second.given) return flag->second.given;
  if (auto it = values_.find(k); it != values_.end()) return it->second;
  if (auto it = defaults_.find(k); it != defaults_.end()) return it->second;
  if (flag != flags_.end()) return flag->second.fallback;
  return std::nullopt;
}

std::string Store::String(std::string_view key) const { return Get(key).value_or(""); }

base::Result<bool> Store::Bool(std::string_view key) const {
  auto v = Get(key);
  if (!v) return false;
  // " TRUE " becomes "true" and reads as true; "yes" fails.
  std::string t = base::Lower(base::TrimSpace(*v));
  if (t == "1" || t == "t" || t == "true") return true;
  if (t == "0" || t == "f" || t == "false") return false;
  return base::Fail(named(key, base::Errorf("setting %s: %s is not true or false", key, base::Quote(*v))));
}

base::Result<std::int64_t> Store::Int(std::string_view key) const {
  auto v = Get(key);
  if (!v) return 0;
  std::string t = base::TrimSpace(*v);
  std::int64_t n = 0;
  const char* first = t.data();
  // from_chars takes a leading '-' but not a '+', so the plus is skipped by hand: "+42" reads 42.
  if (!t.empty() && t[0] == '+') ++first;
  auto [end, ec] = std::from_chars(first, t.data() + t.size(), n);
  // The whole trimmed text must be read. "12abc" fails because parsing stops at 'a', and a value
  // past the int64 range fails on ec.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size())
    return base::Fail(named(key, base::Errorf("setting %s: %s is not an integer", key, base::Quote(*v))));
  return n;
}

base::Error Store::named(std::string_view key, base::Error err) const {
  std::string k = base::Lower(key);
  auto flag = flags_.find(k);
  bool flagGiven = flag != flags_.end() && flag->second.given;
  // The file is named only when its value is the one in use: a given flag hides it, and defaults
  // or flag fallbacks are not the file's.
  if (flagGiven || file_.empty() || !values_.contains(k)) return err;
  return base::Wrap("settings file " + file_, err);
}

Store& Global() {
  // Created once on first call; the language makes that first initialization thread-safe.
  static Store store;
  return store;
}

}  // namespace tessaro::settings
