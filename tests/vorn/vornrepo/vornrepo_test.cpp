/*
 * Tests the reader of a repository state file kept at <path>/state/repository.toml. NewReader
 * creates the state folder and the file when they are missing, writing version 4 and a fresh
 * lowercase alphanumeric identifier. It fills in an empty or missing identifier while keeping the
 * stored version, and leaves a file that already has one untouched. Current turns the stored
 * version into upgrade messages, and RepositoryID returns the identifier. WatchedFS counts and can
 * fail writes, so each test can check how many writes happened and that a failed one leaves the
 * old bytes in place.
 */
#include "vorn/vornrepo/vornrepo.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "pkg/build/build.h"
#include "testutil/tempdir.h"

namespace tessaro::vorn::vornrepo {
namespace {

// A memory file system that counts writes and can be told to fail them, as
// a disk that fills up or a process killed mid-write would.
class WatchedFS : public base::MemFS {
 public:
  // Each call is counted, even a failing one, so writes == 1 means exactly one attempt. Returning
  // before delegating keeps the stored content unchanged, which AFailedWriteLeavesTheOldFileWhole
  // relies on.
  base::Error WriteFile(const std::string& path, std::string_view data, mode_t mode) override {
    ++writes;
    if (failWrites) return base::New("write " + path + ": no space left on device");
    return MemFS::WriteFile(path, data, mode);
  }
  int writes = 0;
  bool failWrites = false;
};

const std::string kFile = "config/state/repository.toml";

struct Repo {
  WatchedFS fs;
  explicit Repo(const std::string& content) {
    EXPECT_FALSE(fs.MkdirAll("config/state", 0700));
    // Calls the MemFS write directly, so seeding the file is neither counted in writes nor refused
    // by failWrites.
    EXPECT_FALSE(fs.base::MemFS::WriteFile(kFile, content, 0600));
  }
  // A missing file reads as "<missing>", so a comparison fails with a readable value instead of
  // throwing.
  std::string content() { return fs.ReadFile(kFile).value_or("<missing>"); }
};

// The identifier of a file written by the reader, checked for its shape.
std::string idOf(const std::string& content, std::int64_t version) {
  // For version 4 the head is `version = 4\nrepository_id = "`. The whole file must be that head,
  // then kIDLength identifier characters, then a closing quote and a newline, hence the + 2.
  std::string head = "version = " + std::to_string(version) + "\nrepository_id = \"";
  EXPECT_EQ(content.substr(0, head.size()), head) << content;
  EXPECT_EQ(content.size(), head.size() + kIDLength + 2) << content;
  std::string id = content.substr(head.size(), kIDLength);
  EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos) << id;
  EXPECT_EQ(content.substr(head.size() + kIDLength), "\"\n");
  return id;
}

// Versions below 3 get kV2 before kV3, listed oldest change first; version 3 gets only kV3.
const std::string kV3 = "[3] BREAKING CHANGE: Target 'roles' are now 'tags': See What's New at " +
                        std::string(build::docsSite);
const std::string kV2 = "[2] BREAKING CHANGE: See What's New at " + build::RoleChangesPage() +
                        " for Role Changes (1.39)";

TEST(NewReader, CreatesAFreshRepositoryFile) {
  WatchedFS a, b;
  auto ra = NewReader(a, "config");
  auto rb = NewReader(b, "config");
  ASSERT_FALSE(ra.err) << ra.err.Message();
  ASSERT_FALSE(rb.err);
  std::string idA = idOf(*a.ReadFile(kFile), 4);
  std::string idB = idOf(*b.ReadFile(kFile), 4);
  EXPECT_NE(idA, idB);
  EXPECT_EQ(a.Mode(kFile), 0600);

  auto cur = ra.value.Current();
  ASSERT_TRUE(cur.has_value());
  EXPECT_TRUE(cur->current);
  EXPECT_TRUE(cur->messages.empty());
  EXPECT_EQ(ra.value.RepositoryID().value_or(""), idA);
}

TEST(NewReader, OnDiskWritesStateFolderAndFileForOwnerOnly) {
  testutil::TempDir dir;
  base::DiskFS rooted(dir.path());
  auto r = NewReader(rooted, ".");
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(testutil::ModeOf(dir / "state"), 0700);
  EXPECT_EQ(testutil::ModeOf(dir / "state/repository.toml"), 0600);
  idOf(*base::ReadFile(dir / "state/repository.toml"), 4);
  EXPECT_TRUE(r.value.Current()->current);
}

TEST(Current, UpgradeMessagesByVersion) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"version = 4", {}},
      {"version = 3", {kV3}},
      {"version = 2", {kV2, kV3}},
      {"version = 1", {kV2, kV3}},
      {"version = 0", {"invalid version (0) in config/state/repository.toml. please contact support"}},
      {"", {"invalid version (0) in config/state/repository.toml. please contact support"}},
      {"version = -1", {"invalid version (-1) in config/state/repository.toml. please contact support"}},
      {"version = 5", {"invalid version (5) in config/state/repository.toml. please contact support"}},
  };
  // Every file here already has the identifier "abc", so the reader must not write. Empty content
  // reads as version 0, and any version outside 1 to 4 yields the single "invalid version"
  // message.
  for (const auto& [line, want] : cases) {
    Repo repo(line + "\nrepository_id = \"abc\"\n");
    auto r = NewReader(repo.fs, "config");
    ASSERT_FALSE(r.err) << line << ": " << r.err.Message();
    EXPECT_EQ(repo.fs.writes, 0) << line;
    auto cur = r.value.Current();
    ASSERT_TRUE(cur.has_value()) << line;
    EXPECT_EQ(cur->current, want.empty()) << line;
    EXPECT_EQ(cur->messages, want) << line;
  }
}

TEST(NewReader, FillsAMissingIdentifierKeepingTheVersion) {
  const std::pair<std::string, std::int64_t> cases[] = {
      {"version = 4\nrepository_id = \"\"\n", 4},
      {"version = 2\n", 2},
      {"version = 3\nother = \"dropped\"\n[table]\nx = 1\n", 3},
  };
  // The rewrite keeps only the version and the new identifier, so the third case loses `other` and
  // `[table]`, as idOf's exact size check shows. Only version 4 counts as current.
  for (const auto& [content, version] : cases) {
    Repo repo(content);
    auto r = NewReader(repo.fs, "config");
    ASSERT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(repo.fs.writes, 1);
    std::string id = idOf(repo.content(), version);
    EXPECT_EQ(r.value.RepositoryID().value_or(""), id);
    EXPECT_EQ(r.value.Current()->current, version == 4);
  }
}

TEST(NewReader, LeavesAFileWithAnIdentifierUntouched) {
  const std::string content = "# mine\nrepository_id = \"keep\"\nversion = 4\nextra = true\n";
  Repo repo(content);
  auto r = NewReader(repo.fs, "config");
  ASSERT_FALSE(r.err);
  EXPECT_EQ(repo.fs.writes, 0);
  // A file with an identifier keeps its comment, key order and extra keys byte for byte.
  EXPECT_EQ(repo.content(), content);
  EXPECT_EQ(r.value.RepositoryID().value_or(""), "keep");
}

TEST(NewReader, AFailedWriteLeavesTheOldFileWhole) {
  const std::string content = "version = 4\nrepository_id = \"\"\n";
  Repo repo(content);
  repo.fs.failWrites = true;
  auto r = NewReader(repo.fs, "config");
  // The filesystem error is wrapped as "write: writefile: ...", and the original file survives the
  // failed write.
  EXPECT_EQ(r.err.Message(), "write: writefile: write " + kFile + ": no space left on device");
  EXPECT_EQ(repo.content(), content);

  // The next run finds the same file and completes it.
  repo.fs.failWrites = false;
  // Nothing from the failed attempt is cached, so a second reader over the same file retries and
  // completes it.
  auto again = NewReader(repo.fs, "config");
  ASSERT_FALSE(again.err);
  idOf(repo.content(), 4);
}

TEST(NewReader, InvalidTOMLIsADecodeError) {
  Repo repo("version = = 4\n");
  auto r = NewReader(repo.fs, "config");
  ASSERT_TRUE(r.err);
  // rfind(prefix, 0) == 0 checks only that the message starts with the prefix, since the column
  // number is left open.
  EXPECT_EQ(r.err.Message().rfind("read: toml.decode: line 1 column ", 0), 0u) << r.err.Message();
  EXPECT_EQ(repo.fs.writes, 0);

  Repo wrongType("version = \"4\"\n");
  EXPECT_EQ(NewReader(wrongType.fs, "config").err.Message(), "read: toml.decode: version is not an integer");
}

TEST(RepoReader, FailuresOfTheViewAndThePath) {
  RepoReader none;
  // A default-constructed reader has no filesystem, so both accessors fail instead of crashing.
  EXPECT_EQ(none.Current().error().Message(), "read: fs is nil");
  EXPECT_EQ(none.RepositoryID().error().Message(), "read: fs is nil");

  WatchedFS fs;
  EXPECT_EQ(NewReader(fs, "").err.Message(), "path is empty");

  RepoReader missing(fs, "elsewhere");
  EXPECT_EQ(missing.Current().error().Message(), "read: not found: ./config/state/repository.toml");
  // fileName joins the given path with state/repository.toml.
  EXPECT_EQ(missing.fileName(), "elsewhere/state/repository.toml");

  ASSERT_FALSE(fs.MkdirAll("blocked", 0700));
  ASSERT_FALSE(fs.WriteFile("blocked/state", "a file, not a folder", 0600));
  // A plain file where the state folder should be makes directory creation fail, and the error
  // keeps the fs.mkdirall prefix.
  EXPECT_EQ(NewReader(fs, "blocked").err.Message().rfind("fs.mkdirall: ", 0), 0u);
}

}  // namespace
}  // namespace tessaro::vorn::vornrepo
