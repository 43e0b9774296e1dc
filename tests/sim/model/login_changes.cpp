// Changes to logins: CREATE LOGIN with a password, a password hash or
// FROM WINDOWS, ALTER LOGIN (ENABLE, DISABLE, CHECK_POLICY,
// CHECK_EXPIRATION, DEFAULT_DATABASE) and DROP LOGIN, with the server's
// errors. A new SQL login is kept as a server keeps it: policy checked,
// expiration not checked, enabled, master as its default database, CONNECT
// SQL granted and a new SID unless one is given.
//
// The state keeps the secrets: "password" for a login made from a password
// (with a "password_hash" made from it), "password_hash" alone for one made
// from a hash, which logs in with the password the hash was made from.
// Error texts never repeat a statement: a statement carrying a password
// that no recogniser takes is refused without its text.
//
// State: an optional "directory" array of Windows accounts {name, type
// "user" or "group"}; with it, CREATE LOGIN ... FROM WINDOWS knows groups
// and refuses names it does not list (error 15401).

#include <algorithm>
#include <optional>

#include "base/encoding.h"
#include "base/format.h"
#include "base/secret.h"
#include "base/utf8.h"
#include "platform/crypto.h"
#include "sim/model/catalog.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

// One option of a WITH list: KEY=value, the value as written (a literal
// unquoted), hashed for "PASSWORD=0x... HASHED".
struct Option {
  std::string key;  // upper case
  std::string value;
  bool literal = false;
  bool hashed = false;
  bool must_change = false;  // PASSWORD=N'...' MUST_CHANGE
};

// The options of a WITH list in normal form, split at commas outside
// literals and quoted names; nothing when the list is malformed.
std::optional<std::vector<Option>> parseOptions(std::string_view list) {
  auto parts = catalog::SplitList(list);
  if (!parts) return std::nullopt;
  std::vector<Option> out;
  for (const auto& part : *parts) {
    auto eq = part.find('=');
    if (eq == std::string::npos) return std::nullopt;
    Option o;
    o.key = base::Upper(base::TrimSpace(part.substr(0, eq)));
    std::string value = base::TrimSpace(part.substr(eq + 1));
    if (base::Upper(value).ends_with(" MUST_CHANGE")) {
      o.must_change = true;
      value = base::TrimSpace(value.substr(0, value.size() - 12));
    }
    if (base::Upper(value).ends_with(" HASHED")) {
      o.hashed = true;
      value = base::TrimSpace(value.substr(0, value.size() - 7));
    }
    size_t q = (value.starts_with("N'") || value.starts_with("n'")) ? 1 : 0;
    if (value.size() >= q + 2 && value[q] == '\'' && value.back() == '\'') {
      std::string text;
      for (size_t i = q + 1; i + 1 < value.size(); ++i) {
        text.push_back(value[i]);
        if (value[i] == '\'') ++i;  // a doubled quote
      }
      value = std::move(text);
      o.literal = true;
    } else if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
      std::string text;
      for (size_t i = 1; i + 1 < value.size(); ++i) {
        text.push_back(value[i]);
        if (value[i] == ']') ++i;
      }
      value = std::move(text);
    }
    if (o.key.empty() || (o.hashed && o.literal) || (o.must_change && (o.hashed || o.key != "PASSWORD")))
      return std::nullopt;
    o.value = std::move(value);
    out.push_back(std::move(o));
  }
  return out;
}

// Answers a malformed option list without repeating it: it may hold a
// password.
void badOptions(Call& c) { c.reply.Error(102, "Incorrect syntax in the option list of the login statement."); }

// ON or OFF as a truth value; nothing for another word.
// A 0x0200 password hash of password: SHA-512 of its UTF-16LE form and
// a salt of 4 random bytes.
std::string hashPassword(std::string_view password) {
  auto salt = platform::RandomBytes(4);
  std::string s = salt ? *salt : std::string("\x5a\x51\x4c\x00", 4);
  std::string input = base::ToUTF16LE(password);
  base::WipeOnExit wipe(input);
  input += s;
  return catalog::HexText(std::string("\x02\x00", 2) + s + platform::SHA512(input));
}

// A new SID for the SQL login: 16 bytes from its principal id and name.
std::string newSID(int64_t id, std::string_view name) {
  std::string sid("\x5a\x51\x4c\x00", 4);
  for (int shift = 56; shift >= 0; shift -= 8) sid.push_back(static_cast<char>((id >> shift) & 0xff));
  uint32_t h = 2166136261u;
  for (char ch : base::Fold(name)) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
  for (int shift = 24; shift >= 0; shift -= 8) sid.push_back(static_cast<char>((h >> shift) & 0xff));
  return catalog::HexText(sid);
}

int64_t nextLoginID(Json& logins) {
  int64_t next = 256;
  for (const auto& l : logins) next = std::max(next, l.value("principal_id", int64_t{0}) + 1);
  return next;
}

bool sidInUse(Json& logins, const std::string& sid) {
  Value want = catalog::HexBytes(Json(sid));
  for (const auto& l : logins)
    if (catalog::HexBytes(l.value("sid", Json())) == want) return true;
  return false;
}

// Applies CHECK_POLICY, CHECK_EXPIRATION and DEFAULT_DATABASE to a copy of
// the login; false (with the error answered) when one is refused.
bool applyOptions(Call& c, Json& login, const std::vector<Option>& options) {
  for (const auto& o : options) {
    if (o.key == "CHECK_POLICY" || o.key == "CHECK_EXPIRATION") {
      auto on = catalog::OnOff(o.value);
      if (!on) {
        c.reply.Error(102, base::Sprintf("Incorrect syntax near '%s'.", o.key));
        return false;
      }
      if (catalog::LoginType(login) != "S") {
        c.reply.Error(50000, "sim: CHECK_POLICY and CHECK_EXPIRATION apply to SQL logins only");
        return false;
      }
      login[o.key == "CHECK_POLICY" ? "policy_checked" : "expiration_checked"] = *on;
    } else if (o.key == "DEFAULT_DATABASE") {
      const Json* db = c.state.FindDatabase(o.value);
      if (!db) {
        c.reply.Error(15010, base::Sprintf("The database '%s' does not exist. Supply a valid database name.", o.value));
        return false;
      }
      login["default_database"] = catalog::Text(*db, "name");
    } else if (o.key != "PASSWORD" && o.key != "SID") {
      c.reply.Error(102, "Incorrect syntax in the option list of the login statement.");
      return false;
    }
  }
  if (login.value("expiration_checked", false) && !login.value("policy_checked", false)) {
    c.reply.Error(15122, "The CHECK_EXPIRATION option cannot be used when CHECK_POLICY is OFF.");
    return false;
  }
  bool must_change = std::any_of(options.begin(), options.end(), [](const Option& o) { return o.must_change; });
  if (must_change && !login.value("expiration_checked", false)) {
    c.reply.Error(15128, "The CHECK_POLICY and CHECK_EXPIRATION options must both be ON for SQL Server "
                         "authenticated logins when using MUST_CHANGE.");
    return false;
  }
  return true;
}

// True, with error 15025 answered, when a login or a server role has the
// name: they share one name space. Call it before taking references into
// the state (it may add the server_roles section).
bool serverPrincipalTaken(Call& c, const std::string& name) {
  catalog::StampLogins(c.state);
  if (!c.state.FindLogin(name) && catalog::ServerRoleName(c.state, name).empty()) return false;
  c.reply.Error(15025, base::Sprintf("The server principal '%s' already exists.", name));
  return true;
}

// The longest password a login takes, in characters.
constexpr size_t kMaxPassword = 128;

void createSQLLogin(Call& c) {
  std::string name = c.match.Get("login");
  auto options = parseOptions(c.match.Get("options"));
  if (!options || options->empty() || options->front().key != "PASSWORD") return badOptions(c);
  const Option& password = options->front();
  if (serverPrincipalTaken(c, name)) return;
  // A backslash marks a Windows name: a SQL login cannot hold one (the
  // server's number for it is not known).
  if (name.find('\\') != std::string::npos) {
    c.reply.Error(50000, base::Sprintf("'%s' is not a valid name because it contains invalid characters.", name));
    return;
  }
  if (password.literal && base::RuneCount(password.value) > kMaxPassword) {
    c.reply.Error(15156, "The password is longer than the 128 characters a login's password may have.");
    return;
  }
  Json& logins = c.state.Section("logins", Json::array());
  Json login{{"name", name},
             {"type", "sql"},
             {"principal_id", nextLoginID(logins)},
             {"disabled", false},
             {"default_database", "master"},
             {"policy_checked", true},
             {"expiration_checked", false}};
  if (password.hashed && catalog::AzureSQLDatabase(c.state)) {
    // Azure SQL Database's CREATE LOGIN takes a password only.
    catalog::NotInAzure(c.reply, "hashed");
    return;
  }
  if (password.hashed) {
    // A hash of the current form: version 0200, 4 salt bytes, a SHA-512 digest.
    if (!catalog::IsHexLiteral(password.value) || password.value.size() != 142 ||
        !password.value.substr(2).starts_with("0200")) {
      c.reply.Error(15021, "Invalid value given for parameter PASSWORD. Specify a valid parameter value.");
      return;
    }
    login["password_hash"] = password.value;
  } else if (password.literal) {
    login["password"] = password.value;
    login["password_hash"] = hashPassword(password.value);
  } else {
    return badOptions(c);
  }
  std::string sid;
  for (const auto& o : *options) {
    if (o.key != "SID") continue;
    if (!catalog::IsHexLiteral(o.value)) return badOptions(c);
    if (catalog::LongSIDs(c.state)) {
      // Azure SQL Database and a managed instance: a fixed prefix, then
      // the 16 bytes of a GUID.
      if (o.value.size() != 2 + 64 || !base::EqualFold(o.value.substr(0, 34), catalog::kLongSIDPrefix)) {
        c.reply.Error(15419, "Supplied parameter sid should be binary(32).");
        return;
      }
    } else if (o.value.size() != 2 + 32) {
      c.reply.Error(15419, "Supplied parameter sid should be binary(16).");
      return;
    }
    sid = o.value;
  }
  if (sid.empty()) {
    sid = newSID(login["principal_id"].get<int64_t>(), name);
    if (catalog::LongSIDs(c.state)) sid = std::string(catalog::kLongSIDPrefix) + sid.substr(2);
  }
  if (sidInUse(logins, sid)) {
    c.reply.Error(15433, "Supplied parameter sid is in use.");
    return;
  }
  login["sid"] = sid;
  // Options may look up a database: the logins are fetched again after.
  if (!applyOptions(c, login, *options)) return;
  c.state.Section("logins", Json::array()).push_back(std::move(login));
}

// The Windows account of the state's directory; known is false when the
// directory does not list it. Without a directory every DOMAIN\name is
// taken for a user.
const Json* directoryEntry(State& state, const std::string& name, bool& known) {
  auto dir = state.doc().find("directory");
  if (dir == state.doc().end() || !dir->is_array()) {
    known = true;
    return nullptr;
  }
  const Json* e = FindByName(*dir, name);
  known = e != nullptr;
  return e;
}

void createWindowsLogin(Call& c) {
  std::string name = c.match.Get("login");
  // Azure SQL Database and a managed instance have no Windows logins.
  if (catalog::LongSIDs(c.state)) return catalog::NotInAzure(c.reply, "FROM WINDOWS");
  if (name.find('\\') == std::string::npos) {
    c.reply.Error(15407, base::Sprintf(
                             "'%s' is not a valid Windows NT name. Give the complete name: <domain\\username>.", name));
    return;
  }
  if (serverPrincipalTaken(c, name)) return;
  bool known = false;
  const Json* account = directoryEntry(c.state, name, known);
  if (!known) {
    c.reply.Error(15401, base::Sprintf("Windows NT user or group '%s' not found. Check the name again.", name));
    return;
  }
  bool group = account && base::EqualFold(catalog::Text(*account, "type"), "group");
  Json& logins = c.state.Section("logins", Json::array());
  Json login{{"name", account ? catalog::Text(*account, "name") : name},
             {"type", group ? "group" : "windows"},
             {"principal_id", nextLoginID(logins)},
             {"disabled", false},
             {"default_database", "master"}};
  login["sid"] = catalog::HexText(catalog::LoginSID(Json::object(), login["principal_id"].get<int64_t>()).s);
  logins.push_back(std::move(login));
}

// The login the statement names, or null with error 15151 answered.
Json* alterableLogin(Call& c) {
  Json* login = c.state.FindLogin(c.match.Get("login"));
  if (!login) catalog::NotFound(c.reply, "alter", "login", c.match.Get("login"));
  return login;
}

// ALTER LOGIN ENABLE or DISABLE. A Windows group is switched on and off
// through CONNECT SQL, and refuses both as a login that is not there
// (15151); a SQL login with an empty password cannot be enabled (15510).
void enable(Call& c, bool on) {
  Json* login = alterableLogin(c);
  if (!login) return;
  if (catalog::LoginType(*login) == "G") return catalog::NotFound(c.reply, "alter", "login", c.match.Get("login"));
  if (on && login->contains("password") && catalog::Text(*login, "password").empty()) {
    c.reply.Error(15510, "Cannot enable a login that has an empty password.");
    return;
  }
  (*login)["disabled"] = !on;
}

void alterOptions(Call& c) {
  Json* login = alterableLogin(c);
  if (!login) return;
  auto options = parseOptions(c.match.Get("options"));
  if (!options) return badOptions(c);
  for (const auto& o : *options)
    if (o.key == "PASSWORD" || o.key == "SID") return badOptions(c);
  Json changed = *login;
  if (applyOptions(c, changed, *options)) *login = std::move(changed);
}

// True when nothing the login owns or granted keeps it; false with the
// server's error answered: a database it owns (15174), an Agent job it owns
// (15170), a server role it owns (15141) or a server permission it granted
// to another principal (15173).
bool droppable(Call& c, const Json& login, Json& dbs, Json& logins) {
  std::string name = catalog::Text(login, "name");
  Value sid = catalog::LoginSID(login, login.value("principal_id", int64_t{0}));
  for (const auto& db : dbs) {
    bool owns = db.contains("owner_sid") ? catalog::HexBytes(db["owner_sid"]) == sid
                                         : catalog::Same(c.state, catalog::Text(db, "owner", "sa"), name);
    if (!owns) continue;
    c.reply.Error(15174, base::Sprintf("Login '%s' owns one or more database(s). Change the owner of the database(s) "
                                       "before dropping the login.",
                                       name));
    return false;
  }
  int64_t jobs = 0;
  auto agent = c.state.doc().find("agent");
  if (agent != c.state.doc().end() && agent->contains("jobs") && (*agent)["jobs"].is_array())
    for (const auto& j : (*agent)["jobs"])
      if (catalog::Same(c.state, catalog::Text(j, "owner", "sa"), name)) ++jobs;
  if (jobs > 0) {
    c.reply.Error(15170, base::Sprintf("This login is the owner of %d job(s). You must delete or reassign these jobs "
                                       "before the login can be dropped.",
                                       jobs));
    return false;
  }
  for (const auto& r : c.state.Section("server_roles", Json::array()))
    if (catalog::Same(c.state, catalog::Text(r, "owner"), name)) {
      c.reply.Error(15141, "The server principal owns one or more server role(s) and cannot be dropped.");
      return false;
    }
  auto granted = [&](const Json& holder) {
    if (!holder.contains("permissions") || !holder["permissions"].is_array()) return false;
    for (const auto& p : holder["permissions"])
      if (catalog::Same(c.state, catalog::Text(p, "grantor"), name)) return true;
    return false;
  };
  bool grantor = false;
  for (const auto& l : logins) grantor = grantor || granted(l);
  for (const auto& r : c.state.Section("server_roles", Json::array())) grantor = grantor || granted(r);
  if (grantor) {
    c.reply.Error(15173, base::Sprintf("Server principal '%s' has granted one or more permission(s). Revoke the "
                                       "permission(s) before dropping the server principal.",
                                       name));
    return false;
  }
  return true;
}

void dropLogin(Call& c) {
  std::string name = c.match.Get("login");
  catalog::StampLogins(c.state);
  // Every section exists before references into the document are taken.
  c.state.Section("server_roles", Json::array());
  Json& linked = c.state.Section("linked_servers", Json::array());
  Json& dbs = c.state.Section("databases", Json::array());
  Json& logins = c.state.Section("logins", Json::array());
  Json* login = c.state.FindLogin(name);
  if (!login) {
    catalog::NotFound(c.reply, "drop", "login", name);
    return;
  }
  // sa and the logins the server keeps for itself (the number for the
  // latter is not documented: sa's is answered).
  if (catalog::SystemLogin(*login)) {
    c.reply.Error(15405, base::Sprintf("Cannot use the special principal '%s'.", catalog::Text(*login, "name")));
    return;
  }
  std::string canonical = catalog::Text(*login, "name");
  if (!c.state.ConnectionsOf(canonical).empty()) {
    c.reply.Error(15434, base::Sprintf("Could not drop login '%s' as the user is currently logged in.", canonical));
    return;
  }
  if (!droppable(c, *login, dbs, logins)) return;
  // Users mapped to the login keep its SID: they become orphaned users.
  std::string sid = catalog::Text(*login, "sid");
  for (auto& db : dbs) {
    for (auto& u : catalog::Users(db)) {
      if (!u.contains("sid") && catalog::Same(c.state, catalog::Text(u, "login"), canonical)) {
        u["sid"] = sid;
        u.erase("login");
      }
    }
  }
  // Its mappings to linked servers go with it; its server role
  // memberships and server permissions are its own members.
  for (auto& server : linked)
    if (server.contains("logins") && server["logins"].is_array()) {
      Json& maps = server["logins"];
      for (auto it = maps.begin(); it != maps.end();)
        it = catalog::Same(c.state, catalog::Text(*it, "local_login"), canonical) ? maps.erase(it) : it + 1;
    }
  for (auto it = logins.begin(); it != logins.end(); ++it) {
    if (&*it == login) {
      logins.erase(it);
      break;
    }
  }
}

void RegisterLoginChanges(Registry& r) {
  r.Statement("logins.create", "CREATE LOGIN {name:login} WITH {any:options}", createSQLLogin);
  r.Statement("logins.create_windows", "CREATE LOGIN {name:login} FROM WINDOWS", createWindowsLogin);
  r.Statement("logins.alter_options", "ALTER LOGIN {name:login} WITH {any:options}", alterOptions);
  r.Statement("logins.enable", "ALTER LOGIN {name:login} ENABLE", [](Call& c) { enable(c, true); });
  r.Statement("logins.disable", "ALTER LOGIN {name:login} DISABLE", [](Call& c) { enable(c, false); });
  r.Statement("logins.drop", "DROP LOGIN {name:login}", dropLogin);
  // A single statement carrying a password that nothing else takes: the
  // refusal does not repeat it, as a server's messages never do.
  r.Statement(
      "logins.password_withheld", "{any}PASSWORD{any}",
      [](Call& c) { c.reply.Error(50000, "sim: unrecognised statement carrying a password (text withheld)"); },
      [](const std::string& text) { return SplitStatements(text).size() == 1; });
}

SIM_RECOGNISERS(RegisterLoginChanges);

}  // namespace
}  // namespace tessaro::sim
