/*
 * Gives each token type a short name for diagnostics, as in "Expected '=' but found newline".
 * Types that stand for one fixed spelling get it in single quotes. Types whose text varies, or
 * that have more than one spelling, get a plain phrase instead.
 */
#include "hcl/token.h"

namespace tessaro::hcl {

// The returned views refer to string literals, so they stay valid for the whole program and a
// caller may keep them.
std::string_view TokenName(TokenType t) {
  switch (t) {
    case TokenType::OBrace: return "'{'";
    case TokenType::CBrace: return "'}'";
    case TokenType::OBrack: return "'['";
    case TokenType::CBrack: return "']'";
    case TokenType::OParen: return "'('";
    case TokenType::CParen: return "')'";
    case TokenType::OQuote: return "opening quote";
    case TokenType::CQuote: return "closing quote";
    case TokenType::OHeredoc: return "heredoc introducer";
    case TokenType::CHeredoc: return "heredoc end marker";
    case TokenType::Star: return "'*'";
    case TokenType::Slash: return "'/'";
    case TokenType::Plus: return "'+'";
    case TokenType::Minus: return "'-'";
    case TokenType::Percent: return "'%'";
    case TokenType::Equal: return "'='";
    case TokenType::EqualOp: return "'=='";
    case TokenType::NotEqual: return "'!='";
    case TokenType::LessThan: return "'<'";
    case TokenType::LessThanEq: return "'<='";
    case TokenType::GreaterThan: return "'>'";
    case TokenType::GreaterThanEq: return "'>='";
    case TokenType::And: return "'&&'";
    case TokenType::Or: return "'||'";
    case TokenType::Bang: return "'!'";
    case TokenType::Dot: return "'.'";
    case TokenType::Comma: return "','";
    case TokenType::Ellipsis: return "'...'";
    case TokenType::FatArrow: return "'=>'";
    case TokenType::Question: return "'?'";
    case TokenType::Colon: return "':'";
    case TokenType::TemplateInterp: return "'${'";
    case TokenType::TemplateControl: return "'%{'";
    // This type closes both "}" and "~}", so it is named by its role rather than by one quoted
    // spelling.
    case TokenType::TemplateSeqEnd: return "end of template sequence";
    case TokenType::QuotedLit: return "quoted text";
    case TokenType::StringLit: return "text";
    case TokenType::NumberLit: return "number";
    case TokenType::Ident: return "identifier";
    // A line comment also lexes as this type, so a message may say "newline" where the source has
    // a comment.
    case TokenType::Newline: return "newline";
    case TokenType::EOF_: return "end of file";
    case TokenType::Invalid: return "invalid character";
    case TokenType::BadUTF8: return "invalid UTF-8";
    case TokenType::Unterminated: return "unterminated sequence";
  }
  // Reached only for a value outside the enumerators, such as one made by a cast, because every
  // enumerator returns above.
  return "token";
}

}  // namespace tessaro::hcl
