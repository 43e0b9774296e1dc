// The run's temporary folder and the removal of those whose run has ended.

#include "ormo/lake/run_folder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testutil/tempdir.h"

namespace tessaro::ormo::lake {
namespace {

namespace fs = std::filesystem;

// A run folder made by a child that is then killed, as SIGKILL leaves it.
std::string KilledRunsFolder(const std::string& root) {
  int p[2];
  if (::pipe(p) != 0) return "";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    auto f = MakeRunFolder(root);
    std::string dir = f ? f->dir : "";
    if (f) std::ofstream(dir + "/freetds.conf") << "";
    (void)!::write(p[1], dir.data(), dir.size());
    ::close(p[1]);
    ::kill(::getpid(), SIGKILL);
  }
  ::close(p[1]);
  char buf[512];
  ssize_t n = ::read(p[0], buf, sizeof buf);
  ::close(p[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  return n > 0 ? std::string(buf, n) : "";
}

// A folder named name with the permissions perms, holding a lock file
// nobody holds (unless withLock is false) and an empty configuration.
std::string Leftover(const std::string& root, const std::string& name, fs::perms perms, bool withLock = true) {
  std::string dir = root + "/" + name;
  fs::create_directory(dir);
  if (withLock) std::ofstream(dir + "/lock") << "1\n";
  std::ofstream(dir + "/freetds.conf") << "";
  fs::permissions(dir, perms);
  return dir;
}

TEST(RunFolder, AKilledRunsFolderIsRemovedByTheNextRunAndALiveOneIsKept) {
  testutil::TempDir root;
  std::string killed = KilledRunsFolder(root.path());
  ASSERT_FALSE(killed.empty());
  ASSERT_TRUE(fs::exists(killed + "/freetds.conf"));
  auto live = MakeRunFolder(root.path());
  ASSERT_TRUE(live) << live.error().Message();
  EXPECT_EQ(testutil::ModeOf(live->dir), 0700);
  std::ifstream pid(live->dir + "/lock");
  int recorded = 0;
  pid >> recorded;
  EXPECT_EQ(recorded, ::getpid());

  EXPECT_EQ(RemoveEndedRunFolders(root.path()), 1);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(live->dir + "/lock"));
  // Its run ends: the next sweep finds the folder gone already.
  RemoveRunFolder(*live);
  EXPECT_FALSE(fs::exists(live->dir));
  EXPECT_EQ(RemoveEndedRunFolders(root.path()), 0);
}

TEST(RunFolder, OnlyFoldersOfExactlyThatShapeAreRemoved) {
  testutil::TempDir root;
  const auto owner = fs::perms::owner_all;
  std::string ended = Leftover(root.path(), "tessaro-tds-Ab12Cd", owner);
  const std::string kept[] = {
      Leftover(root.path(), "tessaro-tds-Ab12C", owner),                       // too short
      Leftover(root.path(), "tessaro-tds-Ab12Cde", owner),                     // too long
      Leftover(root.path(), "tessaro-tds-Ab-2Cd", owner),                      // not of mkdtemp's letters
      Leftover(root.path(), "other-tds-Ab12Cd", owner),                        // another prefix
      Leftover(root.path(), "tessaro-tds-Xy34Zw", owner | fs::perms::group_read | fs::perms::group_exec),
      Leftover(root.path(), "tessaro-tds-NoLock", owner, false),               // being made, or an older build's
  };
  fs::create_directory_symlink(ended, root / "tessaro-tds-Link01");
  EXPECT_EQ(RemoveEndedRunFolders(root.path()), 1);
  EXPECT_FALSE(fs::exists(ended));
  for (const auto& k : kept) EXPECT_TRUE(fs::exists(k + "/freetds.conf")) << k;
  EXPECT_TRUE(fs::is_symlink(root / "tessaro-tds-Link01"));
}

}  // namespace
}  // namespace tessaro::ormo::lake
