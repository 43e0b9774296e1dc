#pragma once
// The settings store: a process-wide key/value store filled from the
// optional settings file, with defaults and bindings to command-line flags.
// Keys compare without regard to case.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::settings {

/// Flat settings: lower-cased keys (nested tables joined with ".") to the
/// text of their scalar values ("true", "2", "proxy:8080"); lists and
/// nulls have no flat value and are left out.
using Values = std::map<std::string, std::string>;

/// The settings of one run. Filled on the main thread before any worker
/// starts and read-only afterwards.
class Store {
 public:
  /// Forgets everything: values, defaults, bindings and the file name.
  void Reset();

  /// The values read from file (its name is kept for File).
  void Load(Values values, std::string file);

  /// The value key has when neither its flag nor the file sets it.
  void SetDefault(std::string_view key, std::string value);

  /// Binds key to a command-line flag: given is the flag's text when it was
  /// on the command line, flagDefault the flag's own default.
  void BindFlag(std::string_view key, std::optional<std::string> given, std::optional<std::string> flagDefault);

  /// The value of key: the bound flag when given, else the file's value,
  /// else the default, else the bound flag's default; nullopt when none.
  std::optional<std::string> Get(std::string_view key) const;

  /// Get as text; empty when unset.
  std::string String(std::string_view key) const;

  /// Get read as a truth value (1, t, true, 0, f, false in any case); false
  /// when unset. Fails naming the key and the text otherwise (and the
  /// settings file, when the value is the file's).
  base::Result<bool> Bool(std::string_view key) const;

  /// Get read as a decimal integer; 0 when unset. Fails naming the key and
  /// the text otherwise (and the settings file, when the value is the
  /// file's).
  base::Result<std::int64_t> Int(std::string_view key) const;

  /// The name of the settings file read; empty when none was found.
  const std::string& File() const { return file_; }

 private:
  // err wrapped with the settings file's name when key's value is the
  // file's.
  base::Error named(std::string_view key, base::Error err) const;

  struct Flag {
    std::optional<std::string> given;
    std::optional<std::string> fallback;
  };
  Values values_;
  Values defaults_;
  std::map<std::string, Flag> flags_;
  std::string file_;
};

/// The process's store.
Store& Global();

}  // namespace tessaro::settings
