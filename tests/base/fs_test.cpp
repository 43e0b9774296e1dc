/*
 * Checks the FS views. A rooted DiskFS and a MemFS run the same script of operations, then further
 * tests check the rooted view's rules. A rooted view resolves paths only inside its root. It
 * treats .., absolute paths and symlinks that leave the root or lead nowhere as missing. When the
 * exact name is missing, it matches names ignoring case and accepts backslashes as separators.
 * Listings come in byte order with a directory flag, and a missing path gives an error that Is
 * matches to ErrNotExist.
 */
#include "base/fs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/file.h"
#include "testutil/tempdir.h"

namespace tessaro::base {
namespace {

class FSTest : public ::testing::Test {
 protected:
  testutil::TempDir tmp_;
  // dir_ binds to the path held by tmp_, which is declared first and so built first; swapping the
  // two members would bind to an object not yet built.
  const std::string& dir_ = tmp_.path();
};

// The same script of operations on every kind of view.
void exercise(FS& fs) {
  EXPECT_FALSE(fs.Exists("state").value());
  ASSERT_FALSE(fs.MkdirAll("state/sub", 0700));
  EXPECT_TRUE(fs.Exists("state").value());
  auto missing = fs.ReadFile("state/a.txt");
  ASSERT_FALSE(missing.has_value());
  // A missing file is reported as ErrNotExist, found through Is rather than by text.
  EXPECT_TRUE(Is(missing.error(), ErrNotExist));
  ASSERT_FALSE(fs.WriteFile("state/a.txt", "one", 0600));
  // A second write replaces the content.
  ASSERT_FALSE(fs.WriteFile("state/a.txt", "two", 0600));
  EXPECT_EQ(fs.ReadFile("state/a.txt").value(), "two");
  ASSERT_FALSE(fs.Rename("state/a.txt", "state/b.txt"));
  EXPECT_FALSE(fs.Exists("state/a.txt").value());
  EXPECT_EQ(fs.ReadFile("state/b.txt").value(), "two");
  // Writing into a missing folder does not create the folder.
  EXPECT_TRUE(Is(fs.WriteFile("nofolder/c.txt", "x", 0600), ErrNotExist));
  EXPECT_FALSE(fs.Chmod("state/b.txt", 0600));
  auto lock = fs.Lock("state/b.txt");
  EXPECT_TRUE(lock.has_value());
}

TEST_F(FSTest, RootedDiskView) {
  DiskFS fs(dir_);
  EXPECT_TRUE(fs.Rooted());
  exercise(fs);
  // Paths of the rooted view land under dir_ on the real disk.
  EXPECT_EQ(ReadFile(dir_ + "/state/b.txt").value(), "two");
}

TEST_F(FSTest, RootedViewKeepsPathsInside) {
  ASSERT_FALSE(WriteFileAtomic(dir_ + "/inside.txt", "x"));
  // The view is made before its root folder exists; only the later calls need the folder.
  DiskFS fs(dir_ + "/state");
  ASSERT_FALSE(MakeDirs(dir_ + "/state"));
  // A parent step, an absolute path and a path that climbs out after going down all read as
  // missing, and writes to them fail.
  for (const char* p : {"../inside.txt", "/etc/passwd", "a/../../inside.txt"}) {
    EXPECT_FALSE(fs.Exists(p).value()) << p;
    auto r = fs.ReadFile(p);
    ASSERT_FALSE(r.has_value()) << p;
    EXPECT_TRUE(Is(r.error(), ErrNotExist)) << p;
    EXPECT_TRUE(fs.WriteFile(p, "y", 0600)) << p;
  }
  // The file outside the root is untouched by the refused writes.
  EXPECT_EQ(ReadFile(dir_ + "/inside.txt").value(), "x");
}

TEST_F(FSTest, RootedViewRefusesLinksThatLeaveIt) {
  ASSERT_FALSE(MakeDirs(dir_ + "/outside"));
  ASSERT_FALSE(WriteFileAtomic(dir_ + "/outside/secret.txt", "s"));
  ASSERT_FALSE(MakeDirs(dir_ + "/root/sub"));
  ASSERT_FALSE(WriteFileAtomic(dir_ + "/root/sub/in.txt", "i"));
  // Four links: to a file outside, to a folder outside, a relative one to a folder inside, and one
  // whose target does not exist.
  ASSERT_EQ(::symlink((dir_ + "/outside/secret.txt").c_str(), (dir_ + "/root/file-out").c_str()), 0);
  ASSERT_EQ(::symlink((dir_ + "/outside").c_str(), (dir_ + "/root/dir-out").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (dir_ + "/root/dir-in").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir_ + "/root/dangling").c_str()), 0);
  DiskFS fs(dir_ + "/root");
  // Each call treats links that leave the root or dangle as missing, including a path that passes
  // through them.
  for (const char* p : {"file-out", "dir-out", "dir-out/secret.txt", "dangling", "dangling/x"}) {
    EXPECT_FALSE(fs.Exists(p).value()) << p;
    auto r = fs.ReadFile(p);
    ASSERT_FALSE(r.has_value()) << p;
    EXPECT_TRUE(Is(r.error(), ErrNotExist)) << p;
    EXPECT_FALSE(fs.AbsPath(p).has_value()) << p;
  }
  // Creating through a link that leaves the root fails as missing and creates nothing outside.
  EXPECT_TRUE(Is(fs.WriteFile("dir-out/new.txt", "n", 0600), ErrNotExist));
  EXPECT_TRUE(Is(fs.MkdirAll("dir-out/new", 0700), ErrNotExist));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/outside/new.txt"));
  // A link that stays inside the root is followed.
  EXPECT_EQ(fs.ReadFile("dir-in/in.txt").value(), "i");
  // Listing leaves out the links that lead outside or nowhere.
  auto list = fs.ReadDir(".");
  ASSERT_TRUE(list) << list.error().Message();
  // The link to a folder inside is listed as a directory.
  EXPECT_EQ(*list, (std::vector<DirEntry>{{"dir-in", true}, {"sub", true}}));
}

TEST_F(FSTest, RootedViewMatchesCaseWhenTheExactNameIsMissing) {
  ASSERT_FALSE(MakeDirs(dir_ + "/Scripts/Sub"));
  ASSERT_FALSE(WriteFileAtomic(dir_ + "/Scripts/Sub/Setup.SQL", "go"));
  ASSERT_FALSE(WriteFileAtomic(dir_ + "/Scripts/two.sql", "lower"));
  ASSERT_FALSE(WriteFileAtomic(dir_ + "/Scripts/TWO.sql", "upper"));
  DiskFS fs(dir_);
  // Each part of the path is matched ignoring case, and backslashes count as separators.
  EXPECT_EQ(fs.ReadFile("scripts/sub/setup.sql").value(), "go");
  EXPECT_EQ(fs.ReadFile("SCRIPTS\\SUB\\SETUP.sql").value(), "go");
  // AbsPath returns the real names found on disk.
  EXPECT_EQ(fs.AbsPath("scripts\\sub\\setup.sql").value(), dir_ + "/Scripts/Sub/Setup.SQL");
  // An exact name wins; two names that only match ignoring case are an error.
  EXPECT_EQ(fs.ReadFile("Scripts/two.sql").value(), "lower");
  auto both = fs.ReadFile("scripts/Two.sql");
  ASSERT_FALSE(both.has_value());
  EXPECT_FALSE(Is(both.error(), ErrNotExist));
  // The error lists both matches in byte order, and Is does not match it to ErrNotExist, so it
  // does not read as a missing file.
  EXPECT_EQ(both.error().Message(), "open scripts/Two.sql: both Scripts/TWO.sql and Scripts/two.sql match ignoring case");
  // Exists gives an error rather than an answer, since the name is ambiguous.
  EXPECT_FALSE(fs.Exists("scripts/Two.sql").has_value());
  // Writing a name that matches ignoring case replaces that file.
  ASSERT_FALSE(fs.WriteFile("scripts/sub/SETUP.sql", "new", 0600));
  // The write went to the existing file and kept that file's name.
  EXPECT_EQ(ReadFile(dir_ + "/Scripts/Sub/Setup.SQL").value(), "new");
  ASSERT_FALSE(fs.WriteFile("scripts/fresh.sql", "f", 0600));
  // A new file keeps the name as given but goes into the folder matched ignoring case.
  EXPECT_EQ(ReadFile(dir_ + "/Scripts/fresh.sql").value(), "f");
}

TEST_F(FSTest, ListingIsInByteOrder) {
  ASSERT_FALSE(MakeDirs(dir_ + "/tags/b"));
  for (const char* f : {"tags/a.hcl", "tags/B.hcl", "tags/_x.hcl"}) ASSERT_FALSE(WriteFileAtomic(dir_ + "/" + f, ""));
  // Both a rooted and a plain DiskFS are checked: the rooted one takes paths relative to dir_, the
  // plain one full paths.
  for (FS* fs : std::initializer_list<FS*>{new DiskFS(dir_), new DiskFS()}) {
    // Taking ownership at once frees each view even when an ASSERT returns early.
    std::unique_ptr<FS> owned(fs);
    auto list = fs->ReadDir(fs->Rooted() ? "tags" : dir_ + "/tags");
    ASSERT_TRUE(list) << list.error().Message();
    // Byte order puts uppercase and underscore before lowercase: B, then _, then a, then b.
    EXPECT_EQ(*list, (std::vector<DirEntry>{{"B.hcl", false}, {"_x.hcl", false}, {"a.hcl", false}, {"b", true}}));
    auto missing = fs->ReadDir(fs->Rooted() ? "none" : dir_ + "/none");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(Is(missing.error(), ErrNotExist));
  }
}

TEST_F(FSTest, PlainDiskTakesPathsAsGiven) {
  // OSFS is not rooted and takes full paths as given.
  EXPECT_FALSE(OSFS().Rooted());
  ASSERT_FALSE(OSFS().WriteFile(dir_ + "/x", "1", 0600));
  EXPECT_EQ(OSFS().ReadFile(dir_ + "/x").value(), "1");
}

TEST(MemFS, BehavesLikeTheDisk) {
  MemFS fs;
  EXPECT_FALSE(fs.Rooted());
  exercise(fs);
  // Mode gives -1 for a.txt, which was renamed away.
  EXPECT_EQ(fs.Mode("state/b.txt"), 0600);
  EXPECT_EQ(fs.Mode("state/a.txt"), -1);
  // MemFS has no real path to return.
  EXPECT_FALSE(fs.AbsPath("state/b.txt").has_value());
}

TEST(MemFS, ListsMatchesCaseAndTakesBackslashes) {
  MemFS fs;
  ASSERT_FALSE(fs.MkdirAll("Tags/sub", 0700));
  ASSERT_FALSE(fs.WriteFile("Tags\\b.hcl", "b", 0600));
  ASSERT_FALSE(fs.WriteFile("tags/A.hcl", "a", 0600));
  auto list = fs.ReadDir("TAGS");
  ASSERT_TRUE(list) << list.error().Message();
  // Names keep the case they were first written with, and the backslash path stores b.hcl under
  // Tags.
  EXPECT_EQ(*list, (std::vector<DirEntry>{{"A.hcl", false}, {"b.hcl", false}, {"sub", true}}));
  EXPECT_EQ(fs.ReadFile("tags/a.HCL").value(), "a");
  // A name that matches ignoring case is the file written, not a second one.
  ASSERT_FALSE(fs.WriteFile("tags/a.hcl", "A", 0600));
  EXPECT_EQ(fs.ReadFile("Tags/A.hcl").value(), "A");
  // The write that matched ignoring case replaced A.hcl, so there are still three entries.
  EXPECT_EQ(fs.ReadDir("tags").value().size(), 3u);
  // Listing a file fails with an error other than ErrNotExist.
  EXPECT_FALSE(Is(fs.ReadDir("Tags/b.hcl").error(), ErrNotExist));
  EXPECT_TRUE(Is(fs.ReadDir("nothing").error(), ErrNotExist));
}

}  // namespace
}  // namespace tessaro::base
