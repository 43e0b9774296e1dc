#pragma once
// T-SQL text as tokens: words, quoted names, string literals and single
// characters, comments left out. What the classifiers of statements
// (session.h, reach.h) read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::ormo::lake {

struct Token {
  enum class Kind { Word, Name, String, Symbol };
  Kind kind = Kind::Symbol;
  /// A word upper-cased; a name ([x] or "x") or a literal ('x' or N'x')
  /// without its quotes, doubled closing characters made single; a symbol
  /// as it is.
  std::string text;

  bool Is(std::string_view word) const { return kind == Kind::Word && text == word; }
  /// A word, a name or a literal: what may name an object.
  bool Names() const { return kind != Kind::Symbol; }
};

/// The tokens of the text; none when it does not read (an unclosed
/// literal, name or comment).
std::optional<std::vector<Token>> Tokenize(std::string_view text);

/// The tokens of one statement: those of text without the semicolons that
/// begin or end it; none when it does not read or holds another statement after a
/// semicolon.
std::optional<std::vector<Token>> OneStatement(std::string_view text);

/// The statements of tokens, split at each semicolon, without empty ones.
std::vector<std::vector<Token>> BySemicolon(const std::vector<Token>& tokens);

/// For a statement that begins EXEC or EXECUTE and a procedure's name
/// (perhaps with its database and schema): the name's last part in lower
/// case, next set to the token after the name. Empty for any other.
std::string ProcedureCalled(const std::vector<Token>& t, size_t& next);

}  // namespace tessaro::ormo::lake
