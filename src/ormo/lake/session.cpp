#include "ormo/lake/session.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace tessaro::ormo::lake {
namespace {

// Words that begin or take part in a statement that can leave state on the
// session (a transaction, an option, a database, a context, a cursor, a
// temporary object) or change the server. Sorted, upper case.
constexpr std::array<std::string_view, 37> kChanging = {
    "ALTER",    "BACKUP",   "BEGIN",   "BULK",     "CHECKPOINT", "CLOSE",       "COMMIT",  "CREATE",
    "DBCC",     "DEALLOCATE", "DECLARE", "DELETE", "DENY",       "DISABLE",     "DROP",    "ENABLE",
    "EXEC",     "EXECUTE",  "FETCH",   "GRANT",    "INSERT",     "INTO",        "KILL",    "MERGE",
    "OPEN",     "RECONFIGURE", "RESTORE", "REVERT", "REVOKE",    "ROLLBACK",    "SAVE",    "SET",
    "SETUSER",  "SHUTDOWN", "TRUNCATE", "UPDATE",  "USE",
};

bool WordChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '@' || c == '#' || c == '$' || u >= 0x80;
}

// Reads the statement word by word, skipping what is not code. Calls
// word(upper-cased word) for each; false when the text does not read
// (an unclosed literal, name or comment) or word returns false.
template <class F>
bool EachWord(std::string_view s, F word) {
  size_t i = 0;
  auto skip_quoted = [&](char close) {  // i is on the opening character
    for (++i; i < s.size(); ++i) {
      if (s[i] != close) continue;
      if (i + 1 < s.size() && s[i + 1] == close) {
        ++i;  // a doubled closing character stands for itself
        continue;
      }
      ++i;
      return true;
    }
    return false;
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      i = s.find('\n', i);
      if (i == std::string_view::npos) return true;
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
      if (depth > 0) return false;
    } else if (c == '\'' || c == '"') {
      if (!skip_quoted(c)) return false;
    } else if (c == '[') {
      if (!skip_quoted(']')) return false;
    } else if (WordChar(c)) {
      size_t start = i;
      while (i < s.size() && WordChar(s[i])) ++i;
      std::string w(s.substr(start, i - start));
      for (char& ch : w) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      // N'...' is a literal: the N is no word of its own.
      if (w == "N" && i < s.size() && s[i] == '\'') continue;
      if (!word(w)) return false;
    } else {
      ++i;
    }
  }
  return true;
}

// True when statement reads to its end, begins with one of first and holds
// no changing word other than those in allowed.
template <size_t F, size_t A>
bool OnlyWords(std::string_view statement, const std::array<std::string_view, F>& first_words,
               const std::array<std::string_view, A>& allowed) {
  bool first = true;
  return EachWord(statement, [&](const std::string& w) {
    if (first) {
      first = false;
      if (std::find(first_words.begin(), first_words.end(), w) == first_words.end()) return false;
    }
    if (std::find(allowed.begin(), allowed.end(), w) != allowed.end()) return true;
    return !std::binary_search(kChanging.begin(), kChanging.end(), w);
  }) && !first;
}

constexpr std::array<std::string_view, 2> kQueryStart = {"SELECT", "WITH"};
// Words that change only the session: an option, the current database, a
// variable.
constexpr std::array<std::string_view, 3> kSessionOnly = {"DECLARE", "SET", "USE"};
constexpr std::array<std::string_view, 5> kReadStart = {"SELECT", "WITH", "DECLARE", "SET", "USE"};

}  // namespace

bool LeavesSessionAsIs(std::string_view statement) {
  return OnlyWords(statement, kQueryStart, std::array<std::string_view, 0>{});
}

bool ReadsOnly(std::string_view statement) { return OnlyWords(statement, kReadStart, kSessionOnly); }

}  // namespace tessaro::ormo::lake
