/*
 * Checks that the package file system starts as the OS one, and that SetFS swaps in another. The
 * MemFS here finds "A.HCL" after "a.hcl" was written. A shared_ptr with a no-op deleter points
 * back at the static OS instance.
 */
#include "vorn/config/fs.h"

#include <gtest/gtest.h>

namespace tessaro::vorn {
namespace {

TEST(FS, PlainDiskUntilReplaced) {
  EXPECT_EQ(&FS(), &base::OSFS());
  auto mem = std::make_shared<base::MemFS>();
  ASSERT_FALSE(mem->WriteFile("a.hcl", "x", 0600));
  SetFS(mem);
  EXPECT_EQ(FS().ReadFile("A.HCL").value(), "x");
  SetFS(std::shared_ptr<base::FS>(&base::OSFS(), [](base::FS*) {}));
  EXPECT_EQ(&FS(), &base::OSFS());
}

}  // namespace
}  // namespace tessaro::vorn
