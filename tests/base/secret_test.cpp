#include "base/secret.h"

#include <gtest/gtest.h>

namespace tessaro::base {
namespace {

TEST(Secret, WipeEmptiesTheText) {
  std::string s = "a secret that is longer than the small buffer";
  Wipe(s);
  EXPECT_TRUE(s.empty());
  {
    std::string t = "pw";
    WipeOnExit w(t);
  }
}

TEST(Secret, ConstantTimeEqualComparesWholeTexts) {
  EXPECT_TRUE(ConstantTimeEqual("", ""));
  EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "ab"));
  EXPECT_FALSE(ConstantTimeEqual("Abc", "abc"));
}

}  // namespace
}  // namespace tessaro::base
