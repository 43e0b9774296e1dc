#pragma once
// The tokens of the native syntax, as the lexer produces them.

#include <cstddef>
#include <string_view>

namespace tessaro::hcl {

enum class TokenType {
  OBrace, CBrace, OBrack, CBrack, OParen, CParen,
  OQuote, CQuote, OHeredoc, CHeredoc,
  Star, Slash, Plus, Minus, Percent,
  Equal, EqualOp, NotEqual, LessThan, LessThanEq, GreaterThan, GreaterThanEq,
  And, Or, Bang,
  Dot, Comma, Ellipsis, FatArrow, Question, Colon,
  TemplateInterp,   // "${" or "${~"
  TemplateControl,  // "%{" or "%{~"
  TemplateSeqEnd,   // "}" or "~}" closing either of the above
  QuotedLit,        // literal text of a quoted template, escapes still in it
  StringLit,        // literal text of a heredoc, one line at most
  NumberLit,
  Ident,
  Newline,          // a line break or a line comment
  EOF_,
  Invalid,          // a character that starts no token
  BadUTF8,          // bytes that are not valid UTF-8
  Unterminated,     // a block comment or template without its end
};

/// One token: its type and the bytes [start, end) of the source it covers.
struct Token {
  TokenType type = TokenType::EOF_;
  size_t start = 0;
  size_t end = 0;
};

/// A short name of the token type for messages ("newline", "'{'").
std::string_view TokenName(TokenType t);

}  // namespace tessaro::hcl
