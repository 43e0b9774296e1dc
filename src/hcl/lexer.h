#pragma once
// The lexer: turns native-syntax source into tokens. Quoted templates,
// heredocs and the interpolations inside them are tokenised in the same
// pass, so the parser sees one flat stream.

#include <memory>
#include <string_view>
#include <vector>

#include "hcl/diagnostic.h"
#include "hcl/parser.h"
#include "hcl/pos.h"
#include "hcl/token.h"

namespace tessaro::hcl {

/// The tokens of src[start..], ending with one EOF_ token. Lexical errors
/// (invalid characters or encoding, unterminated comments, strings and
/// heredocs) are reported to diags; the tokens they leave behind are of the
/// types Invalid, BadUTF8 or Unterminated so the parser need not report
/// them again. With Backslashes::Halve a backslash in a quoted text never
/// escapes the character after it (a double quote after it ends the text).
std::vector<Token> Lex(const SourceMap& src, size_t start, Diagnostics& diags,
                       Backslashes backslashes = Backslashes::Escape);

/// The same tokens made on demand, a few at a time, so a parser need not
/// hold every token of a large file at once.
class TokenSource {
 public:
  TokenSource(const SourceMap& src, size_t start, Diagnostics& diags, Backslashes backslashes);
  ~TokenSource();
  TokenSource(const TokenSource&) = delete;
  TokenSource& operator=(const TokenSource&) = delete;

  /// Appends the next tokens to out, at least one and a few dozen at most;
  /// false once the EOF_ token has been appended (nothing is appended then).
  bool More(std::vector<Token>& out);

 private:
  class Lexer;
  std::unique_ptr<Lexer> lexer_;
};

/// True for a character that may start an identifier.
bool IsIdentStart(char32_t c);
/// True for a character that may continue an identifier (letters, digits,
/// marks, connectors and '-').
bool IsIdentContinue(char32_t c);

}  // namespace tessaro::hcl
