#include "base/fs.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "testutil/tempdir.h"

namespace tessaro::base {
namespace {

class FSTest : public ::testing::Test {
 protected:
  testutil::TempDir tmp_;
  const std::string& dir_ = tmp_.path();
};

// The same script of operations on every kind of view.
void exercise(FS& fs) {
  EXPECT_FALSE(fs.Exists("state").value());
  ASSERT_FALSE(fs.MkdirAll("state/sub", 0700));
  EXPECT_TRUE(fs.Exists("state").value());
  auto missing = fs.ReadFile("state/a.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(Is(missing.error(), ErrNotExist));
  ASSERT_FALSE(fs.WriteFile("state/a.txt", "one", 0600));
  ASSERT_FALSE(fs.WriteFile("state/a.txt", "two", 0600));
  EXPECT_EQ(fs.ReadFile("state/a.txt").value(), "two");
  ASSERT_FALSE(fs.Rename("state/a.txt", "state/b.txt"));
  EXPECT_FALSE(fs.Exists("state/a.txt").value());
  EXPECT_EQ(fs.ReadFile("state/b.txt").value(), "two");
  EXPECT_TRUE(Is(fs.WriteFile("nofolder/c.txt", "x", 0600), ErrNotExist));
  EXPECT_FALSE(fs.Chmod("state/b.txt", 0600));
  auto lock = fs.Lock("state/b.txt");
  EXPECT_TRUE(lock.has_value());
}

TEST_F(FSTest, RootedDiskView) {
  DiskFS fs(dir_);
  EXPECT_TRUE(fs.Rooted());
  exercise(fs);
  EXPECT_EQ(ReadFile(dir_ + "/state/b.txt").value(), "two");
}

TEST_F(FSTest, RootedViewKeepsPathsInside) {
  ASSERT_FALSE(WriteFileAtomic(dir_ + "/inside.txt", "x"));
  DiskFS fs(dir_ + "/state");
  ASSERT_FALSE(MakeDirs(dir_ + "/state"));
  for (const char* p : {"../inside.txt", "/etc/passwd", "a/../../inside.txt"}) {
    EXPECT_FALSE(fs.Exists(p).value()) << p;
    auto r = fs.ReadFile(p);
    ASSERT_FALSE(r.has_value()) << p;
    EXPECT_TRUE(Is(r.error(), ErrNotExist)) << p;
    EXPECT_TRUE(fs.WriteFile(p, "y", 0600)) << p;
  }
  EXPECT_EQ(ReadFile(dir_ + "/inside.txt").value(), "x");
}

TEST_F(FSTest, PlainDiskTakesPathsAsGiven) {
  EXPECT_FALSE(OSFS().Rooted());
  ASSERT_FALSE(OSFS().WriteFile(dir_ + "/x", "1", 0600));
  EXPECT_EQ(OSFS().ReadFile(dir_ + "/x").value(), "1");
}

TEST(MemFS, BehavesLikeTheDisk) {
  MemFS fs;
  EXPECT_FALSE(fs.Rooted());
  exercise(fs);
  EXPECT_EQ(fs.Mode("state/b.txt"), 0600);
  EXPECT_EQ(fs.Mode("state/a.txt"), -1);
}

}  // namespace
}  // namespace tessaro::base
