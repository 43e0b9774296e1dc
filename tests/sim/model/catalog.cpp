#include "sim/model/catalog.h"

#include "base/encoding.h"
#include "base/utf8.h"

namespace tessaro::sim::catalog {
namespace {

struct FixedRole {
  const char* name;
  int64_t id;
};
constexpr FixedRole kFixedRoles[] = {
    {"public", 0},           {"db_owner", 16384},         {"db_accessadmin", 16385},
    {"db_securityadmin", 16386}, {"db_ddladmin", 16387},  {"db_backupoperator", 16389},
    {"db_datareader", 16390},   {"db_datawriter", 16391}, {"db_denydatareader", 16392},
    {"db_denydatawriter", 16393},
};

// Gives every entry without a principal id the next free one from first.
void assignIDs(Json& list, int64_t first) {
  int64_t next = first;
  for (const auto& e : list)
    if (e.contains("principal_id")) next = std::max(next, e["principal_id"].get<int64_t>() + 1);
  for (auto& e : list)
    if (!e.contains("principal_id")) e["principal_id"] = next++;
}

}  // namespace

Value HexBytes(const Json& text) {
  if (!text.is_string()) return Value::Bytes("");
  std::string s = text.get<std::string>();
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
  auto bytes = base::HexDecode(s);
  return Value::Bytes(bytes ? *bytes : "");
}

std::string Text(const Json& obj, std::string_view key, std::string_view fallback) {
  auto it = obj.find(std::string(key));
  if (it == obj.end() || !it->is_string()) return std::string(fallback);
  return it->get<std::string>();
}

Json& Array(Json& obj, std::string_view key) {
  Json& a = obj[std::string(key)];
  if (!a.is_array()) a = Json::array();
  return a;
}

bool Same(std::string_view a, std::string_view b) { return base::EqualFold(a, b); }

std::string LoginType(const Json& login) {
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
  if (Same(Text(l, "name"), "sa")) return 1;
  return 256 + static_cast<int64_t>(index);
}

Value LoginSID(const Json& login, int64_t id) {
  if (login.contains("sid")) return HexBytes(login["sid"]);
  if (id == 1) return Value::Bytes(std::string(1, '\x01'));
  std::string sid = "\x51\x1e";
  for (int shift = 24; shift >= 0; shift -= 8) sid.push_back(static_cast<char>((id >> shift) & 0xff));
  return Value::Bytes(sid);
}

const Json* LoginBySID(State& state, const Value& sid) {
  Json& logins = state.Section("logins", Json::array());
  for (size_t i = 0; i < logins.size(); ++i)
    if (LoginSID(logins[i], LoginID(logins, i)) == sid) return &logins[i];
  return nullptr;
}

int64_t DatabaseID(const Json& databases, size_t index) {
  const Json& db = databases.at(index);
  if (db.contains("database_id")) return db["database_id"].get<int64_t>();
  return static_cast<int64_t>(index) + 1;
}

bool Writable(const Json& db) {
  return !db.value("read_only", false) && Text(db, "state", "ONLINE") == "ONLINE";
}

Value DatabaseOwnerSID(State& state, const Json& db) {
  if (db.contains("owner_sid")) return HexBytes(db["owner_sid"]);
  Json& logins = state.Section("logins", Json::array());
  std::string owner = Text(db, "owner", "sa");
  for (size_t i = 0; i < logins.size(); ++i)
    if (Same(Text(logins[i], "name"), owner)) return LoginSID(logins[i], LoginID(logins, i));
  return Value::Bytes(std::string(1, '\x01'));
}

namespace {

// Fills in every member the catalog of a database reads, once, so that no
// later lookup adds a member (which would move the others) while a caller
// holds a reference into one of them.
void prepare(Json& db) {
  if (db.value("_prepared", false)) return;
  if (!db.contains("users")) {
    db["users"] = Json::array({Json{{"name", "dbo"}, {"principal_id", 1}, {"default_schema", "dbo"}},
                               Json{{"name", "guest"}, {"principal_id", 2}, {"default_schema", "guest"},
                                    {"connect", nullptr}}});
  }
  assignIDs(Array(db, "users"), 5);

  Json& roles = Array(db, "roles");
  for (const auto& f : kFixedRoles) {
    bool have = false;
    for (const auto& r : roles) have = have || Same(Text(r, "name"), f.name);
    if (!have) roles.push_back(Json{{"name", f.name}, {"principal_id", f.id}, {"fixed", true}, {"owner", "dbo"}});
  }
  assignIDs(roles, 16400);

  if (!db.contains("schemas")) {
    db["schemas"] = Json::array({Json{{"name", "dbo"}, {"schema_id", 1}, {"owner", "dbo"}},
                                 Json{{"name", "guest"}, {"schema_id", 2}, {"owner", "guest"}},
                                 Json{{"name", "INFORMATION_SCHEMA"}, {"schema_id", 3}, {"owner", "dbo"}},
                                 Json{{"name", "sys"}, {"schema_id", 4}, {"owner", "dbo"}}});
  }
  Json& schemas = Array(db, "schemas");
  int64_t next = 5;
  for (const auto& s : schemas)
    if (s.contains("schema_id")) next = std::max(next, s["schema_id"].get<int64_t>() + 1);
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
  if (const Json* u = FindByName(Users(db), name)) return u;
  return FindByName(Roles(db), name);
}

}  // namespace tessaro::sim::catalog
