/*
 * Checks that ExecutablePath returns an absolute path whose last element is this test binary,
 * test_platform.
 */
#include "platform/exepath.h"

#include <gtest/gtest.h>

#include "base/path.h"

namespace tessaro::platform {
namespace {

TEST(ExecutablePath, NamesThisTestProgram) {
  auto path = ExecutablePath();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->front(), '/');
  EXPECT_EQ(base::Base(*path), "test_platform");
}

}  // namespace
}  // namespace tessaro::platform
