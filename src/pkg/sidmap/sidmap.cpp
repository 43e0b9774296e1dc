/*
 * Keeps a login-to-SID map in memory and mirrors it in a CSV file, guarding against other writers
 * with a file lock and an MD5 checksum. open creates the state folder and, under the lock, adopts
 * the older file name, creates an empty file if needed, reads it, remembers its digest and loads
 * the records. Set takes the mutex exclusively plus the file lock, refuses when the file's digest
 * no longer matches, writes the whole file, and only then updates memory and the digest. Get and
 * Exists answer from memory under a shared lock and never read the file.
 */
#include "pkg/sidmap/sidmap.h"

#include <mutex>

#include "base/csv.h"
#include "base/file.h"
#include "base/format.h"
#include "base/path.h"
#include "base/utf8.h"
#include "log/log.h"
#include "platform/crypto.h"

namespace tessaro::sidmap {
namespace {

constexpr const char* kStateDir = "state";
constexpr const char* kOldFile = "state/sids.0.csv";

// The file's content, or nothing for a missing file.
base::Result<std::optional<std::string>> readIfExists(base::FS& fs, const std::string& file) {
  auto text = fs.ReadFile(file);
  if (text) return std::optional<std::string>(std::move(*text));
  // A missing file is an empty optional, not an error; any other read failure is passed on.
  if (base::Is(text.error(), base::ErrNotExist)) return std::optional<std::string>();
  return base::Fail(text.error());
}

// The digest a map remembers of its file: MD5 of the content, empty for a
// missing file.
std::string digestOf(const std::optional<std::string>& text) { return text ? platform::MD5(*text) : std::string(); }

// Moves the older file name to the new one, never over an existing file.
base::Error adoptOldFile(base::FS& fs, const std::string& file) {
  auto oldExists = fs.Exists(kOldFile);
  if (!oldExists) return base::Wrap("fs.stat", oldExists.error());
  // Nothing to adopt when the old file is absent.
  if (!*oldExists) return {};
  auto newExists = fs.Exists(file);
  if (!newExists) return base::Wrap("fs.stat", newExists.error());
  // An existing new file wins; the old one stays, and this warning is logged at every open.
  if (*newExists) {
    log::Warnf("[%s] not used: [%s] exists", kOldFile, file);
    return {};
  }
  if (base::Error err = fs.Rename(kOldFile, file)) return base::Wrap("renamefile", err);
  log::Warnf("[%s] renamed to [%s]", kOldFile, file);
  return {};
}

}  // namespace

base::Result<std::unique_ptr<SIDMap>> OpenFS(base::FS& fs) { return open(fs, "sids.sidmap"); }

base::Result<std::unique_ptr<SIDMap>> open(base::FS& fs, const std::string& file_name) {
  // The state folder must exist before the file inside it can be created.
  if (base::Error err = fs.MkdirAll(kStateDir, 0700)) return base::Fail(base::Wrap("fs.mkdirall", err));
  auto m = std::make_unique<SIDMap>(fs, base::JoinPath(kStateDir, file_name));
  // Every failure from here on names the file, so a damaged map is found.
  auto load = [&]() -> base::Error {
    // The lock lives until the lambda returns, so migration, creation and the first read happen
    // with other openers held off.
    auto lock = fs.Lock(m->file_);
    if (!lock) return base::Wrap("lock", lock.error());
    if (base::Error err = adoptOldFile(fs, m->file_)) return err;
    auto exists = fs.Exists(m->file_);
    if (!exists) return base::Wrap("fs.stat", exists.error());
    if (!*exists) {
      // An empty file is written so that the remembered digest is the MD5 of "", which a later Set
      // sees again while the file stays empty. If the file is then deleted, digestOf gives "" and
      // Set refuses.
      if (base::Error err = fs.WriteFile(m->file_, "", 0600)) return base::Wrap("fs.create", err);
    }
    auto text = readIfExists(fs, m->file_);
    if (!text) return base::Wrap("afs.readfile", text.error());
    if (!*text) return base::New("sid file doesn't exist after creation");
    m->checksum_ = digestOf(*text);
    // Each record must have exactly two fields; lines starting with '#' are skipped.
    auto records = base::ReadCSV(**text, {.comma = ',', .comment = '#', .fields_per_record = 2});
    if (!records) return base::Wrap("rdr.readall", records.error());
    for (auto& record : *records) {
      std::string key = base::Lower(record[0]);
      // Keys are compared lower-cased, so "SA" and "sa" in the file count as one name twice.
      if (m->sids_.contains(key)) return base::Errorf("duplicate key: %s", key);
      m->sids_[key] = std::move(record[1]);
    }
    return {};
  };
  // On failure the half-filled map is dropped with m, and the error is prefixed with the file's
  // path.
  if (base::Error err = load()) return base::Fail(base::Wrap(m->file_, err));
  return m;
}

base::Error SIDMap::Set(std::string_view login, std::string_view sid) {
  // Held for the whole call, so Sets on this map run one at a time and the memory and digest
  // change together.
  std::unique_lock<std::shared_mutex> guard(mu_);
  if (login.empty()) return base::New("key cannot be empty");
  if (sid.empty()) return base::New("SID cannot be empty");
  // Other maps and processes on this file are held off from here until the
  // new file is in place, so the check below cannot go stale before it.
  auto lock = fs_->Lock(file_);
  if (!lock) return base::Wrap(file_, base::Wrap("lock", lock.error()));
  auto text = readIfExists(*fs_, file_);
  if (!text) return base::Wrap(file_, base::Wrap("checksum", text.error()));
  // Once the digest differs, checksum_ never updates again, so every later Set fails the same way.
  if (digestOf(*text) != checksum_) return base::Errorf("%s: changed checksum", base::Base(file_));

  std::string key = base::Lower(login);
  if (auto it = sids_.find(key); it != sids_.end()) {
    // The same SID again is a no-op: nothing is written and the digest stays.
    if (it->second == sid) return {};
    return base::Errorf("key: %s  setting: %s  already have: %s", key, sid, it->second);
  }
  // Changes are made on a copy; if the write fails, sids_ and checksum_ still describe the file as
  // last read.
  std::map<std::string, std::string> next = sids_;
  next[key] = std::string(sid);
  std::vector<base::CSVRecord> records;
  records.reserve(next.size());
  // Map order writes the records sorted by lower-cased login.
  for (const auto& [name, value] : next) records.push_back({name, value});
  std::string data = base::WriteCSV(records);
  if (base::Error err = fs_->WriteFile(file_, data, 0600)) return base::Wrap(file_, base::Wrap("afs.writefile", err));
  sids_ = std::move(next);
  // Digesting the written bytes keeps the next Set's comparison matching, as long as nobody else
  // touches the file.
  checksum_ = platform::MD5(data);
  return {};
}

std::optional<std::string> SIDMap::Get(std::string_view login) const {
  std::shared_lock<std::shared_mutex> guard(mu_);
  auto it = sids_.find(base::Lower(login));
  if (it == sids_.end()) return std::nullopt;
  return it->second;
}

bool SIDMap::Exists(std::string_view login) const {
  std::shared_lock<std::shared_mutex> guard(mu_);
  return sids_.contains(base::Lower(login));
}

}  // namespace tessaro::sidmap
