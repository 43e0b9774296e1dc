#include "ormo/lake/reach.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/utf8.h"
#include "ormo/lake/session.h"
#include "ormo/lake/tokens.h"

namespace tessaro::ormo::lake {
namespace {

using Tokens = std::vector<Token>;

Reach everything() { return Reach{}; }

// A login, and what is kept by it: its permissions and memberships.
void addLogin(Reach& r, const std::string& login) {
  r.marks.push_back({std::string(catalogs::kLogins), "", Mark::kKey, login});
  r.marks.push_back({std::string(catalogs::kServerPermissions), "", 0, login});
  r.marks.push_back({std::string(catalogs::kServerRoleMembers), "", 0, login});
}

// A user of a database, and what is kept by it there.
void addUser(Reach& r, std::string_view database, const std::string& user) {
  std::string db(database);
  r.marks.push_back({std::string(catalogs::kDatabaseUsers), db, Mark::kKey, user});
  r.marks.push_back({std::string(catalogs::kDatabaseRoleMembers), db, 1, user});
  for (auto c : {catalogs::kDatabasePermissions, catalogs::kSchemaPermissions, catalogs::kObjectPermissions})
    r.marks.push_back({std::string(c), db, 3, user});
}

// A database, and every catalog in it.
void addDatabase(Reach& r, const std::string& database) {
  r.marks.push_back({std::string(catalogs::kDatabases), "", Mark::kKey, database});
  r.marks.push_back({std::string(catalogs::kSessions), "", Mark::kKey, database});
  r.marks.push_back({std::string(catalogs::kEvery), database, Mark::kWhole, ""});
}

// Words that begin a statement. T-SQL needs no semicolon between two, so
// a change whose clauses hold one may be followed by another statement.
constexpr std::string_view kStatementWords[] = {
    "ALTER",   "BACKUP",   "BEGIN",   "BULK",     "CHECKPOINT", "CLOSE",    "COMMIT",     "CREATE",  "DBCC",
    "DEALLOCATE", "DECLARE", "DELETE", "DENY",    "DISABLE",    "DROP",     "ENABLE",     "EXEC",    "EXECUTE",
    "FETCH",   "GOTO",     "GRANT",   "IF",       "INSERT",     "KILL",     "MERGE",      "OPEN",    "PRINT",
    "RAISERROR", "RECONFIGURE", "RESTORE", "RETURN", "REVERT",  "REVOKE",   "ROLLBACK",   "SAVE",    "SELECT",
    "SET",     "SETUSER",  "SHUTDOWN", "THROW",   "TRUNCATE",   "UPDATE",   "USE",        "WAITFOR", "WHILE",
};

// True when a token from `from` on, other than the one at `allowed` (a
// clause's own word there), is a word that begins a statement.
bool anotherStatement(const Tokens& t, size_t from, size_t allowed) {
  for (size_t i = from; i < t.size(); ++i) {
    if (i == allowed || t[i].kind != Token::Kind::Word) continue;
    for (auto w : kStatementWords)
      if (t[i].text == w) return true;
  }
  return false;
}

bool hasWord(const Tokens& t, std::string_view word) {
  return std::any_of(t.begin(), t.end(), [&](const Token& k) { return k.Is(word); });
}

// The name at i, when there is one and it is the last token or followed
// by a word or a symbol (not by a "." that would make it part of a longer
// name).
std::optional<std::string> nameAt(const Tokens& t, size_t i) {
  if (i >= t.size() || !t[i].Names() || t[i].kind == Token::Kind::String) return std::nullopt;
  if (i + 1 < t.size() && t[i + 1].kind == Token::Kind::Symbol && t[i + 1].text == ".") return std::nullopt;
  return t[i].text;
}

// CREATE, ALTER or DROP of a login, user or database; ALTER SERVER ROLE
// and ALTER ROLE memberships; ALTER AUTHORIZATION on a database.
std::optional<Reach> objectChange(const Tokens& t, std::string_view database) {
  bool alter = t[0].Is("ALTER");
  if (!alter && !t[0].Is("CREATE") && !t[0].Is("DROP")) return std::nullopt;
  if (t.size() < 3) return std::nullopt;
  Reach r = Reach::None();
  // A rename changes rows by a name the statement does not give as the
  // object's.
  if (alter && (hasWord(t, "NAME") || hasWord(t, "MODIFY"))) return std::nullopt;
  if (t[1].Is("LOGIN") || t[1].Is("USER") || t[1].Is("DATABASE")) {
    // One object by its name (not IF EXISTS, not CURRENT, not a list),
    // then the clauses, which begin with a word.
    auto name = nameAt(t, 2);
    if (!name || t[2].Is("IF") || t[2].Is("CURRENT") || (t.size() > 3 && t[3].kind != Token::Kind::Word))
      return std::nullopt;
    // Their own words: ALTER LOGIN x ENABLE (or DISABLE) as the last,
    // ALTER DATABASE x SET ... right after the name.
    size_t own = t.size() == 4 && t[1].Is("LOGIN") && (t[3].Is("ENABLE") || t[3].Is("DISABLE")) ? 3
                 : t[1].Is("DATABASE") && t.size() > 3 && t[3].Is("SET")                       ? 3
                                                                                                : t.size();
    if (anotherStatement(t, 3, own)) return std::nullopt;
    if (t[1].Is("LOGIN")) addLogin(r, *name);
    else if (t[1].Is("USER")) addUser(r, database, *name);
    else addDatabase(r, *name);
    return r;
  }
  if (!alter) return std::nullopt;
  // ALTER [SERVER] ROLE r ADD|DROP MEMBER m
  size_t at = t[1].Is("SERVER") ? 2 : 1;
  if (t.size() == at + 5 && t[at].Is("ROLE") && nameAt(t, at + 1) && (t[at + 2].Is("ADD") || t[at + 2].Is("DROP")) &&
      t[at + 3].Is("MEMBER")) {
    auto member = nameAt(t, at + 4);
    if (!member) return std::nullopt;
    if (at == 2) r.marks.push_back({std::string(catalogs::kServerRoleMembers), "", 0, *member});
    else r.marks.push_back({std::string(catalogs::kDatabaseRoleMembers), std::string(database), 1, *member});
    return r;
  }
  // ALTER AUTHORIZATION ON DATABASE::d TO p: its owner, and its dbo.
  if (t.size() == 9 && t[1].Is("AUTHORIZATION") && t[2].Is("ON") && t[3].Is("DATABASE") && t[4].text == ":" &&
      t[5].text == ":" && t[7].Is("TO")) {
    auto name = nameAt(t, 6);
    if (!name) return std::nullopt;
    addDatabase(r, *name);
    return r;
  }
  return std::nullopt;
}

// GRANT, REVOKE or DENY to a list of principals: what each of them holds
// as a login and as a user of the database. CASCADE reaches the
// principals they granted to, which the statement does not name.
std::optional<Reach> permissionChange(const Tokens& t, std::string_view database) {
  if (!t[0].Is("GRANT") && !t[0].Is("REVOKE") && !t[0].Is("DENY")) return std::nullopt;
  if (hasWord(t, "CASCADE")) return std::nullopt;
  size_t i = 1;
  while (i < t.size() && !t[i].Is("TO") && !t[i].Is("FROM")) ++i;
  if (i >= t.size()) return std::nullopt;
  Reach r = Reach::None();
  for (++i;; ++i) {
    auto name = nameAt(t, i);
    if (name && t[i].kind == Token::Kind::Word) {
      for (auto w : kStatementWords)
        if (t[i].text == w) return std::nullopt;
    }
    if (!name) return std::nullopt;
    addLogin(r, *name);
    addUser(r, database, *name);
    // After the principals: nothing, WITH GRANT OPTION, AS a principal.
    if (++i == t.size()) return r;
    if (t[i].text == ",") continue;
    if (t.size() >= i + 3 && t[i].Is("WITH") && t[i + 1].Is("GRANT") && t[i + 2].Is("OPTION")) i += 3;
    if (i == t.size() || (t.size() == i + 2 && t[i].Is("AS") && nameAt(t, i + 1))) return r;
    return std::nullopt;
  }
}

// EXEC of a known system procedure with named arguments.
std::optional<Reach> procedureCall(const Tokens& t, std::string_view database) {
  size_t i = 0;
  std::string proc = ProcedureCalled(t, i);
  if (proc.empty()) return std::nullopt;
  std::map<std::string, std::string> args;
  while (i < t.size()) {
    if (i + 2 >= t.size() || t[i].kind != Token::Kind::Word || !t[i].text.starts_with('@') || t[i + 1].text != "=" ||
        t[i + 2].kind == Token::Kind::Symbol)
      return std::nullopt;
    args[t[i].text] = t[i + 2].text;
    i += 3;
    if (i < t.size() && t[i].text != ",") return std::nullopt;
    if (i < t.size() && ++i == t.size()) return std::nullopt;
  }
  auto arg = [&](const char* name) -> const std::string* {
    auto it = args.find(name);
    return it == args.end() ? nullptr : &it->second;
  };
  Reach r = Reach::None();
  if (proc == "sp_addrolemember" || proc == "sp_droprolemember") {
    if (!arg("@MEMBERNAME")) return std::nullopt;
    r.marks.push_back({std::string(catalogs::kDatabaseRoleMembers), std::string(database), 1, *arg("@MEMBERNAME")});
    return r;
  }
  if (proc == "sp_addsrvrolemember" || proc == "sp_dropsrvrolemember") {
    if (!arg("@LOGINAME")) return std::nullopt;
    r.marks.push_back({std::string(catalogs::kServerRoleMembers), "", 0, *arg("@LOGINAME")});
    return r;
  }
  if (proc == "sp_add_job" || proc == "sp_update_job" || proc == "sp_add_jobserver" || proc == "sp_delete_jobserver") {
    if (!arg("@JOB_NAME") || arg("@NEW_NAME") || arg("@JOB_ID")) return std::nullopt;
    r.marks.push_back({std::string(catalogs::kJobs), "msdb", Mark::kKey, *arg("@JOB_NAME")});
    return r;
  }
  return std::nullopt;
}

}  // namespace

void Reach::Merge(const Reach& other) {
  everything = everything || other.everything;
  if (everything) {
    marks.clear();
    return;
  }
  marks.insert(marks.end(), other.marks.begin(), other.marks.end());
}

namespace {

// What one statement's tokens change.
StatementReach reachOfStatement(const Tokens& t, std::string_view database) {
  bool transaction = t.size() == 2 && (t[1].Is("TRAN") || t[1].Is("TRANSACTION"));
  if (transaction && t[0].Is("BEGIN")) return {StatementReach::Step::Begins, Reach::None()};
  if ((t.size() == 1 || transaction) && t[0].Is("COMMIT")) return {StatementReach::Step::Commits, Reach::None()};
  if ((t.size() == 1 || transaction) && t[0].Is("ROLLBACK")) return {StatementReach::Step::RollsBack, Reach::None()};
  for (auto form : {objectChange, permissionChange, procedureCall})
    if (auto r = form(t, database)) {
      // The session it ran on is one of ours in its database.
      if (!database.empty()) r->marks.push_back({std::string(catalogs::kSessions), "", Mark::kKey, std::string(database)});
      return {StatementReach::Step::Change, std::move(*r)};
    }
  return {StatementReach::Step::Change, everything()};
}

// The words of a statement, as a text with one space between them.
std::string words(const Tokens& t) {
  std::string out;
  for (const auto& k : t) out += (out.empty() ? "" : " ") + k.text;
  return out;
}

// A transaction sent in one request (TransactionText): what its statements
// change together. Nothing for a text of any other shape.
std::optional<Reach> transactionReach(const Tokens& all, std::string_view database) {
  std::vector<Tokens> stmts = BySemicolon(all);
  static const char* const kHead[] = {"SET XACT_ABORT ON", "BEGIN TRY BEGIN TRANSACTION"};
  static const char* const kTail[] = {"COMMIT TRANSACTION",
                                      "END TRY BEGIN CATCH IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION", "THROW",
                                      "END CATCH"};
  constexpr size_t head = std::size(kHead), tail = std::size(kTail);
  if (stmts.size() < head + tail) return std::nullopt;
  for (size_t i = 0; i < head; ++i)
    if (words(stmts[i]) != kHead[i]) return std::nullopt;
  for (size_t i = 0; i < tail; ++i)
    if (words(stmts[stmts.size() - tail + i]) != kTail[i]) return std::nullopt;
  Reach r = Reach::None();
  for (size_t i = head; i + tail < stmts.size(); ++i) {
    StatementReach one = reachOfStatement(stmts[i], database);
    if (one.step != StatementReach::Step::Change) return everything();
    r.Merge(one.reach);
  }
  return r;
}

}  // namespace

StatementReach ReachOf(std::string_view statement, std::string_view database) {
  // One statement only: what follows another could be anything, unless
  // the text is a transaction sent whole.
  auto tokens = OneStatement(statement);
  if (!tokens) {
    auto all = Tokenize(statement);
    if (!all) return {};
    if (auto r = transactionReach(*all, database)) return {StatementReach::Step::Change, std::move(*r)};
    // A change and the query that reads what it left reach what the
    // change reaches.
    if (auto change = ChangeThenRead(statement)) {
      StatementReach r = reachOfStatement(*change, database);
      if (r.step == StatementReach::Step::Change) return r;
    }
    return {};
  }
  if (tokens->empty()) return {};
  return reachOfStatement(*tokens, database);
}

std::string TransactionText(std::span<const std::string> statements) {
  std::string text = "SET XACT_ABORT ON;\nBEGIN TRY\nBEGIN TRANSACTION;\n";
  for (const auto& s : statements) {
    std::string body = base::TrimSpace(s);
    text += body;
    if (!body.ends_with(';')) text += ';';
    text += '\n';
  }
  text += "COMMIT TRANSACTION;\nEND TRY\nBEGIN CATCH\nIF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;\nTHROW;\nEND CATCH;";
  return text;
}

}  // namespace tessaro::ormo::lake
