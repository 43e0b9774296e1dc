#include "base/path.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tessaro::base {
namespace {

TEST(Path, Clean) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},         {"a//b", "a/b"},     {"a/./b/", "a/b"}, {"a/../b", "b"},   {"../a", "../a"},
      {"a/../..", ".."}, {"/../a", "/a"},     {"/", "/"},       {"//x//", "/x"},    {"./", "."},
      {"a/b/../../..", ".."},
  };
  for (auto [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

TEST(Path, JoinDirBaseLocal) {
  EXPECT_EQ(JoinPath("config", "tags/x.hcl"), "config/tags/x.hcl");
  EXPECT_EQ(JoinPath("", "a"), "a");
  EXPECT_EQ(Dir("a/b/c.txt"), "a/b");
  EXPECT_EQ(Dir("c.txt"), ".");
  EXPECT_EQ(Dir("/c.txt"), "/");
  EXPECT_EQ(Base("a/b/"), "b");
  EXPECT_TRUE(IsLocalPath("a/../b"));
  EXPECT_FALSE(IsLocalPath("a/../../b"));
  EXPECT_FALSE(IsLocalPath("/etc/passwd"));
}

TEST(Path, AbsolutePathFromTheWorkingFolder) {
  std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(AbsolutePath("/a/./b//c/.."), "/a/b");
  EXPECT_EQ(AbsolutePath("x/../nowhere/"), CleanPath(here + "/nowhere"));
  EXPECT_EQ(AbsolutePath(""), CleanPath(here));
}

}  // namespace
}  // namespace tessaro::base
