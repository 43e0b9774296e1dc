// Session statements: USE (each session's own current database; on Azure
// SQL Database only the one the connection was made to), the SET options clients send after login, and
// the transaction count with the statements that change it.

#include <sstream>

#include "base/format.h"
#include "base/utf8.h"
#include "sim/model/catalog.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

void use(Call& c) {
  const std::string& name = c.match.Get("db");
  Json* db = c.state.FindDatabase(name);
  if (!db) {
    c.reply.Error(911, base::Sprintf("Database '%s' does not exist. Make sure that the name is entered correctly.", name));
    return;
  }
  std::string canonical = (*db)["name"].get<std::string>();
  if (db->value("state", "ONLINE") != "ONLINE") {
    c.reply.Error(942, base::Sprintf("Database '%s' cannot be opened because it is offline.", canonical), 14);
    return;
  }
  // Azure SQL Database: a connection is to one database, which USE cannot
  // leave.
  if (catalog::AzureSQLDatabase(c.state) && !catalog::Same(c.state, canonical, c.session.database)) {
    c.reply.Error(40508, "USE statement is not supported to switch between databases. Use a new connection to "
                         "connect to a different database.");
    return;
  }
  c.reply.Database(canonical);
}

// The SET statements of a text, one a line or separated by semicolons.
std::vector<std::string> setStatements(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& stmt : SplitStatements(text)) {
    std::istringstream lines(stmt);
    std::string line;
    while (std::getline(lines, line)) {
      std::string n = Normalize(line);
      if (!n.empty()) out.push_back(n);
    }
  }
  return out;
}

bool onlySet(const std::string& text) {
  auto stmts = setStatements(text);
  if (stmts.empty()) return false;
  for (const auto& s : stmts)
    if (base::Lower(s.substr(0, 4)) != "set ") return false;
  return true;
}

// Records each option; "SET LANGUAGE x" also changes the session language.
void set(Call& c) {
  for (const auto& s : setStatements(c.text)) {
    std::string body = s.substr(4);
    auto sp = body.rfind(' ');
    std::string key = base::Lower(sp == std::string::npos ? body : body.substr(0, sp));
    std::string value = sp == std::string::npos ? "" : body.substr(sp + 1);
    c.session.options[key] = base::Lower(value);
    if (key == "language") c.session.language = value;
  }
}

// The @@OPTIONS bit of each option a session can set ON.
constexpr std::pair<const char*, int> kOptionBits[] = {
    {"implicit_transactions", 2}, {"cursor_close_on_commit", 4}, {"ansi_warnings", 8},
    {"ansi_padding", 16},         {"ansi_nulls", 32},            {"arithabort", 64},
    {"arithignore", 128},         {"quoted_identifier", 256},    {"nocount", 512},
    {"ansi_null_dflt_on", 1024},  {"ansi_null_dflt_off", 2048},  {"concat_null_yields_null", 4096},
    {"numeric_roundabort", 8192}, {"xact_abort", 16384},
};

// @@OPTIONS: the bits of the options the session has set ON.
int64_t optionBits(const Session& s) {
  int64_t bits = 0;
  for (const auto& [name, bit] : kOptionBits) {
    auto it = s.options.find(name);
    if (it != s.options.end() && it->second == "on") bits |= bit;
  }
  return bits;
}

void single(Call& c, int64_t v) {
  ResultSet rs({Column::Int("")});
  rs.Add({Value::Int(v)});
  c.reply.Rows(std::move(rs));
}

void begin(Call& c) { ++c.session.trancount; }

void commit(Call& c) {
  if (c.session.trancount == 0) {
    c.reply.Error(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    return;
  }
  --c.session.trancount;
}

void rollback(Call& c) {
  if (c.session.trancount == 0) {
    c.reply.Error(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    return;
  }
  c.session.trancount = 0;
}

// Registers the shape with each spelling of the keyword, with and without
// a transaction name.
void transactionShapes(Registry& r, const std::string& name, const std::string& verb, bool bare, Handler h) {
  if (bare) r.Statement(name, verb, h);
  for (const char* word : {" TRAN", " TRANSACTION"}) {
    r.Statement(name, verb + word, h);
    r.Statement(name, verb + word + " {name}", h);
  }
}

void RegisterSession(Registry& r) {
  r.Statement("session.use", "USE {name:db}", use);
  r.Statement("session.set", "SET {any}", set, onlySet);
  transactionShapes(r, "session.begin_tran", "BEGIN", false, begin);
  transactionShapes(r, "session.commit", "COMMIT", true, commit);
  transactionShapes(r, "session.rollback", "ROLLBACK", true, rollback);
  // A rollback only when a transaction is open: never an error.
  for (const char* word : {"", " TRAN", " TRANSACTION"}) {
    r.Statement("session.rollback_open", std::string("IF @@TRANCOUNT > 0 ROLLBACK") + word,
                [](Call& c) { c.session.trancount = 0; });
  }
  r.Statement("session.trancount", "SELECT @@TRANCOUNT", [](Call& c) { single(c, c.session.trancount); });
  r.Statement("session.options", "SELECT @@OPTIONS", [](Call& c) { single(c, optionBits(c.session)); });
}

SIM_RECOGNISERS(RegisterSession);

}  // namespace
}  // namespace tessaro::sim
