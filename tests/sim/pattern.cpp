#include "sim/pattern.h"

#include <cctype>
#include <cstring>

namespace tessaro::sim {
namespace {

bool isPunct(char c) { return c != 0 && std::strchr("(),=.<>+-*/%!;", c) != nullptr; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isWordChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '@' || c == '#' || c == '$' || u >= 0x80;
}
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The end of a quoted run starting at i (s[i] is the opening quote); the
// closing quote is doubled to escape it.
size_t quotedEnd(std::string_view s, size_t i, char close) {
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] != close) continue;
    if (j + 1 < s.size() && s[j + 1] == close) {
      ++j;
      continue;
    }
    return j + 1;
  }
  return s.size();
}

// The end of a comment starting at i, or i when none starts there.
size_t commentEnd(std::string_view s, size_t i) {
  if (s.substr(i, 2) == "--") {
    auto nl = s.find('\n', i);
    return nl == std::string_view::npos ? s.size() : nl + 1;
  }
  if (s.substr(i, 2) == "/*") {
    int depth = 0;
    for (size_t j = i; j < s.size(); ++j) {
      if (s.substr(j, 2) == "/*") ++depth, ++j;
      else if (s.substr(j, 2) == "*/" && --depth == 0) return j + 2;
      else if (s.substr(j, 2) == "*/") ++j;
    }
    return s.size();
  }
  return i;
}

// The end of a literal or quoted identifier starting at i, or i.
size_t quotedRunEnd(std::string_view s, size_t i, bool braces) {
  char c = s[i];
  if (c == '\'') return quotedEnd(s, i, '\'');
  if (c == '[') return quotedEnd(s, i, ']');
  if (c == '"') return quotedEnd(s, i, '"');
  if (braces && c == '{') {
    auto e = s.find('}', i);
    return e == std::string_view::npos ? s.size() : e + 1;
  }
  return i;
}

std::string normalize(std::string_view s, bool braces) {
  std::string out;
  bool pending = false;
  auto emit = [&](std::string_view piece) {
    if (pending && !out.empty() && !isPunct(out.back()) && !isPunct(piece[0])) out.push_back(' ');
    pending = false;
    out.append(piece);
  };
  for (size_t i = 0; i < s.size();) {
    if (size_t e = commentEnd(s, i); e != i) {
      pending = true;
      i = e;
    } else if (isSpace(s[i])) {
      pending = true;
      ++i;
    } else if (size_t q = quotedRunEnd(s, i, braces); q != i) {
      emit(s.substr(i, q - i));
      i = q;
    } else {
      emit(s.substr(i, 1));
      ++i;
    }
  }
  while (!out.empty() && (out.back() == ';' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string unquote(std::string_view q, char close) {
  std::string out;
  for (size_t i = 1; i < q.size(); ++i) {
    if (q[i] == close) {
      if (i + 1 < q.size() && q[i + 1] == close) {
        out.push_back(close);
        ++i;
        continue;
      }
      break;
    }
    out.push_back(q[i]);
  }
  return out;
}

}  // namespace

std::string Normalize(std::string_view sql) { return normalize(sql, false); }

std::vector<std::string> SplitStatements(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  auto flush = [&](size_t end) {
    if (!Normalize(s.substr(start, end - start)).empty()) out.emplace_back(s.substr(start, end - start));
  };
  for (size_t i = 0; i < s.size();) {
    if (size_t e = commentEnd(s, i); e != i) i = e;
    else if (size_t q = quotedRunEnd(s, i, false); q != i) i = q;
    else if (s[i] == ';') {
      flush(i);
      start = ++i;
    } else ++i;
  }
  flush(s.size());
  return out;
}

const std::string& Captures::Get(const std::string& label) const {
  static const std::string empty;
  auto it = named.find(label);
  return it == named.end() ? empty : it->second;
}

Pattern::Pattern(std::string_view text) : text_(text) {
  std::string n = normalize(text, true);
  std::string lit;
  auto flushLiteral = [&] {
    if (lit.empty()) return;
    specificity_ += lit.size();
    segments_.push_back({Segment::Kind::Literal, lit, {}});
    lit.clear();
  };
  for (size_t i = 0; i < n.size();) {
    if (n[i] == '\'' || n[i] == '[' || n[i] == '"') {
      size_t e = quotedRunEnd(n, i, false);
      for (size_t j = i; j < e; ++j) lit.push_back(lower(n[j]));
      i = e;
      continue;
    }
    if (n[i] != '{') {
      lit.push_back(lower(n[i++]));
      continue;
    }
    size_t e = n.find('}', i);
    std::string body = n.substr(i + 1, e == std::string::npos ? std::string::npos : e - i - 1);
    i = e == std::string::npos ? n.size() : e + 1;
    std::string kind = body, label;
    if (auto colon = body.find(':'); colon != std::string::npos) {
      kind = body.substr(0, colon);
      label = body.substr(colon + 1);
    }
    Segment::Kind k = Segment::Kind::Any;
    if (kind == "name") k = Segment::Kind::Name;
    else if (kind == "str") k = Segment::Kind::Str;
    else if (kind == "int") k = Segment::Kind::Int;
    flushLiteral();
    segments_.push_back({k, {}, label});
  }
  flushLiteral();
}

std::optional<Captures> Pattern::Match(std::string_view sql) const { return MatchNormal(Normalize(sql)); }

std::optional<Captures> Pattern::MatchNormal(std::string_view normal) const {
  Captures c;
  if (!match(0, normal, 0, c)) return std::nullopt;
  return c;
}

bool Pattern::match(size_t seg, std::string_view s, size_t at, Captures& out) const {
  if (seg == segments_.size()) return at == s.size();
  const Segment& g = segments_[seg];
  auto capture = [&](std::string value, size_t end) {
    out.args.push_back(value);
    if (!g.label.empty()) out.named[g.label] = value;
    if (match(seg + 1, s, end, out)) return true;
    out.args.pop_back();
    if (!g.label.empty()) out.named.erase(g.label);
    return false;
  };
  switch (g.kind) {
    case Segment::Kind::Literal: {
      if (s.size() - at < g.text.size()) return false;
      for (size_t i = 0; i < g.text.size(); ++i)
        if (lower(s[at + i]) != g.text[i]) return false;
      return match(seg + 1, s, at + g.text.size(), out);
    }
    case Segment::Kind::Name: {
      if (at >= s.size()) return false;
      if (s[at] == '[' || s[at] == '"') {
        size_t e = quotedEnd(s, at, s[at] == '[' ? ']' : '"');
        return capture(unquote(s.substr(at, e - at), s[at] == '[' ? ']' : '"'), e);
      }
      size_t e = at;
      while (e < s.size() && isWordChar(s[e])) ++e;
      if (e == at) return false;
      return capture(std::string(s.substr(at, e - at)), e);
    }
    case Segment::Kind::Str: {
      size_t q = at;
      if (q < s.size() && (s[q] == 'N' || s[q] == 'n')) ++q;
      if (q >= s.size() || s[q] != '\'') return false;
      size_t e = quotedEnd(s, q, '\'');
      return capture(unquote(s.substr(q, e - q), '\''), e);
    }
    case Segment::Kind::Int: {
      size_t e = at;
      if (e < s.size() && s[e] == '-') ++e;
      size_t digits = e;
      while (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) ++e;
      if (e == digits) return false;
      return capture(std::string(s.substr(at, e - at)), e);
    }
    case Segment::Kind::Any:
      for (size_t e = at; e <= s.size(); ++e)
        if (capture(std::string(s.substr(at, e - at)), e)) return true;
      return false;
  }
  return false;
}

}  // namespace tessaro::sim
