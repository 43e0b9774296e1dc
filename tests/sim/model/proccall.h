#pragma once
// Reading a stored-procedure call written as T-SQL text:
// [EXEC[UTE]] name value, ..., @param=value, @param=value ...
// (positional arguments first), where a value is a string literal ('...' or N'...', quotes doubled), a
// bracketed name,
// signed decimal integer or NULL.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tessaro::sim {

/// One argument of a call: a text, a number or NULL.
struct ProcValue {
  enum class Kind { Null, Text, Number };
  Kind kind = Kind::Null;
  std::string text;
  std::int64_t number = 0;
};

/// A parsed call: the procedure's name as written and its arguments by
/// parameter name in lower case without the @.
struct ProcCall {
  std::string name;
  std::map<std::string, ProcValue> args;
  std::vector<ProcValue> positional;  // the arguments given without a name

  /// The text argument, if given as a text.
  std::optional<std::string> Text(std::string_view param) const;
  /// The number argument, if given as a number.
  std::optional<std::int64_t> Number(std::string_view param) const;
  /// The argument of that name, else the positional one at index; null
  /// when neither was given.
  const ProcValue* Arg(std::string_view param, size_t index) const;
};

/// The text as a literal without N keeps it: the characters of the
/// server's code page (here the Latin-1 range) stay, every other character
/// becomes "?".
std::string CodePage(std::string_view text);

/// Parses one call. A value may also be a bracketed name ([x], "]]" for
/// "]"), taken as text. Trailing blanks and one semicolon are allowed; anything
/// else after the last argument, a repeated parameter or a malformed value
/// is an error.
base::Result<ProcCall> ParseProcCall(std::string_view text);

}  // namespace tessaro::sim
