/*
 * Parses a narrow form of SELECT into a Statement and matches text against LIKE patterns. Parse
 * tokenizes the output of Normalize, then Parser reads the items, an optional FROM sys.view, WHERE
 * conditions joined only by AND, and ORDER BY keys, in that order; anything else, or any token
 * left over, gives nullopt. Like folds both sides with base::Fold, then matches recursively: % any
 * run, _ one UTF-8 character, [set] one byte.
 */
#include "sim/model/select.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "base/utf8.h"
#include "sim/pattern.h"

namespace tessaro::sim::select {
namespace {

struct Token {
  enum class Kind { Word, Name, Text, Int, Punct } kind;
  std::string text;      // Word: as written; Name and Text: unquoted; Punct: the sign
  bool unicode = false;  // Text: N'...'
  int64_t number = 0;    // Int
};

bool wordChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up count, so UTF-8 letters stay inside a word, and @@VERSION or #t reads as
  // one word.
  return std::isalnum(u) || c == '_' || c == '@' || c == '#' || c == '$' || u >= 0x80;
}

// Drops the outer quotes and collapses each doubled closing sign: 'it''s' gives it's, [a]]b] gives
// a]b.
std::string unquote(std::string_view quoted) {
  char close = quoted.front() == '[' ? ']' : quoted.front();
  std::string out;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    out.push_back(quoted[i]);
    if (quoted[i] == close) ++i;
  }
  return out;
}

// The tokens of a statement in normal form; nothing for a literal or name
// left open, a number that is not a whole one, or a sign the form has no
// use for.
std::optional<std::vector<Token>> tokens(std::string_view s) {
  std::vector<Token> out;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == ' ') {
      ++i;
      continue;
    }
    // Tested before the word branch, which would otherwise read the N of N'x' as a word.
    bool unicode = (c == 'N' || c == 'n') && i + 1 < s.size() && s[i + 1] == '\'';
    if (c == '\'' || c == '[' || c == '"' || unicode) {
      size_t at = unicode ? i + 1 : i;
      size_t end = QuotedEnd(s, at, c == '[' ? ']' : s[at]);
      std::string_view quoted = s.substr(at, end - at);
      // If the span is shorter than two signs or does not end with the closer, the literal or name
      // was left open and the statement fails.
      if (quoted.size() < 2 || quoted.back() != (c == '[' ? ']' : s[at])) return std::nullopt;
      bool text = s[at] == '\'';
      out.push_back({text ? Token::Kind::Text : Token::Kind::Name, unquote(quoted), unicode, 0});
      i = end;
    } else if (wordChar(c)) {
      size_t end = i;
      while (end < s.size() && wordChar(s[end])) ++end;
      std::string word(s.substr(i, end - i));
      // A word led by a digit must be a whole int64: 12ab fails the statement, and 1.5 becomes
      // Int, dot, Int, which no rule accepts.
      if (std::isdigit(static_cast<unsigned char>(c))) {
        int64_t n = 0;
        auto [stop, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
        if (ec != std::errc() || stop != word.data() + word.size()) return std::nullopt;
        out.push_back({Token::Kind::Int, word, false, n});
      } else {
        out.push_back({Token::Kind::Word, word, false, 0});
      }
      i = end;
    } else if (s.substr(i, 2) == "<>" || s.substr(i, 2) == "!=") {
      out.push_back({Token::Kind::Punct, std::string(s.substr(i, 2)), false, 0});
      i += 2;
    } else if (std::strchr("(),.=*-", c)) {
      out.push_back({Token::Kind::Punct, std::string(1, c), false, 0});
      ++i;
    } else {
      // Any other sign, a tab or a semicolon too, fails the statement.
      return std::nullopt;
    }
  }
  return out;
}

// Words that end an item or a clause, never an alias or a column.
bool reserved(const std::string& word) {
  // Only bare words are checked, so a bracketed [from] is still a name.
  static const char* const kReserved[] = {"SELECT", "FROM", "WHERE", "AND", "OR",  "ORDER", "BY",   "AS",
                                          "ASC",    "DESC", "LIKE",  "NOT", "NULL", "IS",   "TOP", "DISTINCT",
                                          "GROUP",  "HAVING", "UNION", "INTO", "JOIN", "ON", "IN", "EXISTS"};
  for (const char* r : kReserved)
    if (base::EqualFold(word, r)) return true;
  return false;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> t) : t_(std::move(t)) {}

  // Without FROM, no WHERE or ORDER BY is read, so any token after the items fails the check that
  // every token was used.
  std::optional<Statement> statement() {
    Statement st;
    auto comma = [this] { return punct(","); };
    if (!keyword("SELECT") || !list(st.items, [this] { return item(); }, comma)) return std::nullopt;
    if (keyword("FROM")) {
      auto view = this->view();
      if (!view) return std::nullopt;
      st.view = *view;
      if (keyword("WHERE") && !list(st.where, [this] { return condition(); }, [this] { return keyword("AND"); }))
        return std::nullopt;
      if (keyword("ORDER") && (!keyword("BY") || !list(st.order, [this] { return key(); }, comma)))
        return std::nullopt;
    }
    if (at_ != t_.size()) return std::nullopt;
    return st;
  }

 private:
  // One element or more, as parse reads them, while more takes a separator.
  template <class T, class Parse, class More>
  bool list(std::vector<T>& out, Parse parse, More more) {
    do {
      auto element = parse();
      if (!element) return false;
      out.push_back(std::move(*element));
    } while (more());
    return true;
  }
  const Token* peek(size_t ahead = 0) const { return at_ + ahead < t_.size() ? &t_[at_ + ahead] : nullptr; }
  bool keyword(const char* word) {
    const Token* t = peek();
    if (!t || t->kind != Token::Kind::Word || !base::EqualFold(t->text, word)) return false;
    ++at_;
    return true;
  }
  bool punct(const char* sign) {
    const Token* t = peek();
    if (!t || t->kind != Token::Kind::Punct || t->text != sign) return false;
    ++at_;
    return true;
  }
  // A column or alias: a bare word that is not reserved, or a quoted name.
  std::optional<std::string> name() {
    const Token* t = peek();
    if (!t) return std::nullopt;
    // Words led by @ are refused, so a variable is no column; a Word always holds at least one
    // sign, so text[0] exists.
    bool bare = t->kind == Token::Kind::Word && !reserved(t->text) && t->text[0] != '@';
    if (!bare && t->kind != Token::Kind::Name) return std::nullopt;
    ++at_;
    return t->text;
  }
  // An integer (with an optional minus sign) or a text literal.
  std::optional<Value> literal(bool* unicode = nullptr) {
    // A minus only goes with an integer: -5 gives Int -5, while -'x' is refused.
    bool minus = punct("-");
    const Token* t = peek();
    if (!t) return std::nullopt;
    if (t->kind == Token::Kind::Int) {
      ++at_;
      return Value::Int(minus ? -t->number : t->number);
    }
    if (minus || t->kind != Token::Kind::Text) return std::nullopt;
    ++at_;
    if (unicode) *unicode = t->unicode;
    return Value::Text(t->text);
  }

  std::optional<Item> item() {
    Item it;
    if (punct("*")) {
      it.star = true;
      return it;
    }
    const Token* t = peek();
    if (!t) return std::nullopt;
    // NULL is reserved and literal() reads no words, so this is its only way in.
    if (t->kind == Token::Kind::Word && base::EqualFold(t->text, "NULL")) {
      ++at_;
      it.expr.literal = Value::Null();
    } else if (t->kind == Token::Kind::Word && t->text.starts_with("@@") && t->text.size() > 2) {
      ++at_;
      it.expr.kind = Expr::Kind::Variable;
      it.expr.name = t->text.substr(2);
    } else if (t->kind == Token::Kind::Word && !reserved(t->text) && peek(1) && peek(1)->text == "(" &&
               peek(1)->kind == Token::Kind::Punct) {
      at_ += 2;
      it.expr.kind = Expr::Kind::Function;
      it.expr.name = t->text;
      // Arguments are literals only; () gives none.
      if (!punct(")")) {
        do {
          auto v = literal();
          if (!v) return std::nullopt;
          it.expr.args.push_back(std::move(*v));
        } while (punct(","));
        if (!punct(")")) return std::nullopt;
      }
    } else if (auto v = literal(&it.expr.unicode)) {
      it.expr.literal = std::move(*v);
    } else if (auto column = name()) {
      it.expr.kind = Expr::Kind::Column;
      it.expr.name = std::move(*column);
    } else {
      return std::nullopt;
    }
    // [AS] alias, the alias a name or a text literal.
    bool as = keyword("AS");
    // A text alias needs AS: without it, 'x' is left unread and the statement fails on that token.
    if (const Token* a = peek(); a && a->kind == Token::Kind::Text && as) {
      ++at_;
      it.alias = a->text;
    } else if (auto alias = name()) {
      it.alias = std::move(*alias);
    } else if (as) {
      return std::nullopt;
    }
    return it;
  }

  // sys.view or [sys].[view].
  std::optional<std::string> view() {
    // Only the sys schema, bare or bracketed, passes; the view's own name is returned.
    auto schema = name();
    if (!schema || !base::EqualFold(*schema, "sys") || !punct(".")) return std::nullopt;
    return name();
  }

  std::optional<Condition> condition() {
    Condition c;
    auto column = name();
    if (!column) return std::nullopt;
    c.column = std::move(*column);
    if (punct("=")) c.op = Condition::Op::Equal;
    else if (punct("<>") || punct("!=")) c.op = Condition::Op::NotEqual;
    else if (keyword("LIKE")) c.op = Condition::Op::Like;
    else return std::nullopt;
    auto v = literal();
    // LIKE takes only a text pattern; = and <> take an integer too.
    if (!v || (c.op == Condition::Op::Like && v->kind != Value::Kind::Text)) return std::nullopt;
    c.value = std::move(*v);
    return c;
  }

  std::optional<Key> key() {
    Key k;
    const Token* t = peek();
    if (t && t->kind == Token::Kind::Int) {
      ++at_;
      // Positions count from 1: ORDER BY 2 sorts by the second item, 0 is refused, and -1 fails in
      // name() as the minus is no name.
      if (t->number < 1) return std::nullopt;
      k.position = static_cast<int>(t->number);
    } else if (auto n = name()) {
      k.name = std::move(*n);
    } else {
      return std::nullopt;
    }
    if (keyword("DESC")) k.descending = true;
    else keyword("ASC");
    return k;
  }

  std::vector<Token> t_;
  size_t at_ = 0;
};

// One character of text against a [set] starting at pattern[p] ('['); the
// position after the set, or npos when the set is not closed.
size_t matchSet(std::string_view pattern, size_t p, char c, bool& matched) {
  size_t i = p + 1;
  bool negate = i < pattern.size() && pattern[i] == '^';
  if (negate) ++i;
  bool in = false;
  size_t first = i;
  // A ] just after [ or [^ is a member, not the end: []a] holds ] and a.
  for (; i < pattern.size() && (pattern[i] != ']' || i == first); ++i) {
    // A range needs a sign other than ] after the dash; in [a-] the dash is a plain member.
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      in = in || (c >= pattern[i] && c <= pattern[i + 2]);
      i += 2;
    } else {
      in = in || c == pattern[i];
    }
  }
  if (i >= pattern.size()) return std::string_view::npos;
  // Example: [^0-9] against x: no range holds x, in stays false, and the negation makes it a
  // match.
  matched = in != negate;
  return i + 1;
}

// The length of the UTF-8 character that s begins with.
size_t charLength(std::string_view s) {
  size_t n = 1;
  while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
  return n;
}

bool like(std::string_view s, std::string_view p) {
  if (p.empty()) return s.empty();
  if (p[0] == '%') {
    while (!p.empty() && p[0] == '%') p.remove_prefix(1);
    // After collapsing the run of %, every suffix of s, the empty one too, is tried: %c against
    // abc tries abc, bc, then c, which matches.
    for (size_t i = 0; i <= s.size(); ++i)
      if (like(s.substr(i), p)) return true;
    return false;
  }
  if (s.empty()) return false;
  if (p[0] == '_') return like(s.substr(charLength(s)), p.substr(1));
  if (p[0] == '[') {
    bool matched = false;
    size_t next = matchSet(p, 0, s[0], matched);
    // An unclosed [ falls through and is compared as a plain character.
    if (next != std::string_view::npos) return matched && like(s.substr(1), p.substr(next));
  }
  return s[0] == p[0] && like(s.substr(1), p.substr(1));
}

}  // namespace

std::optional<Statement> Parse(std::string_view sql) {
  auto t = tokens(Normalize(sql));
  if (!t) return std::nullopt;
  return Parser(std::move(*t)).statement();
}

bool Like(std::string_view text, std::string_view pattern) {
  return like(base::Fold(std::string(text)), base::Fold(std::string(pattern)));
}

}  // namespace tessaro::sim::select
