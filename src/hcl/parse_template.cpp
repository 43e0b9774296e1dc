// Templates: quoted strings and heredocs with their interpolations,
// directives, escapes, strip markers and heredoc indentation.

#include <utf8proc.h>

#include <climits>

#include "base/format.h"
#include "hcl/parser_impl.h"

namespace tessaro::hcl::detail {

// Turns the tokens of a quoted string or heredoc into one expression. ReadTemplateItems first
// collects a flat list of TemplateItem records: literal text (already unescaped), interpolations,
// and if/else/endif/for/endfor markers carrying their "~" strip flags. FinishTemplate then removes
// the common indentation of a "<<-" heredoc and trims the literals next to strip markers. It
// collapses a lone literal or a lone interpolation to a simple node, and otherwise hands the list
// to BuildTemplate, which folds the directive markers into nested if and for nodes. Nesting depth
// is counted through NestScope both while reading items and while building nodes.
struct Parser::TemplateItem {
  // kind decides which fields matter: text for Literal; expr for Interp, If (the condition) and
  // For (the collection); key_var and value_var for For only. Else, EndIf and EndFor carry just
  // range and the strip flags.
  enum class Kind { Literal, Interp, If, Else, EndIf, For, EndFor } kind = Kind::Literal;
  std::string text;
  Range range;
  ExprNode expr;
  // For "for k, v in m", key_var is "k" and value_var is "v". With a single name, only value_var
  // is set and key_var stays empty.
  std::string key_var, value_var;
  bool strip_left = false;   // "${~" or "%{~"
  bool strip_right = false;  // "~}"
};

namespace {

using Item = Parser::TemplateItem;

// NEL (0x85) and NBSP (0xA0) count as spaces alongside ASCII whitespace, as does any character
// above ASCII in the Unicode space-separator category. The -1 that runeAt gives for a bad byte is
// never a space.
bool isSpace(utf8proc_int32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0: return true;
    default: return c > 0x7f && utf8proc_category(c) == UTF8PROC_CATEGORY_ZS;
  }
}

// The length of the character at s[i] (1 for an invalid byte) and its code.
size_t runeAt(std::string_view s, size_t i, utf8proc_int32_t& c) {
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()) + i,
                            static_cast<utf8proc_ssize_t>(s.size() - i), &c);
  // On an invalid or truncated sequence utf8proc_iterate returns a negative error. Reporting
  // length 1 makes every caller's loop advance one byte and keep going.
  if (n <= 0) {
    c = -1;
    return 1;
  }
  return static_cast<size_t>(n);
}

// max_runes counts characters, not bytes: "    x" with max_runes 2 becomes "  x". With newlines
// false the scan stops at "\r" or "\n", so removing heredoc indentation can never join a blank
// line to the next one.
void trimLeft(std::string& s, size_t max_runes = SIZE_MAX, bool newlines = true) {
  size_t i = 0, n = 0;
  while (i < s.size() && n < max_runes) {
    utf8proc_int32_t c;
    size_t k = runeAt(s, i, c);
    if (!isSpace(c) || (!newlines && (c == '\n' || c == '\r'))) break;
    i += k;
    ++n;
  }
  s.erase(0, i);
}

// An all-space string ends with cut still 0 and is emptied completely.
void trimRight(std::string& s) {
  // Walk forward remembering where the trailing run of spaces begins.
  size_t i = 0, cut = 0;
  while (i < s.size()) {
    utf8proc_int32_t c;
    size_t k = runeAt(s, i, c);
    i += k;
    if (!isSpace(c)) cut = i;
  }
  s.erase(cut);
}

// The number of leading space characters (not line breaks).
size_t leadingSpaces(std::string_view s) {
  size_t i = 0, n = 0;
  while (i < s.size()) {
    utf8proc_int32_t c;
    size_t k = runeAt(s, i, c);
    if (!isSpace(c) || c == '\n' || c == '\r') break;
    i += k;
    ++n;
  }
  return n;
}

// utf8proc_encode_char writes 1 to 4 bytes and returns how many. The only caller passes code
// points it has already checked with utf8proc_codepoint_valid.
void appendRune(std::string& out, utf8proc_int32_t c) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(c, buf);
  out.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
}

}  // namespace

// Decodes the text of one literal token. "$${" and "%%{" become "${" and "%{" in every literal,
// but backslash escapes are read only when quoted is true. Each bad escape is reported with its
// range (offset by lit.start) and decoding carries on, so one string can report several errors and
// still yields text.
std::string Parser::Unescape(const Token& lit, bool quoted) {
  std::string_view s = Text(lit);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    // This is checked before the backslash test, so the doubled forms are also undone in heredoc
    // text.
    if (s.substr(i, 3) == "$${" || s.substr(i, 3) == "%%{") {
      out += s[i];
      out += '{';
      i += 3;
      continue;
    }
    if (!quoted || s[i] != '\\') {
      out += s[i++];
      continue;
    }
    // For example, "\n" under this option stays a backslash followed by "n", and a run of three
    // backslashes becomes two.
    if (options_.backslashes == Backslashes::Halve) {
      // A run of n backslashes is (n+1)/2 of them, never an escape.
      size_t n = 0;
      while (i + n < s.size() && s[i + n] == '\\') ++n;
      out.append((n + 1) / 2, '\\');
      i += n;
      continue;
    }
    // at is the absolute source offset of the backslash, used in every diagnostic range below.
    size_t at = lit.start + i;
    // A backslash that is the last byte of the literal has no selector to read.
    if (i + 1 >= s.size()) {
      Error("Invalid escape sequence", "A backslash must be followed by an escape sequence selector.", R(at, at + 1));
      ++i;
      continue;
    }
    char c = s[i + 1];
    switch (c) {
      case 'n': out += '\n'; i += 2; continue;
      case 'r': out += '\r'; i += 2; continue;
      case 't': out += '\t'; i += 2; continue;
      case '"': out += '"'; i += 2; continue;
      case '\\': out += '\\'; i += 2; continue;
      case 'u':
      case 'U': {
        size_t digits = c == 'u' ? 4 : 8;
        std::string_view hex = s.substr(i + 2, digits);
        bool ok = hex.size() == digits && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
        if (ok) {
          long cp = std::stol(std::string(hex), nullptr, 16);
          // utf8proc_codepoint_valid rejects surrogates and values above 0x10FFFF. Even then, the
          // whole sequence is skipped once its error is reported.
          if (utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(cp))) {
            appendRune(out, static_cast<utf8proc_int32_t>(cp));
            i += 2 + digits;
            continue;
          }
          Error("Invalid escaped character", "The escaped code point is not a valid Unicode character.",
                R(at, at + 2 + digits));
          i += 2 + digits;
          continue;
        }
        Error("Invalid escape sequence",
              base::Sprintf("The \\%c escape must be followed by %d hexadecimal digits.", c, digits),
              R(at, at + 2 + hex.size()));
        i += 2;
        continue;
      }
      default: {
        utf8proc_int32_t r;
        // The selector may be a multibyte character. Taking its full length lets the message quote
        // the whole character and lets i resume on a character boundary.
        size_t k = runeAt(s, i + 1, r);
        Error("Invalid escape sequence",
              base::Sprintf("The symbol %q is not a valid escape sequence selector.", s.substr(i + 1, k)),
              R(at, at + 1 + k));
        i += 1 + k;
        continue;
      }
    }
  }
  return out;
}

// Reads the items of a template up to its closing token; end is set to
// the closing token's end. False when the template is not closed. The
// work that does not recurse sits in helpers of its own, so the frames on
// the path of nested templates stay small.
bool Parser::ReadTemplateItems(TokenType close, std::vector<TemplateItem>& items, size_t& end) {
  // With true, line breaks inside the template text stay visible as tokens. The inner scope below
  // switches this off inside each "${ }" or "%{ }" sequence.
  NewlineScope lines(*this, true);
  while (!abandoned_) {
    const Token t = PeekRaw();
    if (t.type == close) {
      ++pos_;
      end = t.end;
      return true;
    }
    if (t.type == TokenType::QuotedLit || t.type == TokenType::StringLit) {
      ++pos_;
      ReadLiteral(t, items);
      continue;
    }
    // Only EOF gets an error here. Any other unexpected token also ends the read with false.
    if (t.type != TokenType::TemplateInterp && t.type != TokenType::TemplateControl) {
      if (t.type == TokenType::EOF_) Unexpected(t, "Unterminated template string", "No closing marker was found for the string.");
      return false;
    }
    ++pos_;
    Item it;
    // The opening token's text ends in "~" for "${~" and "%{~".
    it.strip_left = Text(t).ends_with("~");
    NestScope nest(*this);
    // NestScope fails when the depth limit is passed. The parse is then abandoned, which also ends
    // the while loop above.
    if (!nest.ok) return false;
    NewlineScope inner(*this, false);
    if (t.type == TokenType::TemplateInterp) {
      it.kind = Item::Kind::Interp;
      it.expr = ParseExpression();
    } else if (!ReadDirective(it)) {
      return false;
    }
    if (!EndSequence(t, it, items)) return false;
  }
  // Reached only after abandoned_ is set, for example by a too-deep nesting anywhere inside the
  // template.
  return false;
}

// QuotedLit tokens get backslash escapes. StringLit tokens only have their "$${" and "%%{" forms
// undone.
void Parser::ReadLiteral(const Token& t, std::vector<TemplateItem>& items) {
  Item it;
  it.kind = Item::Kind::Literal;
  it.text = Unescape(t, t.type == TokenType::QuotedLit);
  it.range = R(t);
  items.push_back(std::move(it));
}

// Each error path below skips past the sequence's closing "}" with RecoverTo before returning
// false. This leaves the token position balanced for whoever resumes after the template.
bool Parser::ReadDirective(TemplateItem& it) {
  const Token& kw = Peek();
  std::string_view word = kw.type == TokenType::Ident ? Text(kw) : std::string_view();
  if (word == "if") {
    Next();
    it.kind = Item::Kind::If;
    it.expr = ParseExpression();
    return true;
  }
  if (word == "else" || word == "endif" || word == "endfor") {
    Next();
    it.kind = word == "else" ? Item::Kind::Else : word == "endif" ? Item::Kind::EndIf : Item::Kind::EndFor;
    return true;
  }
  if (word != "for") {
    Unexpected(kw, "Invalid template directive",
               "A template directive keyword (\"if\", \"for\", etc) is expected at the beginning of a %{ sequence.");
    RecoverTo(TokenType::TemplateSeqEnd);
    return false;
  }
  Next();
  it.kind = Item::Kind::For;
  if (Peek().type != TokenType::Ident) {
    Unexpected(Peek(), "Invalid 'for' directive", "A for directive requires a variable name after 'for'.");
    RecoverTo(TokenType::TemplateSeqEnd);
    return false;
  }
  it.value_var = std::string(Text(Next()));
  if (Peek().type == TokenType::Comma) {
    Next();
    if (Peek().type != TokenType::Ident) {
      Unexpected(Peek(), "Invalid 'for' directive", "A for directive requires a value variable name after the comma.");
      RecoverTo(TokenType::TemplateSeqEnd);
      return false;
    }
    // With a comma, the first name becomes the key: in "for k, v in m", k is the key and v the
    // value.
    it.key_var = it.value_var;
    it.value_var = std::string(Text(Next()));
  }
  if (!IsKeyword(Peek(), "in")) {
    Unexpected(Peek(), "Invalid 'for' directive", "A for directive requires the 'in' keyword after its names.");
    RecoverTo(TokenType::TemplateSeqEnd);
    return false;
  }
  Next();
  it.expr = ParseExpression();
  return true;
}

// Else, EndIf and EndFor have no expr, so the Invalid check applies only to interpolations, if and
// for. An Invalid expression has already reported its error, so the code only skips to the closing
// "}" without a second message.
bool Parser::EndSequence(const Token& open, TemplateItem& it, std::vector<TemplateItem>& items) {
  if (abandoned_) return false;
  const Token& e = Peek();
  if (it.expr && it.expr->kind == ExprKind::Invalid) {
    RecoverTo(TokenType::TemplateSeqEnd);
    return false;
  }
  if (e.type != TokenType::TemplateSeqEnd) {
    Unexpected(e, "Extra characters in template sequence",
               "Expected a closing brace to end the sequence, but found extra characters.");
    RecoverTo(TokenType::TemplateSeqEnd);
    return false;
  }
  Token et = Next();
  it.strip_right = Text(et).starts_with("~");
  // The item's range spans from the opening "${" or "%{" to the closing "}", strip markers
  // included.
  it.range = R(open.start, et.end);
  items.push_back(std::move(it));
  return true;
}

// Builds nodes recursively over a shared cursor i. Each call consumes items until the list ends or
// it meets Else, EndIf or EndFor. A nested call (stopped_at set) reports that word and leaves i on
// the marker for its caller to check and consume; the top level passes nullptr, so there a stray
// marker is an error. Trace for [Lit a, If c, Lit b, Else, Lit d, EndIf]: the then-part stops at
// i=3, the else-part runs from 4 and stops at 5, and the if ends at i=6.
ExprNode Parser::BuildTemplate(std::vector<TemplateItem>& items, size_t& i, const Range& whole, bool heredoc,
                               std::string_view* stopped_at) {
  auto tpl = node<TemplateExpr>(whole);
  tpl->heredoc = heredoc;
  while (i < items.size()) {
    Item& it = items[i];
    switch (it.kind) {
      case Item::Kind::Literal: {
        auto lit = node<LiteralExpr>(it.range);
        lit->value = Value::String(it.text);
        tpl->parts.push_back(std::move(lit));
        ++i;
        break;
      }
      case Item::Kind::Interp:
        // The interpolated expression goes into parts directly, without a wrapper node.
        tpl->parts.push_back(std::move(it.expr));
        ++i;
        break;
      case Item::Kind::If: {
        NestScope nest(*this, &it.range);
        if (!nest.ok) return Invalid(whole);
        auto ifx = node<TemplateIfExpr>(it.range);
        ifx->cond = std::move(it.expr);
        Range start = it.range;
        ++i;
        std::string_view stop;
        ifx->then_part = BuildTemplate(items, i, start, heredoc, &stop);
        // Only an if accepts else. A for body that stops at else fails the endfor check below, and
        // so does a second else in an if.
        if (stop == "else") {
          ++i;
          stop = {};
          ifx->else_part = BuildTemplate(items, i, start, heredoc, &stop);
        }
        if (stop != "endif") {
          Error("Unterminated template directive", "The if directive has no matching %{ endif }.", start);
          return Invalid(whole);
        }
        // stop is "endif" here, so items[i] is the endif marker and the if's range runs through
        // it.
        ifx->range = RangeBetween(start, items[i].range);
        ++i;
        tpl->parts.push_back(Finish(std::move(ifx)));
        break;
      }
      case Item::Kind::For: {
        NestScope nest(*this, &it.range);
        if (!nest.ok) return Invalid(whole);
        auto fx = node<TemplateForExpr>(it.range);
        fx->collection = std::move(it.expr);
        fx->key_var = it.key_var;
        fx->value_var = it.value_var;
        Range start = it.range;
        ++i;
        std::string_view stop;
        fx->body = BuildTemplate(items, i, start, heredoc, &stop);
        if (stop != "endfor") {
          Error("Unterminated template directive", "The for directive has no matching %{ endfor }.", start);
          return Invalid(whole);
        }
        fx->range = RangeBetween(start, items[i].range);
        ++i;
        tpl->parts.push_back(Finish(std::move(fx)));
        break;
      }
      case Item::Kind::Else:
      case Item::Kind::EndIf:
      case Item::Kind::EndFor: {
        std::string_view word = it.kind == Item::Kind::Else ? "else" : it.kind == Item::Kind::EndIf ? "endif" : "endfor";
        if (stopped_at) {
          *stopped_at = word;
          return Finish(std::move(tpl), 0);
        }
        Error("Unexpected template directive",
              base::Sprintf("The %s directive has no matching opening directive.", word), it.range);
        return Invalid(whole);
      }
    }
  }
  return Finish(std::move(tpl), stopped_at ? 0 : 1);
}

// Parses a whole template starting after its opening token. A non-flush template is first tested
// for the common case of nothing or one literal before the close; "<<-" heredocs skip that test
// because their indentation must still be removed.
ExprNode Parser::ParseTemplateItems(const Token& open, TokenType close, bool heredoc, bool flush) {
  if (!flush) {
    // Most quoted texts are one literal, or none: a constant string.
    const Token first = PeekRaw();
    bool literal = first.type == TokenType::QuotedLit || first.type == TokenType::StringLit;
    // For `"abc"` the tokens are QuotedLit then CQuote, so after is the CQuote. pos_ then moves
    // past both tokens, and the result is the constant "abc".
    const Token& after = tokens_[pos_ + (literal ? 1 : 0)];
    if (after.type == close) {
      pos_ += literal ? 2 : 1;
      auto lit = node<LiteralExpr>(R(open.start, after.end));
      lit->value = literal ? Value::String(Unescape(first, first.type == TokenType::QuotedLit)) : Value::String("");
      return lit;
    }
  }
  std::vector<Item> items;
  size_t end = open.end;
  // A template that is not closed becomes an Invalid node covering just the opening token.
  if (!ReadTemplateItems(close, items, end)) return Invalid(R(open));
  return FinishTemplate(open, items, end, heredoc, flush);
}

// Indentation is removed before strip markers are applied. Trimming first would change the leading
// spaces being measured.
ExprNode Parser::FinishTemplate(const Token& open, std::vector<TemplateItem>& items, size_t end, bool heredoc,
                                bool flush) {
  Range whole = R(open.start, end);
  if (flush) {
    // Remove the smallest indentation of the lines from every line.
    size_t min = SIZE_MAX;
    bool line_start = true;
    // line_start is true for the first item and after any literal ending in "\n". An interpolation
    // or directive at the start of a line forces min to 0, and lines holding only "\n" or "\r\n"
    // are ignored. For the literals "    a\n" and "  b\n", min is 2, giving "  a\n" and "b\n".
    for (const Item& it : items) {
      bool literal = it.kind == Item::Kind::Literal;
      if (line_start) {
        if (!literal) min = 0;
        else if (it.text != "\n" && it.text != "\r\n") min = std::min(min, leadingSpaces(it.text));
      }
      line_start = literal && it.text.ends_with('\n');
    }
    // When no line was measured (every line blank), nothing is removed.
    if (min == SIZE_MAX) min = 0;
    line_start = true;
    for (Item& it : items) {
      bool literal = it.kind == Item::Kind::Literal;
      if (line_start && literal) trimLeft(it.text, min, false);
      line_start = literal && it.text.ends_with('\n');
    }
  }
  // Strip markers remove the spaces of the literal next to them.
  for (size_t i = 0; i < items.size(); ++i) {
    // A strip marker trims only the literal directly beside it, even across a line break. For
    // example, "a ${~ x ~} b" gives "a", then x, then "b".
    if (items[i].kind == Item::Kind::Literal) continue;
    if (items[i].strip_left && i > 0 && items[i - 1].kind == Item::Kind::Literal) trimRight(items[i - 1].text);
    if (items[i].strip_right && i + 1 < items.size() && items[i + 1].kind == Item::Kind::Literal) {
      trimLeft(items[i + 1].text);
    }
  }
  // For example, "${x}" keeps x's own type instead of becoming a string.
  if (items.size() == 1 && items[0].kind == Item::Kind::Interp) {
    // A template of one interpolation gives its value unconverted.
    auto w = node<TemplateWrapExpr>(whole);
    w->inner = std::move(items[0].expr);
    return Finish(std::move(w));
  }
  if (items.empty() || (items.size() == 1 && items[0].kind == Item::Kind::Literal)) {
    // A template of literal text alone is a constant string.
    auto lit = node<LiteralExpr>(whole);
    lit->value = Value::String(items.empty() ? std::string() : items[0].text);
    return lit;
  }
  size_t i = 0;
  return BuildTemplate(items, i, whole, heredoc, nullptr);
}

ExprNode Parser::ParseQuoted(const Token& open) {
  return ParseTemplateItems(open, TokenType::CQuote, false, false);
}

ExprNode Parser::ParseHeredoc(const Token& open) {
  // "<<-" asks for indentation removal. A plain "<<" heredoc keeps its text as written.
  bool flush = Text(open).starts_with("<<-");
  return ParseTemplateItems(open, TokenType::CHeredoc, true, flush);
}

}  // namespace tessaro::hcl::detail
