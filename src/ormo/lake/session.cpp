#include "ormo/lake/session.h"

#include "ormo/lake/tokens.h"

#include <algorithm>
#include <array>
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

// Calls word(upper-cased word) for each word of the statement outside
// string literals, quoted names and comments; false when the text does not
// read or word returns false.
template <class F>
bool EachWord(std::string_view s, F word) {
  auto tokens = Tokenize(s);
  if (!tokens) return false;
  for (const Token& t : *tokens)
    if (t.kind == Token::Kind::Word && !word(t.text)) return false;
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

// Words that change only the session: an option, the current database, a
// variable.
constexpr std::array<std::string_view, 3> kSessionOnly = {"DECLARE", "SET", "USE"};
constexpr std::array<std::string_view, 5> kReadStart = {"SELECT", "WITH", "DECLARE", "SET", "USE"};

// Words that can leave something on the session when they take part in a
// single change (a transaction, an option, a database, a context, a
// cursor, a variable), or make what a reader cannot tell apart from one.
constexpr std::array<std::string_view, 16> kSessionWords = {
    "BEGIN", "CLOSE",  "COMMIT",   "DEALLOCATE", "DECLARE", "EXEC", "EXECUTE", "FETCH",
    "INTO",  "OPEN",   "REVERT",   "ROLLBACK",   "SAVE",    "SET",  "SETUSER", "USE",
};

// System procedures that change role memberships or add a job and its
// server, and leave nothing on the session that calls them: what a
// procedure sets ends with it, and these end every transaction they begin.
constexpr std::array<std::string_view, 6> kPlainProcedures = {"sp_add_job",         "sp_add_jobserver",
                                                              "sp_addrolemember",   "sp_addsrvrolemember",
                                                              "sp_droprolemember",  "sp_dropsrvrolemember"};

// One CREATE, ALTER or DROP of a login, user, database, role or schema, a
// role membership, a change of owner, a GRANT, REVOKE or DENY, or a call
// of one of kPlainProcedures, holding no word of kSessionWords (but the
// SET of ALTER DATABASE's options) and naming no temporary object.
bool plainChange(const std::vector<Token>& t) {
  if (t.size() < 2) return false;
  size_t from = 1;
  bool options = false;  // ALTER DATABASE name SET ...: the database's, not the session's
  if (t[0].Is("CREATE") || t[0].Is("ALTER") || t[0].Is("DROP")) {
    const Token& kind = t[1].Is("SERVER") && t.size() > 2 ? t[2] : t[1];
    if (!kind.Is("LOGIN") && !kind.Is("USER") && !kind.Is("DATABASE") && !kind.Is("ROLE") && !kind.Is("SCHEMA") &&
        !(t[0].Is("ALTER") && kind.Is("AUTHORIZATION")))
      return false;
    options = t[0].Is("ALTER") && kind.Is("DATABASE") && t.size() > 3 && t[3].Is("SET");
  } else if (t[0].Is("EXEC") || t[0].Is("EXECUTE")) {
    std::string proc = ProcedureCalled(t, from);
    if (std::find(kPlainProcedures.begin(), kPlainProcedures.end(), proc) == kPlainProcedures.end()) return false;
  } else if (!t[0].Is("GRANT") && !t[0].Is("REVOKE") && !t[0].Is("DENY")) {
    return false;
  }
  for (size_t i = from; i < t.size(); ++i) {
    if (t[i].kind == Token::Kind::String || t[i].kind == Token::Kind::Symbol) continue;
    if (t[i].text.starts_with('#')) return false;
    if (t[i].kind != Token::Kind::Word) continue;
    if (options && i == 3) continue;
    if (std::find(kSessionWords.begin(), kSessionWords.end(), t[i].text) != kSessionWords.end()) return false;
  }
  return true;
}

// A query from i on (it begins with SELECT or WITH) that holds no word
// that could change anything.
bool plainRead(const std::vector<Token>& t, size_t i) {
  for (size_t k = i; k < t.size(); ++k)
    if (t[k].kind == Token::Kind::Word && std::binary_search(kChanging.begin(), kChanging.end(), t[k].text))
      return false;
  return true;
}

}  // namespace

bool LeavesSessionAsIs(std::string_view statement) {
  // SET NOCOUNT before a query: it changes only whether the server counts
  // rows in its answers, which no reader of the connection uses.
  auto tokens = Tokenize(statement);
  if (!tokens) return false;
  const std::vector<Token>& t = *tokens;
  size_t i = 0;
  while (i < t.size() && t[i].text == ";" && t[i].kind == Token::Kind::Symbol) ++i;  // ";WITH ..."
  while (i + 2 < t.size() && t[i].Is("SET") && t[i + 1].Is("NOCOUNT") && (t[i + 2].Is("ON") || t[i + 2].Is("OFF"))) {
    i += 3;
    if (i < t.size() && t[i].text == ";") ++i;
  }
  if (i < t.size() && (t[i].Is("SELECT") || t[i].Is("WITH"))) return plainRead(t, i);
  auto one = OneStatement(statement);
  if (one) return plainChange(*one);
  auto change = ChangeThenRead(statement);
  return change && plainChange(*change);
}

std::optional<std::vector<Token>> ChangeThenRead(std::string_view text) {
  auto tokens = Tokenize(text);
  if (!tokens) return std::nullopt;
  auto parts = BySemicolon(*tokens);
  if (parts.size() != 2 || !parts[1][0].Is("SELECT") || !plainRead(parts[1], 0)) return std::nullopt;
  return std::move(parts[0]);
}

bool ReadsOnly(std::string_view statement) { return OnlyWords(statement, kReadStart, kSessionOnly); }

}  // namespace tessaro::ormo::lake
