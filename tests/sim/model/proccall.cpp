/*
 * Reads one stored-procedure call written as T-SQL text into a ProcCall. ParseProcCall drives a
 * Reader cursor through an optional EXEC or EXECUTE, the name, then comma-separated arguments
 * whose values Reader::Value decodes; the ProcCall accessors look them up afterwards. String
 * literals without the N prefix pass through CodePage.
 */
#include "sim/model/proccall.h"

#include <cctype>
#include <algorithm>
#include <charconv>

#include "base/format.h"
#include "base/utf8.h"

namespace tessaro::sim {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Dots and brackets count, so [dbo].[sp_x] or dbo.sp_x is read as one word and kept as written.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '[' || c == ']'; }

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  void Skip() {
    while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
  }
  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  std::string_view Word() {
    size_t start = pos_;
    while (pos_ < s_.size() && isWordChar(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }
  base::Result<ProcValue> Value() {
    ProcValue v;
    bool unicode = false;
    if (Peek() == 'N' || Peek() == 'n') {
      // Only an N right before a quote is a prefix; NULL also starts with N and must reach the
      // word branch.
      if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') ++pos_, unicode = true;
    }
    if (Eat('[')) {
      // A bracketed name given as a value: the procedure takes it as text.
      v.kind = ProcValue::Kind::Text;
      while (true) {
        if (AtEnd()) return base::Fail(base::New("unterminated bracketed name"));
        char c = s_[pos_++];
        // A doubled bracket stands for one: [a]]b] gives a]b.
        if (c == ']' && !Eat(']')) break;
        v.text += c;
      }
      return v;
    }
    if (Eat('\'')) {
      v.kind = ProcValue::Kind::Text;
      while (true) {
        if (AtEnd()) return base::Fail(base::New("unterminated string literal"));
        char c = s_[pos_++];
        if (c == '\'') {
          // A doubled quote stands for one: 'it''s' gives it's.
          if (!Eat('\'')) break;
        }
        v.text += c;
      }
      if (!unicode) v.text = CodePage(v.text);
      return v;
    }
    size_t start = pos_;
    if (Peek() == '-' || Peek() == '+') ++pos_;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    std::string_view digits = s_.substr(start, pos_ - start);
    if (!digits.empty() && digits != "-" && digits != "+") {
      // std::from_chars rejects a leading plus, so it is dropped first; a value past the int64
      // range, such as 9223372036854775808, sets ec and fails.
      if (digits[0] == '+') digits.remove_prefix(1);
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v.number);
      if (ec != std::errc() || p != digits.data() + digits.size()) {
        return base::Fail(base::Errorf("bad number %q", digits));
      }
      v.kind = ProcValue::Kind::Number;
      return v;
    }
    // Not a number: rewind so the word is read from its start, which also covers a lone sign.
    pos_ = start;
    std::string_view word = Word();
    if (base::EqualFold(word, "NULL")) return v;
    return base::Fail(base::Errorf("bad value at %q", s_.substr(start, 20)));
  }
  size_t pos() const { return pos_; }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

std::string CodePage(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Length from the lead byte, clamped so a sequence cut short at the end still ends the loop; é
    // (C3 A9) is kept, € (E2 82 AC) becomes one ?.
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    len = std::min(len, text.size() - i);
    // Latin-1 code points (U+0080 to U+00FF, two bytes led by C2 or C3) fit.
    if (len == 1 || (len == 2 && (c == 0xC2 || c == 0xC3)))
      out.append(text.substr(i, len));
    else
      out += '?';
    i += len;
  }
  return out;
}

std::optional<std::string> ProcCall::Text(std::string_view param) const {
  // Keys were lowered and stripped of @ when parsed, but param is not lowered here, so callers
  // pass e.g. rolename; a NULL or a number given for it also yields nullopt.
  auto it = args.find(std::string(param));
  if (it == args.end() || it->second.kind != ProcValue::Kind::Text) return std::nullopt;
  return it->second.text;
}

std::optional<std::int64_t> ProcCall::Number(std::string_view param) const {
  auto it = args.find(std::string(param));
  if (it == args.end() || it->second.kind != ProcValue::Kind::Number) return std::nullopt;
  return it->second.number;
}

const ProcValue* ProcCall::Arg(std::string_view param, size_t index) const {
  auto it = args.find(std::string(param));
  // A named argument wins over the positional one at index.
  if (it != args.end()) return &it->second;
  return index < positional.size() ? &positional[index] : nullptr;
}

base::Result<ProcCall> ParseProcCall(std::string_view text) {
  Reader r(text);
  ProcCall call;
  r.Skip();
  std::string_view word = r.Word();
  if (base::EqualFold(word, "EXEC") || base::EqualFold(word, "EXECUTE")) {
    r.Skip();
    word = r.Word();
  }
  if (word.empty()) return base::Fail(base::New("no procedure name"));
  call.name = std::string(word);
  r.Skip();
  bool first = true;
  while (!r.AtEnd() && r.Peek() != ';') {
    if (!first && !r.Eat(',')) return base::Fail(base::Errorf("expected a comma at offset %d", r.pos()));
    first = false;
    r.Skip();
    // A value without @ is positional only until the first named argument: p 1, @a=2 parses, while
    // p @a=2, 1 fails below as a missing parameter.
    if (r.Peek() != '@' && call.args.empty()) {
      auto value = r.Value();
      if (!value) return base::Fail(base::Wrap(base::Sprintf("argument %d", call.positional.size() + 1), value.error()));
      call.positional.push_back(*value);
      r.Skip();
      continue;
    }
    if (!r.Eat('@')) return base::Fail(base::Errorf("expected a parameter at offset %d", r.pos()));
    std::string param = base::Lower(r.Word());
    r.Skip();
    if (!r.Eat('=')) return base::Fail(base::Errorf("expected = after @%s", param));
    r.Skip();
    auto value = r.Value();
    if (!value) return base::Fail(base::Wrap("@" + param, value.error()));
    // emplace keeps the first value; since names were lowered, @A and @a count as the same
    // parameter given twice.
    if (!call.args.emplace(param, *value).second) return base::Fail(base::Errorf("@%s given twice", param));
    r.Skip();
  }
  r.Eat(';');
  r.Skip();
  // Only blanks and one semicolon may follow the arguments; EXEC p 1;; fails here.
  if (!r.AtEnd()) return base::Fail(base::Errorf("unexpected text at offset %d", r.pos()));
  return call;
}

}  // namespace tessaro::sim
