#include "sim/pattern.h"

#include <algorithm>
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
  if (c == '\'') return QuotedEnd(s, i, '\'');
  if (c == '[') return QuotedEnd(s, i, ']');
  if (c == '"') return QuotedEnd(s, i, '"');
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

size_t QuotedEnd(std::string_view s, size_t i, char close) {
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

std::string Normalize(std::string_view sql) { return normalize(sql, false); }

namespace {

// The pieces of s between the separators sep outside literals, quoted
// identifiers and comments, blank ones left out.
std::vector<std::string> splitOutside(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  auto flush = [&](size_t end) {
    if (!Normalize(s.substr(start, end - start)).empty()) out.emplace_back(s.substr(start, end - start));
  };
  for (size_t i = 0; i < s.size();) {
    // A line comment ends before its line feed, which may separate.
    if (size_t e = commentEnd(s, i); e != i) i = s[e - 1] == '\n' && s[i] == '-' ? e - 1 : e;
    else if (size_t q = quotedRunEnd(s, i, false); q != i) i = q;
    else if (s[i] == sep) {
      flush(i);
      start = ++i;
    } else ++i;
  }
  flush(s.size());
  return out;
}

}  // namespace

std::vector<std::string> SplitStatements(std::string_view s) { return splitOutside(s, ';'); }

std::vector<std::string> SplitLines(std::string_view s) { return splitOutside(s, '\n'); }

const std::string& Captures::Get(const std::string& label) const {
  static const std::string empty;
  auto it = named.find(label);
  return it == named.end() ? empty : it->second;
}

Pattern::Pattern(std::string_view text, bool statement) : text_(text) {
  std::string n = normalize(text, true);
  one_statement_ = statement && n.find(';') == std::string::npos;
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

// Matches the segments of a pattern against one normal text, by
// backtracking: every placeholder but {any} has one end, and {any} tries
// its ends from the shortest. A placeholder's span is noted while the
// search goes on; texts are cut out only once the whole pattern matched.
//
// What follows an {any} does not depend on where the {any} began, so
// once every end from some position on has failed, no later start of
// that {any} can succeed either: each {any} tries each end at most once,
// and matching takes linear time in the text rather than quadratic.
class Pattern::Matcher {
 public:
  Matcher(const std::vector<Segment>& segments, std::string_view s, bool one_statement)
      : segs_(segments), s_(s), any_failed_from_(segments.size(), std::string_view::npos) {
    if (!one_statement) return;
    for (size_t i = 0; i < s_.size();) {
      char c = s_[i];
      if (c == '\'' || c == '[' || c == '"') i = QuotedEnd(s_, i, c == '[' ? ']' : c);
      else if (c == ';') semicolons_.push_back(i++);
      else ++i;
    }
  }

  std::optional<Captures> Run() {
    if (!match(0, 0)) return std::nullopt;
    Captures out;
    for (const auto& sp : spans_) {
      std::string value = text(segs_[sp.seg].kind, s_.substr(sp.begin, sp.end - sp.begin));
      if (!segs_[sp.seg].label.empty()) out.named[segs_[sp.seg].label] = value;
      out.args.push_back(std::move(value));
    }
    return out;
  }

 private:
  struct Span {
    size_t seg, begin, end;
  };

  // The captured text of a placeholder's span.
  static std::string text(Segment::Kind kind, std::string_view span) {
    switch (kind) {
      case Segment::Kind::Name:
        if (span[0] == '[' || span[0] == '"') return unquote(span, span[0] == '[' ? ']' : '"');
        return std::string(span);
      case Segment::Kind::Str:
        if (span[0] == 'N' || span[0] == 'n') span.remove_prefix(1);
        return unquote(span, '\'');
      default: return std::string(span);
    }
  }

  // Notes the span [at, end) of segment seg and matches the rest from end.
  bool capture(size_t seg, size_t at, size_t end) {
    spans_.push_back({seg, at, end});
    if (match(seg + 1, end)) return true;
    spans_.pop_back();
    return false;
  }

  // Whether segments seg.. match the text from at to its end.
  bool match(size_t seg, size_t at) {
    if (seg == segs_.size()) return at == s_.size();
    const Segment& g = segs_[seg];
    switch (g.kind) {
      case Segment::Kind::Literal: {
        if (s_.size() - at < g.text.size()) return false;
        for (size_t i = 0; i < g.text.size(); ++i)
          if (lower(s_[at + i]) != g.text[i]) return false;
        return match(seg + 1, at + g.text.size());
      }
      case Segment::Kind::Name: {
        if (at >= s_.size()) return false;
        if (s_[at] == '[' || s_[at] == '"') return capture(seg, at, QuotedEnd(s_, at, s_[at] == '[' ? ']' : '"'));
        size_t e = at;
        while (e < s_.size() && isWordChar(s_[e])) ++e;
        return e != at && capture(seg, at, e);
      }
      case Segment::Kind::Str: {
        size_t q = at;
        if (q < s_.size() && (s_[q] == 'N' || s_[q] == 'n')) ++q;
        if (q >= s_.size() || s_[q] != '\'') return false;
        return capture(seg, at, QuotedEnd(s_, q, '\''));
      }
      case Segment::Kind::Int: {
        size_t e = at;
        if (e < s_.size() && s_[e] == '-') ++e;
        size_t digits = e;
        while (e < s_.size() && std::isdigit(static_cast<unsigned char>(s_[e]))) ++e;
        return e != digits && capture(seg, at, e);
      }
      case Segment::Kind::Any: {
        // Ends from any_failed_from_[seg] on are known to fail.
        size_t last = std::min(any_failed_from_[seg], s_.size() + 1);
        // Up to the next statement's semicolon, which it may not take.
        auto semi = std::lower_bound(semicolons_.begin(), semicolons_.end(), at);
        bool cut = semi != semicolons_.end() && *semi + 1 < last;
        if (cut) last = *semi + 1;
        for (size_t e = at; e < last; ++e)
          if (capture(seg, at, e)) return true;
        // Ends past the semicolon were not tried: nothing is known of them.
        if (!cut) any_failed_from_[seg] = std::min(any_failed_from_[seg], at);
        return false;
      }
    }
    return false;
  }

  const std::vector<Segment>& segs_;
  std::string_view s_;
  std::vector<Span> spans_;
  std::vector<size_t> any_failed_from_;  // per {any}: every end from here on fails
  std::vector<size_t> semicolons_;       // outside literals and quoted names, in a one-statement pattern
};

std::optional<Captures> Pattern::MatchNormal(std::string_view normal) const {
  return Matcher(segments_, normal, one_statement_).Run();
}

}  // namespace tessaro::sim
