#pragma once
// The parser's internals, shared by the files that parse bodies,
// expressions and templates. Not part of the package's interface.

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hcl/ast.h"
#include "hcl/diagnostic.h"
#include "hcl/lexer.h"
#include "hcl/parser.h"
#include "hcl/pos.h"
#include "hcl/token.h"

namespace tessaro::hcl::detail {

/// A new syntax node of type T that spans r.
template <class T>
std::unique_ptr<T> node(const Range& r) {
  auto n = std::make_unique<T>();
  n->range = r;
  return n;
}

/// The tokens of a file by index, lexed as the parser reaches them. The
/// tokens before a point the parser has passed for good can be dropped;
/// references to the others stay valid while more are lexed, as tokens
/// are kept in chunks that never move.
class TokenStream {
 public:
  explicit TokenStream(TokenSource& source) : source_(source) {}

  /// Token j (the EOF_ token for any j past the end).
  const Token& operator[](size_t j) {
    while (j >= count_ && Fill()) {
    }
    if (j >= count_) j = count_ - 1;
    return chunks_[j / kChunk][j % kChunk];
  }
  /// Frees the chunks of tokens wholly before j.
  void DropBefore(size_t j) {
    if (count_ == 0) return;
    for (size_t c = std::min(j, count_ - 1) / kChunk; dropped_ < c; ++dropped_) chunks_[dropped_].reset();
  }
  /// Lexes the rest of the file; the index of its EOF_ token. Of the
  /// tokens lexed here only the EOF_ token is kept (the parser may still
  /// hold references to those lexed before).
  size_t SkipToEnd() {
    size_t next = (count_ + kChunk - 1) / kChunk;  // first chunk wholly lexed here
    while (Fill()) {
      for (size_t last = (count_ - 1) / kChunk; next < last; ++next) chunks_[next].reset();
    }
    return count_ - 1;
  }

 private:
  static constexpr size_t kChunk = 256;

  // Lexes some more tokens; false at the end.
  bool Fill() {
    scratch_.clear();
    if (!source_.More(scratch_)) return false;
    for (const Token& t : scratch_) {
      if (count_ % kChunk == 0) chunks_.push_back(std::make_unique<Token[]>(kChunk));
      chunks_.back()[count_ % kChunk] = t;
      ++count_;
    }
    return true;
  }

  TokenSource& source_;
  std::vector<std::unique_ptr<Token[]>> chunks_;  // a freed chunk stays as null
  std::vector<Token> scratch_;
  size_t count_ = 0;    // tokens lexed
  size_t dropped_ = 0;  // chunks freed from the front
};

class Parser {
 public:
  Parser(const SourceMap& map, TokenStream& tokens, Diagnostics& diags, const ParseOptions& options);

  Body ParseBody(bool top_level);
  ExprNode ParseExpression();
  const Token& Peek();
  // Reports what follows a whole expression given alone.
  void ReportExtra(const Range& r) {
    diags_.Error("Extra characters after expression",
                 "An expression was successfully parsed, but extra characters were found after it.", r);
  }

  struct TemplateItem;

 private:
  friend struct NewlineScope;
  friend struct NestScope;

  // Tokens. Peek and Next skip newlines while they are ignored (inside
  // parentheses, brackets and interpolations).
  const Token& Next();
  size_t PeekIndex();
  const Token& PeekRaw() { return tokens_[pos_]; }
  bool NewlinesIgnored() const { return !newlines_.empty() && !newlines_.back(); }
  Range R(const Token& t) const { return map_.Span(t.start, t.end); }
  Range R(size_t start, size_t end) const { return map_.Span(start, end); }
  std::string_view Text(const Token& t) const { return map_.src().substr(t.start, t.end - t.start); }
  bool IsKeyword(const Token& t, std::string_view word) const {
    return t.type == TokenType::Ident && Text(t) == word;
  }
  // True for tokens whose problem the lexer reported already.
  static bool Reported(const Token& t) {
    return t.type == TokenType::Invalid || t.type == TokenType::BadUTF8 || t.type == TokenType::Unterminated;
  }

  void Error(std::string summary, std::string detail, const Range& subject);
  // Reports an unexpected token unless the lexer did already.
  void Unexpected(const Token& t, std::string summary, std::string detail);

  // Skips to the end of the current line (consuming the line break), or to
  // a closing brace of the enclosing block (left in place), keeping track
  // of nesting.
  void RecoverToNewline();
  // Skips past the closing token that matches an opener already consumed.
  void RecoverTo(TokenType close);

  // Bodies and blocks.
  void ParseBodyItem(Body& body, bool one_line);
  bool ParseBlock(Body& body, const Token& type_tok, bool one_line);
  // The type, labels and opening brace; false after reporting.
  [[gnu::noinline]] bool ParseBlockHead(Block& block, const Token& type_tok);
  // The closing brace of a block of many lines; false after reporting.
  [[gnu::noinline]] bool CloseBlock(Block& block);
  [[gnu::noinline]] bool ParseBlockLine(Block& block);
  // Sets the body's ranges, adds the block, and reads the line break after.
  [[gnu::noinline]] void FinishBlock(Body& body, Block& block, bool ok, bool one_line);
  // Drops the body's last attribute when its name was set before.
  [[gnu::noinline]] void CheckRedefined(Body& body, std::map<std::string, size_t>& seen);
  // Reports a name followed by neither "=" nor a block.
  [[gnu::noinline]] void NotAnItem(const Token& name, const Token& t);
  std::string ParseLabel(const Token& open, Range& range);
  void EndOfItem();

  // Expressions.
  ExprNode ParseTernary();
  ExprNode ParseBinary(int min_level);
  ExprNode ParseUnary();
  ExprNode ParsePostfix(ExprNode e);
  ExprNode ParseTerm();
  // The parts of a term that do not recurse, apart so that the frames of
  // nested expressions stay small.
  [[gnu::noinline]] ExprNode ParseNumber();
  [[gnu::noinline]] ExprNode ParseName(const Token& id);
  [[gnu::noinline]] ExprNode BadTerm(const Token& t);
  // A parenthesis without its closing one.
  [[gnu::noinline]] ExprNode Unbalanced(const Token& open, const Expr& inner);
  ExprNode ParseTuple(const Token& open);
  ExprNode ParseObject(const Token& open);
  ExprNode ParseFor(const Token& open, bool object);
  ExprNode ParseCall(const Token& name);
  ExprNode Invalid(const Range& r);
  // Sets the node's depth from its children's; a node that adds no level
  // of its own (the body of a template directive) passes own = 0. Too deep
  // a tree abandons the parse.
  ExprNode Finish(ExprNode e, int own = 1);
  ExprNode AddStep(ExprNode e, TraversalStep step);

  // Templates.
  ExprNode ParseQuoted(const Token& open);
  ExprNode ParseHeredoc(const Token& open);
  std::string Unescape(const Token& lit, bool quoted);

  ExprNode ParseTemplateItems(const Token& open, TokenType close, bool heredoc, bool flush);
  // Indentation, strip markers and the tree of the items read.
  [[gnu::noinline]] ExprNode FinishTemplate(const Token& open, std::vector<TemplateItem>& items, size_t end,
                                            bool heredoc, bool flush);
  bool ReadTemplateItems(TokenType close, std::vector<TemplateItem>& items, size_t& end);
  [[gnu::noinline]] void ReadLiteral(const Token& t, std::vector<TemplateItem>& items);
  // The keyword and expression of a %{ sequence; false after reporting.
  [[gnu::noinline]] bool ReadDirective(TemplateItem& it);
  // The end of the sequence that open began; false after reporting.
  [[gnu::noinline]] bool EndSequence(const Token& open, TemplateItem& it, std::vector<TemplateItem>& items);
  ExprNode BuildTemplate(std::vector<TemplateItem>& items, size_t& i, const Range& whole, bool heredoc,
                         std::string_view* stopped_at);

  // An attribute's expression, owned with every other one of the file by
  // one shared list: one allocation for the ownership of them all.
  ExprPtr Share(ExprNode e);

  // Depth guard: once too deep (reported at `at`, or at the next token),
  // the rest of the input is abandoned.
  bool Enter(const Range* at = nullptr);
  void TooDeep(const Range& at);
  void Leave() { --nesting_; }

  const SourceMap& map_;
  TokenStream& tokens_;
  std::shared_ptr<std::deque<ExprNode>> exprs_;
  size_t pos_ = 0;
  Diagnostics& diags_;
  ParseOptions options_;
  std::vector<bool> newlines_;  // true: line breaks are significant
  int nesting_ = 0;
  bool abandoned_ = false;
};

/// Makes line breaks significant (true) or ignored (false) for a scope.
struct NewlineScope {
  NewlineScope(Parser& p, bool significant) : p_(p) { p_.newlines_.push_back(significant); }
  ~NewlineScope() { p_.newlines_.pop_back(); }
  Parser& p_;
};

/// Counts one level of nesting for a scope; ok is false when the limit was
/// passed.
struct NestScope {
  explicit NestScope(Parser& p, const Range* at = nullptr) : p_(p), ok(p.Enter(at)) {}
  ~NestScope() { p_.Leave(); }
  Parser& p_;
  bool ok;
};

}  // namespace tessaro::hcl::detail
