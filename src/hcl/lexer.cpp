/*
 * Turns source text into tokens by running a stack of lexing modes: ordinary code, code inside an
 * interpolation, quoted templates and heredocs. Lexer::More looks at the top mode to pick a
 * handler; each handler consumes some bytes and may emit tokens. "${" or "%{" pushes an
 * interpolation mode, and the matching "}" pops it, so templates and the code inside them come out
 * as one flat stream. At end of input, an open quoted template or heredoc is reported and EOF_ is
 * emitted. Errors go to the diagnostics, and each leaves an Invalid, BadUTF8 or Unterminated token
 * behind. TokenSource hides the Lexer behind a pointer, and Lex drains it.
 */
#include "hcl/lexer.h"

#include <utf8proc.h>

#include <string>

namespace tessaro::hcl {

// ASCII takes a fast path: letters and underscore only. Beyond ASCII, any code point in a Unicode
// letter category (Lu, Ll, Lt, Lm, Lo) or a letter number (Nl) qualifies. For example 'é' (Ll)
// qualifies; '1' does not.
bool IsIdentStart(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_NL:
      return true;
    default:
      return false;
  }
}

// Adds to the start set the ASCII digits and '-', and the Unicode mark (Mn, Mc), decimal digit
// (Nd) and connector (Pc) categories. So "my-var_2" lexes as one identifier, but "2x" cannot start
// one.
bool IsIdentContinue(char32_t c) {
  if (IsIdentStart(c)) return true;
  if (c < 0x80) return (c >= '0' && c <= '9') || c == '-';
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_PC:
      return true;
    default:
      return false;
  }
}

class TokenSource::Lexer {
  // What the lexer is inside of; modes nest (a template in an interpolation).
  enum class ModeKind { Normal, Interp, Quoted, Heredoc };

  // One level of the mode stack; the fields after kind matter only for the kinds noted beside
  // them.
  struct Mode {
    ModeKind kind;
    // Counts "{" opened inside this interpolation, so that in "${ {a = 1} }" the inner "}" is a
    // CBrace and only the "}" at zero ends the interpolation.
    int braces = 0;                // open braces inside an interpolation
    std::string_view marker;       // heredoc end marker
    bool line_start = true;        // heredoc: at the start of a line
    // Byte offset of the opening quote or "<<", used as the start of the span when the template is
    // reported unterminated.
    size_t open = 0;               // where the template started, for messages
  };

 public:
  Lexer(const SourceMap& map, size_t start, Diagnostics& diags, Backslashes backslashes)
      : map_(map), s_(map.src()), i_(start), diags_(diags), escapes_(backslashes == Backslashes::Escape) {
    // The Normal mode at the bottom is never popped. Every pop removes a Quoted, Heredoc or Interp
    // mode, so modes_.back() always exists.
    modes_.push_back(Mode{ModeKind::Normal, 0, {}, true, 0});
  }

  // Lexes until some tokens are appended to out; false once EOF_ was
  // appended before.
  bool More(std::vector<Token>& out) {
    // After EOF_ has been emitted, More appends nothing and returns false; this is how Lex knows
    // to stop.
    if (done_) return false;
    // emit appends through out_, which points at the caller's vector only for the length of this
    // call.
    out_ = &out;
    // Lexes in batches of about 64 tokens. A handler may emit several tokens, so a batch can go
    // slightly past this.
    size_t want = out.size() + 64;
    while (out.size() < want && !done_) {
      if (i_ < s_.size()) {
        switch (modes_.back().kind) {
          case ModeKind::Normal:
          case ModeKind::Interp: normal(); break;
          case ModeKind::Quoted: quoted(); break;
          case ModeKind::Heredoc: heredoc(); break;
        }
        // Whitespace and a closed block comment emit nothing, so the loop checks the count again
        // rather than assuming progress in tokens.
        continue;
      }
      Mode& m = modes_.back();
      // Only an open quoted template or heredoc is reported here. For example, input `x = "abc`
      // ends with QuotedLit, then Unterminated, then EOF_.
      if (m.kind == ModeKind::Quoted || m.kind == ModeKind::Heredoc) {
        unterminated(m.open, s_.size());
      }
      emit(TokenType::EOF_, s_.size(), s_.size());
      done_ = true;
    }
    return true;
  }

 private:
  // Tokens carry byte offsets [start, end) into the source, not copies of the text.
  void emit(TokenType t, size_t start, size_t end) { out_->push_back(Token{t, start, end}); }

  void error(std::string summary, std::string detail, size_t start, size_t end) {
    diags_.Error(std::move(summary), std::move(detail), map_.Span(start, end));
  }

  void unterminated(size_t open, size_t at) {
    error("Unterminated template string", "No closing marker was found for the string.", open, at);
    // The zero-width Unterminated token tells the parser the error was already reported.
    emit(TokenType::Unterminated, at, at);
  }

  // The offset j must not be past the end. Near the end the slice is shorter than t, so the match
  // simply fails.
  bool at(size_t j, std::string_view t) const { return s_.substr(j, t.size()) == t; }

  // Decodes the character at j; returns its length, or 0 for invalid UTF-8.
  size_t rune(size_t j, char32_t& c) const {
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s_.data()) + j,
                              static_cast<utf8proc_ssize_t>(s_.size() - j), &cp);
    if (n <= 0) return 0;
    c = static_cast<char32_t>(cp);
    return static_cast<size_t>(n);
  }

  // Reports the invalid UTF-8 inside the literal text [a, b).
  void checkUTF8(size_t a, size_t b) {
    size_t j = a;
    while (j < b) {
      char32_t c;
      size_t n = rune(j, c);
      if (n == 0) {
        error("Invalid character encoding", "All input files must be UTF-8 encoded.", j, j + 1);
        n = 1;
      }
      j += n;
    }
  }

  // The opener token covers "${" or "%{" plus an optional '~' strip marker. For example "%{~"
  // gives a 3-byte TemplateControl token. The new Interp mode starts with no open braces.
  void pushTemplateSeq(TokenType t) {
    size_t start = i_;
    i_ += 2;
    if (i_ < s_.size() && s_[i_] == '~') ++i_;
    emit(t, start, i_);
    modes_.push_back(Mode{ModeKind::Interp, 0, {}, true, 0});
  }

  void normal() {
    Mode& m = modes_.back();
    size_t start = i_;
    char c = s_[i_];
    // Advances past len bytes and emits them as one token starting at start.
    auto one = [&](TokenType t, size_t len = 1) {
      i_ += len;
      emit(t, start, i_);
    };
    switch (c) {
      // Spaces and tabs produce no token. Line breaks do, because the parser uses them as
      // separators.
      case ' ': case '\t': ++i_; return;
      case '\n': one(TokenType::Newline); return;
      // A lone '\r' not followed by '\n' falls through to the character path below and is reported
      // as an invalid character.
      case '\r':
        if (at(i_, "\r\n")) { one(TokenType::Newline, 2); return; }
        break;
      // Both comment forms, "#" and "//", end at the line break and stand for it.
      case '#': lineComment(); return;
      case '/':
        if (at(i_, "//")) { lineComment(); return; }
        if (at(i_, "/*")) { blockComment(); return; }
        one(TokenType::Slash);
        return;
      case '"':
        one(TokenType::OQuote);
        // The Quoted mode remembers start, the quote's offset, for an unterminated-string message.
        modes_.push_back(Mode{ModeKind::Quoted, 0, {}, true, start});
        return;
      case '{':
        if (m.kind == ModeKind::Interp) ++m.braces;
        one(TokenType::OBrace);
        return;
      case '}':
        // A "}" with no open inner brace closes the interpolation instead of an object.
        if (m.kind == ModeKind::Interp && m.braces == 0) {
          one(TokenType::TemplateSeqEnd);
          popInterp();
          return;
        }
        if (m.kind == ModeKind::Interp) --m.braces;
        one(TokenType::CBrace);
        return;
      case '~':
        // "~}" closes an interpolation and strips whitespace. Anywhere else a '~' falls through
        // and is lexed as an invalid character.
        if (m.kind == ModeKind::Interp && m.braces == 0 && at(i_, "~}")) {
          one(TokenType::TemplateSeqEnd, 2);
          popInterp();
          return;
        }
        break;
      case '[': one(TokenType::OBrack); return;
      case ']': one(TokenType::CBrack); return;
      case '(': one(TokenType::OParen); return;
      case ')': one(TokenType::CParen); return;
      case '*': one(TokenType::Star); return;
      case '+': one(TokenType::Plus); return;
      case '-': one(TokenType::Minus); return;
      case '%': one(TokenType::Percent); return;
      case ',': one(TokenType::Comma); return;
      case '?': one(TokenType::Question); return;
      case ':': one(TokenType::Colon); return;
      case '=':
        if (at(i_, "==")) { one(TokenType::EqualOp, 2); return; }
        if (at(i_, "=>")) { one(TokenType::FatArrow, 2); return; }
        one(TokenType::Equal);
        return;
      case '!':
        if (at(i_, "!=")) { one(TokenType::NotEqual, 2); return; }
        one(TokenType::Bang);
        return;
      case '<':
        // If "<<" does not open a heredoc, the first '<' becomes LessThan and the second is lexed
        // on the next step.
        if (at(i_, "<<") && heredocStart()) return;
        if (at(i_, "<=")) { one(TokenType::LessThanEq, 2); return; }
        one(TokenType::LessThan);
        return;
      case '>':
        if (at(i_, ">=")) { one(TokenType::GreaterThanEq, 2); return; }
        one(TokenType::GreaterThan);
        return;
      case '&':
        if (at(i_, "&&")) { one(TokenType::And, 2); return; }
        // A single '&' or '|' falls through to the invalid-character path.
        break;
      case '|':
        if (at(i_, "||")) { one(TokenType::Or, 2); return; }
        break;
      case '.':
        // "..." is one Ellipsis token, while ".." lexes as two Dot tokens.
        if (at(i_, "...")) { one(TokenType::Ellipsis, 3); return; }
        one(TokenType::Dot);
        return;
      default:
        break;
    }
    if (c >= '0' && c <= '9') {
      number();
      return;
    }
    char32_t r;
    size_t n = rune(i_, r);
    // Undecodable input becomes a one-byte BadUTF8 token, so lexing can continue at the next byte.
    if (n == 0) {
      error("Invalid character encoding", "All input files must be UTF-8 encoded.", i_, i_ + 1);
      one(TokenType::BadUTF8);
      return;
    }
    if (IsIdentStart(r)) {
      i_ += n;
      // The identifier runs greedily. It stops at the first byte that is invalid UTF-8 or not an
      // identifier character; that byte is then lexed on the next step.
      while (i_ < s_.size()) {
        size_t k = rune(i_, r);
        if (k == 0 || !IsIdentContinue(r)) break;
        i_ += k;
      }
      emit(TokenType::Ident, start, i_);
      return;
    }
    // Any other character, such as '@' or '$' outside a template, becomes one Invalid token
    // covering its whole code point.
    error("Invalid character", "This character is not used within the language.", i_, i_ + n);
    one(TokenType::Invalid, n);
  }

  void popInterp() {
    modes_.pop_back();
    // Text that resumes after "}" in a heredoc is mid-line. So in `${x}EOT` the EOT is text, not
    // the closing marker.
    if (modes_.back().kind == ModeKind::Heredoc) modes_.back().line_start = false;
  }

  // A '.' joins the number only when a digit follows, so "1." lexes as NumberLit "1" then Dot.
  // Likewise an exponent needs digits, so "1e" lexes as "1" then Ident "e", while "1e-3" stays one
  // token. Note that "0.1" is a single token, which is what the parser's legacy ".N" index check
  // relies on.
  void number() {
    size_t start = i_;
    auto digit = [&](size_t j) { return j < s_.size() && s_[j] >= '0' && s_[j] <= '9'; };
    while (digit(i_)) ++i_;
    if (i_ < s_.size() && s_[i_] == '.' && digit(i_ + 1)) {
      ++i_;
      while (digit(i_)) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      size_t j = i_ + 1;
      if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
      if (digit(j)) {
        i_ = j;
        while (digit(i_)) ++i_;
      }
    }
    emit(TokenType::NumberLit, start, i_);
  }

  // A line comment stands for the line break that ends it.
  void lineComment() {
    size_t start = i_;
    while (i_ < s_.size() && s_[i_] != '\n') ++i_;
    // The Newline token includes the comment text and its '\n'. A comment at end of input with no
    // '\n' still yields a Newline.
    if (i_ < s_.size()) ++i_;
    emit(TokenType::Newline, start, i_);
  }

  void blockComment() {
    size_t end = s_.find("*/", i_ + 2);
    if (end == std::string_view::npos) {
      error("Unterminated comment", "There is no closing \"*/\" for this comment.", i_, i_ + 2);
      emit(TokenType::Unterminated, i_, i_ + 2);
      // An unterminated block comment swallows the rest of the input.
      i_ = s_.size();
      return;
    }
    i_ = end + 2;
  }

  // "<<" or "<<-", an identifier and a line break open a heredoc.
  bool heredocStart() {
    size_t j = i_ + 2;
    if (j < s_.size() && s_[j] == '-') ++j;
    size_t name = j;
    char32_t r;
    size_t n = j < s_.size() ? rune(j, r) : 0;
    if (n == 0 || !IsIdentStart(r)) return false;
    j += n;
    while (j < s_.size()) {
      size_t k = rune(j, r);
      if (k == 0 || !IsIdentContinue(r)) break;
      j += k;
    }
    std::string_view marker = s_.substr(name, j - name);
    // The marker must be followed at once by a line break. The OHeredoc token includes the "<<",
    // any '-', the marker and that line break.
    if (at(j, "\r\n")) j += 2;
    else if (at(j, "\n")) j += 1;
    else return false;
    emit(TokenType::OHeredoc, i_, j);
    // marker views the source text, so it stays valid for the lexer's life.
    modes_.push_back(Mode{ModeKind::Heredoc, 0, marker, true, i_});
    i_ = j;
    return true;
  }

  // Each call emits one of: CQuote, an interpolation opener, Unterminated, or one QuotedLit run of
  // plain text.
  void quoted() {
    size_t start = i_;
    char c = s_[i_];
    if (c == '"') {
      ++i_;
      emit(TokenType::CQuote, start, i_);
      modes_.pop_back();
      return;
    }
    if (at(i_, "${")) { pushTemplateSeq(TokenType::TemplateInterp); return; }
    if (at(i_, "%{")) { pushTemplateSeq(TokenType::TemplateControl); return; }
    // The line break is left unconsumed, so after the Quoted mode is popped the normal lexer emits
    // it as a Newline.
    if (c == '\n' || at(i_, "\r\n")) {
      // A quoted template ends at the line; the line break is lexed as such.
      size_t open = modes_.back().open;
      modes_.pop_back();
      unterminated(open, i_);
      return;
    }
    while (i_ < s_.size()) {
      c = s_[i_];
      if (c == '"' || c == '\n' || at(i_, "\r\n")) break;
      // "$${" and "%%{" are literal escapes. Taking all 3 bytes keeps their "${" or "%{" from
      // being seen as an interpolation.
      if (at(i_, "$${") || at(i_, "%%{")) { i_ += 3; continue; }
      if (at(i_, "${") || at(i_, "%{")) break;
      // With escapes on, a backslash takes the next byte with it, so `\"` does not end the text. A
      // backslash before a line break pairs with nothing, so the line still ends the string.
      if (escapes_ && c == '\\' && i_ + 1 < s_.size() && s_[i_ + 1] != '\n' && s_[i_ + 1] != '\r') {
        i_ += 2;
        continue;
      }
      ++i_;
    }
    checkUTF8(start, i_);
    emit(TokenType::QuotedLit, start, i_);
  }

  void heredoc() {
    Mode& m = modes_.back();
    size_t start = i_;
    // At a line start, the closing marker may be indented with spaces or tabs, and must be
    // followed by a line break or the end of input. So "  EOT\n" closes a heredoc, but "EOTX" does
    // not.
    if (m.line_start) {
      size_t j = i_;
      while (j < s_.size() && (s_[j] == ' ' || s_[j] == '\t')) ++j;
      if (at(j, m.marker)) {
        size_t k = j + m.marker.size();
        if (k == s_.size() || s_[k] == '\n' || at(k, "\r\n")) {
          // CHeredoc covers the indentation and marker. The line break after it is left for the
          // normal lexer to emit as a Newline.
          emit(TokenType::CHeredoc, start, k);
          i_ = k;
          modes_.pop_back();
          return;
        }
      }
    }
    if (at(i_, "${")) { pushTemplateSeq(TokenType::TemplateInterp); return; }
    if (at(i_, "%{")) { pushTemplateSeq(TokenType::TemplateControl); return; }
    // Text is emitted at most one line at a time, each run including its '\n'. This lets the next
    // call know whether it starts a line.
    while (i_ < s_.size()) {
      if (at(i_, "$${") || at(i_, "%%{")) { i_ += 3; continue; }
      if (at(i_, "${") || at(i_, "%{")) break;
      if (s_[i_] == '\n') {
        ++i_;
        break;
      }
      ++i_;
    }
    // The next call is at a line start only if this run ended on '\n'. If it stopped before an
    // interpolation, it is not.
    m.line_start = i_ > start && s_[i_ - 1] == '\n';
    checkUTF8(start, i_);
    emit(TokenType::StringLit, start, i_);
  }

  const SourceMap& map_;
  // A view of the whole source; i_ is the byte offset of the next unread character.
  std::string_view s_;
  size_t i_;
  Diagnostics& diags_;
  bool escapes_;  // a backslash in a quoted text escapes the next character
  // Stack of nested modes; the innermost is at the back.
  std::vector<Mode> modes_;
  std::vector<Token>* out_ = nullptr;
  bool done_ = false;
};

// The Lexer lives behind a unique_ptr so its definition stays in this file.
TokenSource::TokenSource(const SourceMap& src, size_t start, Diagnostics& diags, Backslashes backslashes)
    : lexer_(std::make_unique<Lexer>(src, start, diags, backslashes)) {}

TokenSource::~TokenSource() = default;

bool TokenSource::More(std::vector<Token>& out) { return lexer_->More(out); }

std::vector<Token> Lex(const SourceMap& src, size_t start, Diagnostics& diags, Backslashes backslashes) {
  TokenSource source(src, start, diags, backslashes);
  std::vector<Token> all;
  // More appends a batch each call and returns false once EOF_ is already in all, so the loop body
  // is empty.
  while (source.More(all)) {
  }
  return all;
}

}  // namespace tessaro::hcl
