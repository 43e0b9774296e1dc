/*
 * Checks the disk helpers. WriteFileAtomic replaces a file through a temporary, so a failed write
 * keeps the old content and leaves no temporary. It also removes temporaries left by dead writers
 * and reports a missing folder by its path. MakeDirs creates nested folders, and FileLock creates
 * a lock file beside the path. Each test runs in a fresh folder that TearDown removes.
 */
#include "base/file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/format.h"

namespace tessaro::base {
namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tessaro-file-XXXXXX";
    // mkdtemp fills in the Xs of tmpl and returns it; assigning the result to dir_ copies it
    // before tmpl goes out of scope.
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(FileTest, AtomicReplaceWritesModeAndLeavesNoTemporary) {
  std::string path = dir_ + "/state.json";
  ASSERT_FALSE(WriteFileAtomic(path, "old"));
  ASSERT_FALSE(WriteFileAtomic(path, "new", 0600));
  EXPECT_EQ(ReadFile(path).value(), "new");
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mode argument is applied even when an existing file is replaced.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int n = 0;
  // A single entry means no temporary was left behind.
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir_)) ++n;
  EXPECT_EQ(n, 1);
}

TEST_F(FileTest, FailingWriteKeepsTheOldFile) {
  std::string path = dir_ + "/state.json";
  ASSERT_FALSE(WriteFileAtomic(path, "old content"));
  // In a child, cap the file size so that the write of the new content fails
  // part way, then check the old file is whole and no temporary is left.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Going over the size limit would raise SIGXFSZ and end the child; ignoring the signal makes
    // the write return an error instead.
    signal(SIGXFSZ, SIG_IGN);
    // A 4-byte cap lets the old file stay but stops the 100000-byte write part way.
    struct rlimit lim{4, 4};
    setrlimit(RLIMIT_FSIZE, &lim);
    Error err = WriteFileAtomic(path, std::string(100000, 'x'));
    // Exit status 0 reports the failure the parent expects.
    _exit(err ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have failed";
  EXPECT_EQ(ReadFile(path).value(), "old content");
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir_)) ++n;
  EXPECT_EQ(n, 1);
}

TEST_F(FileTest, StaleTemporariesOfAKilledWriterGoAtTheNextWrite) {
  // Forking a child and reaping it gives a process id that no longer runs.
  pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  std::string path = dir_ + "/state.json";
  auto temp = [&](const std::string& name) {
    ASSERT_FALSE(WriteFileAtomic(dir_ + "/x", "x"));
    std::filesystem::rename(dir_ + "/x", dir_ + "/" + name);
  };
  // Temporaries are named path.tmp-pid-suffix. Only the one for this file, with a dead pid and a
  // hex suffix, may be removed; the kept names differ in exactly one of these.
  std::string stale = Sprintf("state.json.tmp-%d-1a2b", dead);
  std::vector<std::string> kept = {
      Sprintf("state.json.tmp-%d-ff", getpid()),  // this process may be writing it
      "state.json.tmp-1-ab",                      // a process that runs
      Sprintf("other.json.tmp-%d-1", dead),       // another file's
      Sprintf("state.json.tmp-%d-xyz", dead),     // not a name of ours
  };
  temp(stale);
  for (const auto& k : kept) temp(k);
  ASSERT_FALSE(WriteFileAtomic(path, "new"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + stale));
  for (const auto& k : kept) EXPECT_TRUE(std::filesystem::exists(dir_ + "/" + k)) << k;
}

TEST_F(FileTest, MissingFolderIsAnErrorNamingThePath) {
  Error err = WriteFileAtomic(dir_ + "/none/x", "data");
  ASSERT_TRUE(err);
  // The error message contains the path that failed.
  EXPECT_NE(err.Message().find("/none/x"), std::string::npos);
  EXPECT_FALSE(ReadFile(dir_ + "/missing").has_value());
}

TEST_F(FileTest, MakeDirsAndLock) {
  ASSERT_FALSE(MakeDirs(dir_ + "/a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/a/b/c"));
  auto lock = FileLock::Acquire(dir_ + "/a/state");
  ASSERT_TRUE(lock.has_value());
  // The lock lives in its own file, named with .lock added to the path.
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/a/state.lock"));
}

}  // namespace
}  // namespace tessaro::base
