/*
 * Provides read and derive helpers over the simulator's JSON state for logins, server roles,
 * databases and their principals, schemas, objects and permissions, plus shared error replies.
 * Missing ids and SIDs are computed from position and type rather than stored. StampLogins writes
 * them into the logins so they stop depending on list order. A database's member lists are filled
 * once by prepare, which every accessor (Users, Roles, Schemas, Objects, Permissions) calls first.
 * This means the first access may add defaults, fixed roles, their schemas and missing ids to the
 * stored JSON.
 */
#include "sim/model/catalog.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/encoding.h"
#include "base/format.h"
#include "base/utf8.h"

namespace tessaro::sim::catalog {
namespace {

// One fixed database role: its name and the principal id it always gets.
struct FixedRole {
  const char* name;
  int64_t id;
};
// prepare adds any of these roles that are missing. It also gives each role except public (id 0) a
// schema of the same name, which uses the role's id as schema_id.
constexpr FixedRole kFixedRoles[] = {
    {"public", 0},           {"db_owner", 16384},         {"db_accessadmin", 16385},
    {"db_securityadmin", 16386}, {"db_ddladmin", 16387},  {"db_backupoperator", 16389},
    {"db_datareader", 16390},   {"db_datawriter", 16391}, {"db_denydatareader", 16392},
    {"db_denydatawriter", 16393},
};

// Gives every entry without a principal id the next free one from first.
void assignIDs(Json& list, int64_t first) {
  // `next` starts at the larger of `first` and the highest existing id plus one. Example: with
  // first 5 and ids 1 and 2 present, unnumbered entries get 5, 6 and so on. If one entry holds 9,
  // the others start at 10. Ids are never reused and never filled in below `first`.
  int64_t next = first;
  for (const auto& e : list)
    if (e.contains("principal_id")) next = std::max(next, e["principal_id"].get<int64_t>() + 1);
  for (auto& e : list)
    if (!e.contains("principal_id")) e["principal_id"] = next++;
}

}  // namespace

Value HexBytes(const Json& text) {
  // A non-string value and a string that fails to decode both give empty bytes rather than null. A
  // leading "0x" or "0X" is optional.
  if (!text.is_string()) return Value::Bytes("");
  std::string s = text.get<std::string>();
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
  auto bytes = base::HexDecode(s);
  return Value::Bytes(bytes ? *bytes : "");
}

Value PropertyText(const State& state, const char* key) {
  Json v = state.PropertyValue(key);
  // Any stored value that is not a string, including an absent one, is reported as NULL.
  return v.is_string() ? Value::Text(v.get<std::string>()) : Value::Null();
}

std::string Text(const Json& obj, std::string_view key, std::string_view fallback) {
  auto it = obj.find(std::string(key));
  // A member that is present but not a string also gives the fallback.
  if (it == obj.end() || !it->is_string()) return std::string(fallback);
  return it->get<std::string>();
}

// The match is case-insensitive. Any text other than ON or OFF, including an empty string, gives
// no value.
std::optional<bool> OnOff(const std::string& v) {
  if (base::EqualFold(v, "ON")) return true;
  if (base::EqualFold(v, "OFF")) return false;
  return std::nullopt;
}

bool Granted(const Json& perm) {
  // A permission with no state counts as "G". Only states G and W count as granted.
  std::string state = base::Upper(Text(perm, "state", "G"));
  return state == "G" || state == "W";
}

Json& Array(Json& obj, std::string_view key) {
  // The member is created when missing and replaced by an empty array when it holds anything else.
  // The returned reference points at the stored member itself.
  Json& a = obj[std::string(key)];
  if (!a.is_array()) a = Json::array();
  return a;
}

bool Same(const State& state, std::string_view a, std::string_view b) { return state.Names().Same(a, b); }

// When by_name is false, the name is ignored and every index is returned in order.
std::vector<size_t> Named(State& state, const Json& array, bool by_name, std::string_view name) {
  if (by_name) return state.FindAll(array, name);
  std::vector<size_t> all(array.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

std::string LoginType(const Json& login) {
  // Absent type reads as "sql". Both the long words and the one-letter codes map to a single
  // upper-case letter. Any other text is returned upper-cased unchanged.
  std::string t = base::Lower(Text(login, "type", "sql"));
  if (t == "sql" || t == "s") return "S";
  if (t == "windows" || t == "u") return "U";
  if (t == "group" || t == "g") return "G";
  if (t == "certificate" || t == "c") return "C";
  if (t == "asymmetric_key" || t == "k") return "K";
  if (t == "r") return "R";
  return base::Upper(t);
}

int64_t LoginID(const Json& logins, size_t index) {
  const Json& l = logins.at(index);
  if (l.contains("principal_id")) return l["principal_id"].get<int64_t>();
  // Without a stored id, "sa" (compared by collation) is 1 and every other login is 256 plus its
  // position. For example, the login at index 3 gets 259. These derived ids therefore shift if the
  // list is reordered, until StampLogins stores them.
  if (Collation().Same(Text(l, "name"), "sa")) return 1;
  return 256 + static_cast<int64_t>(index);
}

Json& PublicServerRole(State& state) {
  // Ensures the permissions array exists, so callers can append to it directly.
  Json& role = state.Section("public_server_role");
  Array(role, "permissions");
  return role;
}

int64_t ServerRoleID(const Json& roles, size_t index) {
  // Without a stored id, the role gets 1000 plus its position.
  return roles.at(index).value("principal_id", static_cast<int64_t>(1000 + index));
}

std::string ServerRoleName(State& state, std::string_view name) {
  // Fixed server role names are checked first and returned in their own spelling. After that, the
  // stored role's name is used. An empty string means no such role.
  for (const char* r : kFixedServerRoles)
    if (Same(state, r, name)) return r;
  if (const Json* r = state.Find(state.Section("server_roles", Json::array()), name)) return Text(*r, "name");
  return "";
}

bool SystemLogin(const Json& login) {
  std::string name = base::Upper(Text(login, "name"));
  // A login is treated as a system login when its id is 1, when its name is SA, or when its name
  // starts with one of the listed prefixes. Name matching is case-insensitive because the name is
  // upper-cased first.
  return login.value("principal_id", int64_t{0}) == 1 || name == "SA" || name.starts_with("##MS_") ||
         name.starts_with("NT SERVICE\\") || name.starts_with("NT AUTHORITY\\");
}

Value LoginSID(const Json& login, int64_t id) {
  if (login.contains("sid")) return HexBytes(login["sid"]);
  // Id 1 gets the one-byte SID. Every other id gets the fixed two-byte prefix followed by the id
  // as four big-endian bytes. For example, id 259 ends in 00 00 01 03.
  if (id == 1) return Value::Bytes(std::string(1, '\x01'));
  std::string sid = "\x51\x1e";
  for (int shift = 24; shift >= 0; shift -= 8) sid.push_back(static_cast<char>((id >> shift) & 0xff));
  return Value::Bytes(sid);
}

const Json* LoginBySID(State& state, const Value& sid) {
  Json& logins = state.Section("logins", Json::array());
  if (sid != Value::Bytes(sid.s)) return nullptr;  // a login's SID is always bytes
  // Each login's SID is computed as LoginSID would report it. A login with no stored sid therefore
  // still matches its derived value.
  auto sidOf = [](const Json& list, size_t i) -> std::optional<std::string> {
    return LoginSID(list[i], LoginID(list, i)).s;
  };
  auto at = state.FindKey(logins, "sid", sidOf, sid.s);
  // When several logins share the SID, the first match is returned.
  return at.empty() ? nullptr : &logins[at.front()];
}

int64_t DatabaseID(const Json& databases, size_t index) {
  const Json& db = databases.at(index);
  if (db.contains("database_id")) return db["database_id"].get<int64_t>();
  // Without a stored id, the database gets its position plus one.
  return static_cast<int64_t>(index) + 1;
}

bool Writable(const Json& db) {
  // State is compared case-sensitively, and a missing state counts as ONLINE.
  return !db.value("read_only", false) && Text(db, "state", "ONLINE") == "ONLINE";
}

Value DatabaseOwnerSID(State& state, const Json& db) {
  if (db.contains("owner_sid")) return HexBytes(db["owner_sid"]);
  Json& logins = state.Section("logins", Json::array());
  // Without owner_sid, the owner name (default "sa") is looked up among the logins and that
  // login's SID is used. When no login has that name, the result is the same one-byte SID that id
  // 1 derives.
  auto at = state.FindAll(logins, Text(db, "owner", "sa"));
  if (!at.empty()) return LoginSID(logins[at.front()], LoginID(logins, at.front()));
  return Value::Bytes(std::string(1, '\x01'));
}

namespace {

// Fills in every member the catalog of a database reads, once, so that no
// later lookup adds a member (which would move the others) while a caller
// holds a reference into one of them.
void prepare(Json& db) {
  // Once this flag is set, later additions to the lists (new users or schemas without ids) are not
  // numbered here.
  if (db.value("_prepared", false)) return;
  // The default dbo and guest users are added only when the member is absent. An empty array is
  // left empty.
  if (!db.contains("users")) {
    db["users"] = Json::array({Json{{"name", "dbo"}, {"principal_id", 1}, {"default_schema", "dbo"}},
                               Json{{"name", "guest"}, {"principal_id", 2}, {"default_schema", "guest"},
                                    {"connect", nullptr}}});
  }
  // User ids assigned here start at 5 at the lowest.
  assignIDs(Array(db, "users"), 5);

  Json& roles = Array(db, "roles");
  for (const auto& f : kFixedRoles) {
    bool have = false;
    // Role names are compared by collation, so a stored role spelled in different case counts as
    // the fixed one and is not added twice.
    for (const auto& r : roles) have = have || Collation().Same(Text(r, "name"), f.name);
    if (!have) roles.push_back(Json{{"name", f.name}, {"principal_id", f.id}, {"fixed", true}, {"owner", "dbo"}});
  }
  // Non-fixed roles without an id are numbered from 16400. Because the fixed roles take
  // 16384–16393, the numbering never reaches them.
  assignIDs(roles, 16400);

  if (!db.contains("schemas")) {
    db["schemas"] = Json::array({Json{{"name", "dbo"}, {"schema_id", 1}, {"owner", "dbo"}},
                                 Json{{"name", "guest"}, {"schema_id", 2}, {"owner", "guest"}},
                                 Json{{"name", "INFORMATION_SCHEMA"}, {"schema_id", 3}, {"owner", "dbo"}},
                                 Json{{"name", "sys"}, {"schema_id", 4}, {"owner", "dbo"}}});
  }
  Json& schemas = Array(db, "schemas");
  // Every fixed role owns the schema of its name, with the role's id.
  for (const auto& f : kFixedRoles) {
    // public (id 0) gets no schema. A fixed role whose schema already exists is skipped.
    if (f.id == 0 || FindByName(schemas, f.name)) continue;
    schemas.push_back(Json{{"name", f.name}, {"schema_id", f.id}, {"owner", f.name}});
  }
  // This runs after the role schemas are added. Those schemas are numbered 16384 and up, and
  // NextSchemaID ignores ids in that range.
  int64_t next = NextSchemaID(db);
  for (auto& s : schemas)
    if (!s.contains("schema_id")) s["schema_id"] = next++;

  Json& objects = Array(db, "objects");
  for (size_t i = 0; i < objects.size(); ++i)
    if (!objects[i].contains("object_id")) objects[i]["object_id"] = 1000 + static_cast<int64_t>(i);
  Array(db, "permissions");
  db["_prepared"] = true;
}

}  // namespace

Json& Users(Json& db) {
  // The first call on a database fills in every list, so each accessor can return a reference that
  // stays valid while the others are read.
  prepare(db);
  return db["users"];
}

Json& Roles(Json& db) {
  prepare(db);
  return db["roles"];
}

Json& Schemas(Json& db) {
  prepare(db);
  return db["schemas"];
}

Json& Objects(Json& db) {
  prepare(db);
  return db["objects"];
}

Json& Permissions(Json& db) {
  prepare(db);
  return db["permissions"];
}

const Json* Principal(Json& db, std::string_view name) {
  // Users are searched before roles, so a user and a role with the same name resolve to the user.
  if (const Json* u = FindByName(Users(db), name)) return u;
  return FindByName(Roles(db), name);
}

const Json* Principal(State& state, Json& db, std::string_view name) {
  // Same order as the other overload, but names are compared by the state's naming rules.
  if (const Json* u = state.Find(Users(db), name)) return u;
  return state.Find(Roles(db), name);
}

std::string HexText(std::string_view bytes) { return "0x" + base::Upper(base::HexEncode(bytes)); }

bool IsHexLiteral(std::string_view text) {
  // At least "0x" plus two digits. Since the prefix has two characters, an even total length means
  // whole bytes: "0xAB" passes and "0xABC" fails.
  if (text.size() < 4 || text.size() % 2 != 0 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  for (char c : text.substr(2))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The list starts with one empty part, so empty input gives one empty string.
std::optional<std::vector<std::string>> SplitList(std::string_view list) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < list.size(); ++i) {
    char ch = list[i];
    if (ch == '\'' || ch == '[' || ch == '"') {
      char close = ch == '[' ? ']' : ch;
      size_t j = i + 1;
      // Inside quotes or brackets, a doubled closing character is an escape and is skipped over.
      // The first single closing character ends the quoted span.
      while (j < list.size() && !(list[j] == close && (j + 1 >= list.size() || list[j + 1] != close)))
        j += list[j] == close ? 2 : 1;
      // An unterminated quote or bracket makes the whole list invalid.
      if (j >= list.size()) return std::nullopt;
      // The quoted span is kept with its delimiters, so commas inside it do not split. Blanks are
      // kept as well. Example: "a, [b,c]" gives "a" and " [b,c]".
      parts.back().append(list.substr(i, j - i + 1));
      i = j;
    } else if (ch == ',') {
      parts.emplace_back();
    } else {
      parts.back().push_back(ch);
    }
  }
  return parts;
}

void StampLogins(State& state) {
  Json& logins = state.Section("logins", Json::array());
  for (size_t i = 0; i < logins.size(); ++i) {
    // The id is worked out before anything is written. The sid is derived from that id and stored
    // as "0x" hex, then the id is stored too. From then on, reordering the logins no longer
    // changes either value.
    int64_t id = LoginID(logins, i);
    if (!logins[i].contains("sid")) logins[i]["sid"] = HexText(LoginSID(logins[i], id).s);
    logins[i]["principal_id"] = id;
  }
}

int64_t NextPrincipalID(Json& db) {
  // The result is the highest id of any non-fixed user or role plus one, and never less than 5.
  // Roles numbered from 16400 by prepare count toward it.
  int64_t next = 5;
  for (const char* list : {"users", "roles"}) {
    for (const auto& p : Array(db, list)) {
      if (p.value("fixed", false) || !p.contains("principal_id")) continue;
      next = std::max(next, p["principal_id"].get<int64_t>() + 1);
    }
  }
  return next;
}

int64_t NextSchemaID(Json& db) {
  int64_t next = 5;
  for (const auto& s : Array(db, "schemas")) {
    if (!s.contains("schema_id")) continue;
    int64_t id = s["schema_id"].get<int64_t>();
    // Schema ids from 16384 up belong to the fixed roles' schemas and are skipped. With only the
    // four default schemas (ids 1–4), the next id is 5.
    if (id < 16384) next = std::max(next, id + 1);
  }
  return next;
}

int64_t EngineEdition(const State& state) {
  Json edition = state.PropertyValue("engine_edition");
  // Edition 3 is the default when none is set.
  return edition.is_number() ? edition.get<int64_t>() : 3;
}

int64_t OtherSessions(const State& state, const Json& db, int except) {
  // Counts the live connections to the database other than `except`, then adds a stored
  // other_sessions number (default 0).
  return static_cast<int64_t>(state.ConnectionsIn(Text(db, "name"), except).size()) + db.value("other_sessions", 0);
}

void NotInAzure(Reply& reply, std::string_view keyword) {
  // Only writes the error to the reply, so the caller has to stop its own work afterwards.
  reply.Error(40517, base::Sprintf("Keyword or statement option '%s' is not supported in this version of SQL Server.",
                                   keyword));
}

bool NoSuchProcedureInAzure(Call& c, std::string_view procedure) {
  // Returns true when it has already answered with the error, in which case the caller must
  // return. On any other edition it does nothing.
  if (!AzureSQLDatabase(c.state)) return false;
  c.reply.Error(2812, base::Sprintf("Could not find stored procedure '%s'.", procedure));
  return true;
}

bool NoSuchViewInAzure(Call& c, std::string_view view) {
  if (!AzureSQLDatabase(c.state)) return false;
  c.reply.Error(208, base::Sprintf("Invalid object name '%s'.", view));
  return true;
}

int MajorVersion(const State& state) {
  // Azure SQL Database (5) and a managed instance (8) report 12.0.2000.8
  // whatever engine they run; theirs is the newest the simulator models.
  if (AzureSQLDatabase(state) || ManagedInstance(state)) return 17;
  // from_chars reads only the leading digits, so the text up to the first dot decides. Unparsable
  // text, or a result of 0, gives 16.
  std::string v = state.Property("product_version");
  int major = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), major);
  return ec == std::errc() && major > 0 ? major : 16;
}

std::vector<int> CompatLevels(const State& state) {
  int major = MajorVersion(state);
  // Example: major 16 gives 100 through 160 (seven levels). Major 11 gives 90 through 110. Major
  // 10 gives 80 through 100. Below major 12 the floor is 80.
  int lowest = major >= 12 ? 100 : std::max(80, (major - 2) * 10);
  std::vector<int> levels;
  for (int l = lowest; l <= major * 10; l += 10) levels.push_back(l);
  return levels;
}

void NotFound(Reply& reply, std::string_view verb, std::string_view kind, std::string_view name) {
  reply.Error(15151, base::Sprintf("Cannot %s the %s '%s', because it does not exist or you do not have permission.",
                                   verb, kind, name));
}

Json* CurrentDatabase(Call& c) {
  // Returns null, after replying with error 911, when the session's database is no longer in the
  // state. Callers must check for null before using the result.
  Json* db = c.state.FindDatabase(c.session.database);
  if (!db)
    c.reply.Error(911, base::Sprintf("Database '%s' does not exist. Make sure that the name is entered correctly.",
                                     c.session.database));
  return db;
}

}  // namespace tessaro::sim::catalog
