#include "ormo/lake/tokens.h"

#include <cctype>

namespace tessaro::ormo::lake {
namespace {

bool wordChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '@' || c == '#' || c == '$' || u >= 0x80;
}

}  // namespace

std::optional<std::vector<Token>> Tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  // A quoted text from i, on its opening character, to its closing one;
  // false when it is not closed.
  auto quoted = [&](char close, Token::Kind kind) {
    std::string text;
    for (++i; i < s.size(); ++i) {
      if (s[i] != close) {
        text += s[i];
        continue;
      }
      if (i + 1 < s.size() && s[i + 1] == close) {
        text += close;  // a doubled closing character stands for itself
        ++i;
        continue;
      }
      ++i;
      out.push_back({kind, std::move(text)});
      return true;
    }
    return false;
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      i = s.find('\n', i);
      if (i == std::string_view::npos) break;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      int depth = 0;  // block comments nest
      do {
        if (s.compare(i, 2, "/*") == 0) {
          ++depth;
          i += 2;
        } else if (s.compare(i, 2, "*/") == 0) {
          --depth;
          i += 2;
        } else {
          ++i;
        }
      } while (depth > 0 && i < s.size());
      if (depth > 0) return std::nullopt;
    } else if (c == '\'') {
      if (!quoted('\'', Token::Kind::String)) return std::nullopt;
    } else if (c == '"') {
      if (!quoted('"', Token::Kind::Name)) return std::nullopt;
    } else if (c == '[') {
      if (!quoted(']', Token::Kind::Name)) return std::nullopt;
    } else if (wordChar(c)) {
      size_t start = i;
      while (i < s.size() && wordChar(s[i])) ++i;
      std::string w(s.substr(start, i - start));
      // N'...' is a literal: the N is no word of its own.
      if ((w == "N" || w == "n") && i < s.size() && s[i] == '\'') continue;
      for (char& ch : w) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      out.push_back({Token::Kind::Word, std::move(w)});
    } else {
      if (!std::isspace(static_cast<unsigned char>(c))) out.push_back({Token::Kind::Symbol, std::string(1, c)});
      ++i;
    }
  }
  return out;
}

std::optional<std::vector<Token>> OneStatement(std::string_view text) {
  auto tokens = Tokenize(text);
  if (!tokens) return std::nullopt;
  auto semicolon = [](const Token& k) { return k.kind == Token::Kind::Symbol && k.text == ";"; };
  while (!tokens->empty() && semicolon(tokens->back())) tokens->pop_back();
  size_t lead = 0;
  while (lead < tokens->size() && semicolon((*tokens)[lead])) ++lead;
  tokens->erase(tokens->begin(), tokens->begin() + static_cast<std::ptrdiff_t>(lead));
  for (const Token& k : *tokens)
    if (semicolon(k)) return std::nullopt;
  return tokens;
}

std::vector<std::vector<Token>> BySemicolon(const std::vector<Token>& tokens) {
  std::vector<std::vector<Token>> out(1);
  for (const auto& k : tokens) {
    if (k.kind != Token::Kind::Symbol || k.text != ";") out.back().push_back(k);
    else if (!out.back().empty()) out.emplace_back();
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

std::string ProcedureCalled(const std::vector<Token>& t, size_t& next) {
  if (t.empty() || (!t[0].Is("EXEC") && !t[0].Is("EXECUTE"))) return {};
  for (size_t i = 1; i < t.size(); i += 2) {
    if (t[i].kind != Token::Kind::Word && t[i].kind != Token::Kind::Name) return {};
    if (i + 1 < t.size() && t[i + 1].kind == Token::Kind::Symbol && t[i + 1].text == ".") continue;
    std::string name = t[i].text;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    next = i + 1;
    return name;
  }
  return {};
}

}  // namespace tessaro::ormo::lake
