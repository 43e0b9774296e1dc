/*
 * Converts between the vault file's JSON text and a Store, and builds the file-backed Vaulter
 * operations on top of that. Every query goes through read, which loads and decodes the whole file
 * on each call. SetCredential takes the file lock, rereads, lets the subclass seal the password,
 * and writes the whole store back through write, which forces version 1. read fails wrapped
 * "afs.readfile" on a missing file, so create is what brings an empty file into being. Names are
 * lower-cased both when stored and when looked up.
 */
#include "pkg/vault/store.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <set>

#include "base/format.h"
#include "base/json.h"
#include "base/secret.h"
#include "base/utf8.h"
#include "log/log.h"

namespace tessaro::vault {
namespace {

using Json = nlohmann::ordered_json;

// Gives messages such as "cannot read version: want an integer".
base::Error typeError(std::string_view key, std::string_view want) {
  return base::Errorf("cannot read %s: want %s", key, want);
}

// A text field of a credential: absent and null are empty.
base::Error textField(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  // A number or other non-string value fails. For example, {"login": 5} gives "cannot read
  // credential login: want a string".
  if (!it->is_string()) return typeError(std::string("credential ") + key, "a string");
  out = it->get<std::string>();
  return {};
}

base::Result<Store> decode(const Json& doc) {
  Store store;
  // A JSON null document decodes to an empty store that keeps the default version 1.
  if (doc.is_null()) return store;
  if (!doc.is_object()) return base::Fail(typeError("store", "an object"));
  if (auto v = doc.find("version"); v != doc.end() && !v->is_null()) {
    if (!v->is_number_integer()) return base::Fail(typeError("version", "an integer"));
    store.Version = static_cast<int>(v->get<std::int64_t>());
  }
  auto creds = doc.find("credentials");
  if (creds == doc.end() || creds->is_null()) return store;
  if (!creds->is_object()) return base::Fail(typeError("credentials", "an object"));
  // Each key of the credentials object is kept exactly as written and is not lower-cased here.
  // Because Get lower-cases the name it looks up, it only finds keys that are already in lower
  // case.
  for (const auto& [key, value] : creds->items()) {
    Credential c;
    // A null credential is kept as an entry whose four fields are all empty.
    if (!value.is_null()) {
      if (!value.is_object()) return base::Fail(typeError("credential", "an object"));
      // Only these four fields are read. Other keys of a credential are ignored, and a missing
      // field stays empty.
      for (auto [field, out] : {std::pair{"name", &c.Name}, {"login", &c.Login}, {"password", &c.Password},
                                {"salt", &c.Salt}})
        if (base::Error err = textField(value, field, *out)) return base::Fail(err);
    }
    store.Credentials[key] = std::move(c);
  }
  return store;
}

// Warns once per file and process that its mode could not be set.
void warnOnce(const std::string& file, const base::Error& err) {
  // The set lives for the whole process and is guarded by the mutex, so concurrent create calls on
  // one file log a single warning.
  static std::mutex mu;
  static std::set<std::string> warned;
  std::lock_guard lock(mu);
  if (!warned.insert(file).second) return;
  log::Warnf("the vault file's mode cannot be set to 0600, so it is read as it is: %s", err.Message());
}

}  // namespace

// Credentials come out in the std::map's key order, so names are ascending. Name, login and
// password are always present, while salt is written only when it is non-empty.
std::string EncodeStore(const Store& store) {
  Json creds = Json::object();
  for (const auto& [key, c] : store.Credentials) {
    Json item = Json::object();
    item["name"] = c.Name;
    item["login"] = c.Login;
    item["password"] = c.Password;
    if (!c.Salt.empty()) item["salt"] = c.Salt;
    creds[key] = std::move(item);
  }
  Json doc = Json::object();
  doc["version"] = store.Version;
  doc["credentials"] = std::move(creds);
  return base::JSONDump(doc, " ");
}

base::Result<Store> DecodeStore(std::string_view text) {
  // Parse errors thrown by nlohmann are turned into a failed result carrying the exception's
  // message, so no exception leaves this function.
  try {
    return decode(Json::parse(base::ToValidUTF8(text)));
  } catch (const nlohmann::json::exception& e) {
    return base::Fail(base::New(e.what()));
  }
}

// Nothing is cached, so every Get, Len and List sees the most recent write, including one made by
// another process.
base::Result<Store> FileVault::read() const {
  auto text = fs_->ReadFile(File);
  if (!text) return base::Fail(base::Wrap("afs.readfile", text.error()));
  auto store = DecodeStore(*text);
  if (!store) return base::Fail(base::Wrap("json.unmarshal", store.error()));
  return store;
}

base::Error FileVault::write(Store store) const {
  // The version read from the file is not kept: every file written is
  // version 1.
  store.Version = 1;
  return base::Wrap("afs.writefile", fs_->WriteFile(File, EncodeStore(store), 0600));
}

base::Error FileVault::create() const {
  // The first existence check runs without the lock, so the usual case of an existing file never
  // takes it.
  auto exists = fs_->Exists(File);
  if (!exists) return base::Wrap("fs.stat", exists.error());
  if (!*exists) {
    // Checked again under the lock, so that a store another process has
    // just written is not replaced by an empty one.
    auto lock = fs_->Lock(File);
    if (!lock) return base::Wrap("v.write", lock.error());
    exists = fs_->Exists(File);
    if (!exists) return base::Wrap("fs.stat", exists.error());
    if (!*exists) return base::Wrap("v.write", write(Store{}));
  }
  // Only the file's owner can set its mode, and not on a read-only file
  // system. A file the user can read but not change so (another's, or on
  // a read-only mount) is still read as it is, with one warning.
  if (base::Error err = fs_->Chmod(File, 0600)) warnOnce(File, err);
  // Success is returned even when Chmod failed.
  return {};
}

base::Result<Credential> FileVault::Get(std::string_view name) const {
  auto store = read();
  if (!store) return base::Fail(base::Wrap("r.read", store.error()));
  // Lookup uses the lower-cased name: Get("Mail") finds the key "mail", and a miss reports "not
  // found: 'mail'".
  std::string key = base::Lower(name);
  auto it = store->Credentials.find(key);
  if (it == store->Credentials.end()) return base::Fail(base::Errorf("not found: '%s'", key));
  // Only a copy is unsealed, so the store read here keeps the protected form.
  Credential c = it->second;
  if (base::Error err = unseal(c)) return base::Fail(err);
  return c;
}

base::Result<size_t> FileVault::Len() const {
  auto store = read();
  if (!store) return base::Fail(base::Wrap("v.read", store.error()));
  return store->Credentials.size();
}

base::Result<std::map<std::string, Credential>> FileVault::List() const {
  auto store = read();
  if (!store) return base::Fail(base::Wrap("v.read", store.error()));
  // Passwords are returned as stored, because List never calls unseal.
  return std::move(store->Credentials);
}

base::Error FileVault::SetCredential(const Credential& credential) const {
  // Both checks run before the lock is taken, so a refused credential touches neither the lock nor
  // the file.
  if (credential.Name.empty()) return base::New("empty credential names aren't allowed");
  if (credential.Password.empty()) return base::New("empty passwords aren't allowed");
  // The lock spans the read, seal and write, so two concurrent writers cannot drop each other's
  // changes.
  auto lock = fs_->Lock(File);
  if (!lock) return base::Wrap("lock", lock.error());
  auto store = read();
  if (!store) return base::Wrap("r.read", store.error());
  Credential c = credential;
  // The map key and the stored Name field are both the lower-cased name.
  c.Name = base::Lower(c.Name);
  base::Error err = seal(c);
  if (err) {
    // After a failed seal the copy may still hold the clear password, so it is wiped before
    // returning.
    base::Wipe(c.Password);
    return err;
  }
  // Any existing entry under the same lower-cased name is replaced.
  store->Credentials[c.Name] = c;
  return base::Wrap("v.write", write(std::move(*store)));
}

}  // namespace tessaro::vault
