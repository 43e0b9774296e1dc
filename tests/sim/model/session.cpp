// Session statements: USE and the SET options clients send after login.

#include <sstream>

#include "base/format.h"
#include "base/utf8.h"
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

void Register(Registry& r) {
  r.Statement("session.use", "USE {name:db}", use);
  r.Statement("session.set", "SET {any}", set, onlySet);
}

SIM_RECOGNISERS(Register);

}  // namespace
}  // namespace tessaro::sim
