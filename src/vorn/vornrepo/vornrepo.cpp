/*
 * Keeps the repository file state/repository.toml under a configuration root, reached only through
 * a base::FS view. NewReader builds a RepoReader and runs ensure, which makes the state directory
 * and writes a new random identifier when the file is missing or has none. Current and
 * RepositoryID each re-read and re-decode the file through read, so nothing is cached between
 * calls. Writes go through encode, which lays the text out by hand rather than through toml++.
 */
#include "vorn/vornrepo/vornrepo.h"

#include <toml++/toml.h>

#include "base/file.h"
#include "base/format.h"
#include "base/path.h"
#include "pkg/build/build.h"
#include "pkg/homeless/homeless.h"

namespace tessaro::vorn::vornrepo {
namespace {

constexpr const char* kStateDir = "state";
constexpr const char* kFileName = "repository.toml";
constexpr mode_t kDirMode = 0700;
// The file carries no secret, but nobody else needs it: owner only.
constexpr mode_t kFileMode = 0600;

// A TOML basic string: double quotes, with quotes, backslashes and control
// characters escaped.
std::string basicString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out.append(1, '\\').append(1, static_cast<char>(c));
    else if (c < 0x20 || c == 0x7f) out += base::Sprintf("\\u%04X", static_cast<int>(c));
    else out.push_back(static_cast<char>(c));
  }
  return out + "\"";
}

// The two keys in their fixed order; toml++ would reorder them on output.
std::string encode(std::int64_t version, const std::string& id) {
  // For version 4 and id abc this gives version = 4, a newline, then repository_id = "abc" and a
  // newline.
  return base::Sprintf("version = %d\nrepository_id = %s\n", version, basicString(id));
}

// Absent keys keep the defaults (Version 0, empty identifier), but a key that is present with the
// wrong type fails; value_exact refuses a float such as 4.0 for the version.
base::Result<repofile> decode(const std::string& text, const std::string& file) {
  repofile rec;
  try {
    toml::table table = toml::parse(text, file);
    if (const toml::node* v = table.get("version")) {
      auto n = v->value_exact<std::int64_t>();
      if (!n) return base::Fail(base::New("version is not an integer"));
      rec.Version = *n;
    }
    if (const toml::node* id = table.get("repository_id")) {
      auto s = id->value_exact<std::string>();
      if (!s) return base::Fail(base::New("repository_id is not a text"));
      rec.RepositoryID = *s;
    }
  } catch (const toml::parse_error& e) {
    // toml++ reports where the parse stopped; its line and column are put in front of its
    // description.
    const auto& at = e.source().begin;
    return base::Fail(base::Errorf("line %d column %d: %s", at.line, at.column, e.description()));
  }
  return rec;
}

}  // namespace

std::string RepoReader::fileName() const { return base::JoinPath(base::JoinPath(path_, kStateDir), kFileName); }

// A default-made reader has a null view and an empty path; every operation calls this first and
// fails before touching the file system.
base::Error RepoReader::validate() const {
  if (fs_ == nullptr) return base::New("fs is nil");
  if (path_.empty()) return base::New("path is empty");
  return {};
}

base::Error RepoReader::ensure() const {
  if (auto err = validate()) return err;
  // The directory must exist before the file can be written into it.
  if (auto err = fs_->MkdirAll(base::JoinPath(path_, kStateDir), kDirMode)) return base::Wrap("fs.mkdirall", err);
  auto exists = fs_->Exists(fileName());
  // If Exists itself fails, this branch is skipped and read reports what the file system gives.
  if (exists && !*exists) return writeNewID(requiredVersion);
  auto rec = read();
  if (!rec) return base::Wrap("read", rec.error());
  // A file without an identifier keeps its version, so a version-2 file gets an identifier and
  // Current still reports its upgrade messages.
  if (rec->RepositoryID.empty()) return writeNewID(rec->Version);
  return {};
}

base::Error RepoReader::writeNewID(std::int64_t version) const {
  // kIDLength is 32 characters.
  auto id = homeless::RandomString(kIDLength);
  if (!id) return base::Wrap("randomstring", id.error());
  if (auto err = write(fileName(), version, *id)) return base::Wrap("write", err);
  return {};
}

base::Error RepoReader::write(const std::string& file, std::int64_t version, const std::string& id) const {
  if (auto err = validate()) return err;
  // Replaced atomically: an interrupted write leaves the old file whole
  // rather than an empty one that would read as version 0.
  if (auto err = fs_->WriteFile(file, encode(version, id), kFileMode)) return base::Wrap("writefile", err);
  return {};
}

base::Result<repofile> RepoReader::read() const {
  if (auto err = validate()) return base::Fail(err);
  std::string file = fileName();
  auto text = fs_->ReadFile(file);
  if (!text) {
    // The missing-file error names the path as seen from the project, not the view's full path.
    if (base::Is(text.error(), base::ErrNotExist)) return base::Fail(base::New("not found: ./config/state/repository.toml"));
    return base::Fail(base::Wrap("readfile", text.error()));
  }
  auto rec = decode(*text, file);
  if (!rec) return base::Fail(base::Wrap("toml.decode", rec.error()));
  return rec;
}

base::Result<CurrentState> RepoReader::Current() const {
  auto rec = read();
  if (!rec) return base::Fail(base::Wrap("read", rec.error()));
  // Only an exact match with requiredVersion counts as current; any other value goes to messages.
  if (rec->Version == requiredVersion) return CurrentState{true, {}};
  return CurrentState{false, messages(rec->Version)};
}

base::Result<std::string> RepoReader::RepositoryID() const {
  auto rec = read();
  if (!rec) return base::Fail(base::Wrap("read", rec.error()));
  return rec->RepositoryID;
}

// The reader is given back with ensure's error so the caller can check the error first.
base::WithError<RepoReader> NewReader(base::FS& fs, std::string path) {
  RepoReader reader(fs, std::move(path));
  base::Error err = reader.ensure();
  return {std::move(reader), std::move(err)};
}

std::vector<std::string> messages(std::int64_t version) {
  // Values outside 1 to 4 give one invalid-version message. Inside the range, the checks are
  // cumulative: version 1 or 2 gets both messages, 3 gets only the [3] one, and 4 gets none.
  if (version <= 0 || version > requiredVersion)
    return {base::Sprintf("invalid version (%d) in config/state/repository.toml. please contact support", version)};
  std::vector<std::string> out;
  if (version <= 2)
    out.push_back("[2] BREAKING CHANGE: See What's New at " + build::RoleChangesPage() + " for Role Changes (1.39)");
  if (version <= 3)
    out.push_back("[3] BREAKING CHANGE: Target 'roles' are now 'tags': See What's New at " +
                  std::string(build::docsSite));
  return out;
}

}  // namespace tessaro::vorn::vornrepo
