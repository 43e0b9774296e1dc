/*
 * Keeps named secrets in one JSON file under ProtectDir, each sealed by Protect with its target
 * name and stored as Base64. WriteCredential creates the folder and seals the secret, then locks
 * the file, rereads the store and rewrites it whole. ReadCredential reads without the lock and
 * unseals with the same target name.
 */
#include "platform/credstore.h"

#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/secret.h"
#include "platform/protect.h"

namespace tessaro::platform {

// A single shared error value, so callers can match a missing entry with base::Is.
const base::Error ErrCredentialNotFound = base::New("Element not found.");

namespace {

using Json = nlohmann::ordered_json;

base::Result<std::string> storePath() {
  auto dir = ProtectDir();
  if (!dir) return base::Fail(dir.error());
  return base::JoinPath(*dir, "credentials.json");
}

// The entries of the store file: target name to Base64 of the sealed
// secret. A missing file is an empty store.
base::Result<Json> readStore(const std::string& path) {
  auto text = base::ReadFile(path);
  if (!text) {
    // A missing file reads as an empty store. A read then fails as not found, and the first write
    // creates the file.
    if (base::Is(text.error(), base::ErrNotExist)) return Json::object();
    return base::Fail(text.error());
  }
  Json doc = Json::parse(*text, nullptr, false);
  // Parsing with exceptions turned off yields a discarded value on bad JSON. The file must be an
  // object whose "entries" is an object of strings, or it is reported as damaged.
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("entries") || !doc["entries"].is_object())
    return base::Fail(base::New("credential store " + path + ": damaged file"));
  for (const auto& [name, value] : doc["entries"].items())
    if (!value.is_string()) return base::Fail(base::New("credential store " + path + ": damaged file"));
  return doc["entries"];
}

}  // namespace

base::Error WriteCredential(std::string_view target, std::string_view secret) {
  auto path = storePath();
  if (!path) return path.error();
  if (base::Error err = base::MakeDirs(base::Dir(*path), 0700)) return err;
  // The secret is sealed before the lock is taken, so the lock is held only for the reread and
  // rewrite.
  auto sealed = Protect(secret, target);
  if (!sealed) return sealed.error();
  // The lock covers the reread and the rewrite, so concurrent writers each keep the other's
  // entries.
  auto lock = base::FileLock::Acquire(*path);
  if (!lock) return lock.error();
  auto entries = readStore(*path);
  if (!entries) return entries.error();
  (*entries)[std::string(target)] = base::Base64Encode(*sealed);
  Json doc = Json::object();
  // Any version read from the file is not kept; the file is always written as version 1 with a
  // trailing newline.
  doc["version"] = 1;
  doc["entries"] = std::move(*entries);
  return base::WriteFileAtomic(*path, base::JSONDump(doc, " ") + "\n", 0600);
}

base::Result<std::string> ReadCredential(std::string_view target) {
  auto path = storePath();
  if (!path) return base::Fail(path.error());
  auto entries = readStore(*path);
  if (!entries) return base::Fail(entries.error());
  auto it = entries->find(std::string(target));
  if (it == entries->end()) return base::Fail(ErrCredentialNotFound);
  auto blob = base::Base64Decode(it->get<std::string>());
  if (!blob) return base::Fail(base::Wrap("credential store " + *path, blob.error()));
  return Unprotect(*blob, target);
}

}  // namespace tessaro::platform
