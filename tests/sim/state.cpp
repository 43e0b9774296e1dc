/*
 * Keeps a simulated instance as one JSON document and answers name look-ups in it, with names
 * compared through the collation named by the "collation" property. Parse checks the shape of
 * "logins", "databases" and "properties" before wrapping the document, and Load reads a file
 * first. Find and FindAll compare each element, unless a Reading scope is open, when FindKey goes
 * through the key index instead. Logged-in connections are kept by id. A transaction keeps a copy
 * of the whole document, which RollbackWork and Leave put back.
 */
#include "sim/state.h"

#include "base/file.h"
#include "base/format.h"
#include "base/utf8.h"
#include "pkg/vault/credential.h"

namespace tessaro::sim {

namespace {

// The folded text of member key of an object, or none (not an object, no
// such member, or not a string). Two names are equal by the collation
// exactly when their folded texts are equal.
std::optional<std::string> foldedMember(const Json& e, std::string_view key, const Collation& names) {
  // A non-object element gives none, so stateFindFolded skips it and textKey reads it as "".
  if (!e.is_object()) return std::nullopt;
  auto it = e.find(key);
  if (it == e.end() || !it->is_string()) return std::nullopt;
  return names.Key(it->get_ref<const std::string&>());
}

// The folded text of member key of element i, "" when it has none: how
// the catalog readers compare names.
KeyOf textKey(std::string_view key, Collation names) {
  // An element without a string member gets "", so in FindAll an empty name matches such elements.
  return [key, names](const Json& array, size_t i) { return foldedMember(array[i], key, names).value_or(""); };
}

Json* stateFindFolded(Json& array, std::string_view value, std::string_view key, const Collation& names) {
  if (!array.is_array()) return nullptr;
  // The sought value is folded once. Comparing a none with a string is false, so an element
  // without the member never matches.
  std::string folded = names.Key(value);
  for (auto& e : array)
    if (foldedMember(e, key, names) == folded) return &e;
  return nullptr;
}

}  // namespace

Json* FindByName(Json& array, std::string_view value, std::string_view key) {
  // The default Collation is used here, whatever the instance's "collation" property says.
  return stateFindFolded(array, value, key, Collation());
}

Collation State::Names() const { return Collation::Named(Property("collation")); }

base::Result<State> State::Parse(std::string_view text, std::string_view name) {
  // With exceptions off, malformed text gives a discarded value instead of throwing.
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return base::Fail(base::Errorf("%s: not a JSON object", name));
  // A missing array is allowed, because Section creates it as empty when it is first used.
  for (const char* array : {"logins", "databases"}) {
    auto it = doc.find(array);
    if (it == doc.end()) continue;
    if (!it->is_array()) return base::Fail(base::Errorf("%s: %q is not an array", name, array));
    for (const auto& e : *it) {
      if (!e.is_object() || !e.contains("name") || !e["name"].is_string())
        return base::Fail(base::Errorf("%s: every entry of %q needs a \"name\"", name, array));
    }
  }
  if (doc.contains("properties") && !doc["properties"].is_object())
    return base::Fail(base::Errorf("%s: \"properties\" is not an object", name));
  return State(std::move(doc));
}

base::Result<State> State::Load(const std::string& path) {
  auto text = base::ReadFile(path);
  if (!text) return base::Fail(text.error());
  return Parse(*text, path);
}

Json& State::Section(std::string_view name, Json empty_kind) {
  std::string key(name);
  // A member that is present but null is replaced, as if it were absent.
  if (!doc_.contains(key) || doc_[key].is_null()) doc_[key] = std::move(empty_kind);
  return doc_[key];
}

Json State::PropertyValue(std::string_view key) const {
  auto p = doc_.find("properties");
  if (p == doc_.end() || !p->is_object()) return nullptr;
  auto it = p->find(std::string(key));
  return it == p->end() ? Json(nullptr) : *it;
}

std::string State::Property(std::string_view key) const {
  Json v = PropertyValue(key);
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  // Other values come back as JSON text: engine_edition 5 gives "5", and true gives "true".
  return v.dump();
}

Json* State::FindLogin(std::string_view name) { return Find(Section("logins", Json::array()), name); }

Json* State::FindDatabase(std::string_view name) { return Find(Section("databases", Json::array()), name); }

std::vector<size_t> State::FindKey(const Json& array, std::string_view kind, const KeyOf& key_of, const std::string& key) {
  return reading_ ? index_.Find(array, kind, key_of, key) : ScanKeys(array, key_of, key);
}

std::vector<size_t> State::FindAll(const Json& array, std::string_view name, std::string_view key) {
  Collation names = Names();
  // The kind names both the collation and the member, so index entries for different collations or
  // members stay apart.
  std::string kind = names.Kind() + ':' + std::string(key);
  return FindKey(array, kind, textKey(key, names), names.Key(name));
}

Json* State::Find(Json& array, std::string_view name, std::string_view key) {
  // stateFindFolded never finds an element without the member, FindAll does
  // when the name is empty; for any other name the two agree.
  if (!reading_ || name.empty()) return stateFindFolded(array, name, key, Names());
  auto at = FindAll(array, name, key);
  return at.empty() ? nullptr : &array[at.front()];
}

bool State::IsSysadmin(std::string_view login) {
  Json* l = FindLogin(login);
  return l && l->value("sysadmin", false);
}

bool State::IsDBOwner(std::string_view login, std::string_view database) {
  if (IsSysadmin(login)) return true;
  Json* db = FindDatabase(database);
  // A database without an "owner" compares "" with the login.
  return db && Names().Same(db->value("owner", ""), login);
}

void State::Enter(int id, std::string login, std::string database) {
  // Entering again with the same id updates the login and database, and keeps a callback set
  // earlier by Watch.
  Connected& c = connected_[id];
  c.id = id;
  c.login = std::move(login);
  c.database = std::move(database);
}

void State::Watch(int id, std::function<bool()> ended) {
  if (auto it = connected_.find(id); it != connected_.end()) it->second.ended = std::move(ended);
}

void State::Leave(int id) {
  connected_.erase(id);
  RollbackWork(id);
}

void State::BeginWork(int id) {
  auto [it, fresh] = work_.try_emplace(id);
  // Only the first level copies the document. After BEGIN, BEGIN, COMMIT the depth is 1 and the
  // copy stays; a second COMMIT erases it.
  if (fresh) it->second.copy = doc_;
  ++it->second.depth;
}

void State::CommitWork(int id) {
  auto it = work_.find(id);
  // A commit with no work open does nothing.
  if (it != work_.end() && --it->second.depth == 0) work_.erase(it);
}

void State::RollbackWork(int id) {
  auto it = work_.find(id);
  if (it == work_.end()) return;
  // The copy is restored whatever the depth, so every level ends at once.
  doc_ = std::move(it->second.copy);
  work_.erase(it);
  // The indexes describe the replaced document and must be dropped.
  Changed();
}

std::vector<State::Connected> State::ConnectionsIn(std::string_view database, int except) const {
  std::vector<Connected> out;
  for (const auto& [id, c] : connected_)
    if (id != except && Names().Same(c.database, database) && !(c.ended && c.ended())) out.push_back(c);
  return out;
}

std::vector<State::Connected> State::ConnectionsOf(std::string_view login) const {
  std::vector<Connected> out;
  for (const auto& [id, c] : connected_)
    if (Names().Same(c.login, login) && !(c.ended && c.ended())) out.push_back(c);
  return out;
}

bool PasswordMatches(const Json& login, std::string_view typed) {
  // A string "password" member wins; the hash is only checked when there is none.
  if (auto p = login.find("password"); p != login.end() && p->is_string()) return p->get_ref<const std::string&>() == typed;
  auto h = login.find("password_hash");
  if (h == login.end() || !h->is_string()) return false;
  auto match = vault::testHashed(typed, h->get_ref<const std::string&>());
  // An empty result from testHashed counts as no match.
  return match && *match;
}

}  // namespace tessaro::sim
