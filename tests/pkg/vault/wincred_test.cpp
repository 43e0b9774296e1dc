/*
 * Checks that WriteWinCredential stores a value in the platform credential store under
 * "tessaro.exe/vault/" plus its key, encoded as UTF-16LE. A second write replaces the first.
 * Reading fails with a wrapped not-found error for a missing entry and with a decode error for a
 * blob of odd length.
 */
#include "pkg/vault/wincred.h"

#include <gtest/gtest.h>

#include "platform/credstore.h"
#include "testutil/tempdir.h"

namespace tessaro::vault {
namespace {

TEST(WinCredential, WritesUnderTheProgramsTargetName) {
  testutil::UserDirs dirs;
  ASSERT_FALSE(WriteWinCredential("repository", "first"));
  // Written to the same key, this value must replace "first".
  ASSERT_FALSE(WriteWinCredential("repository", "m\xF0\x9F\x94\x91ster"));
  EXPECT_EQ(ReadWinCredential("repository").value(), "m\xF0\x9F\x94\x91ster");
  // The entry holds UTF-16LE, the key emoji as a surrogate pair.
  EXPECT_EQ(platform::ReadCredential("tessaro.exe/vault/repository").value(),
            std::string("m\0=\xD8\x11\xDDs\0t\0e\0r\0", 14));
}

TEST(WinCredential, MissingEntryIsElementNotFound) {
  testutil::UserDirs dirs;
  auto r = ReadWinCredential("repository");
  ASSERT_FALSE(r.has_value());
  // The platform error gains a "credread: " prefix but still matches ErrCredentialNotFound through
  // base::Is.
  EXPECT_EQ(r.error().Message(), "credread: Element not found.");
  EXPECT_TRUE(base::Is(r.error(), platform::ErrCredentialNotFound));
}

TEST(WinCredential, OddBlobFailsToDecode) {
  testutil::UserDirs dirs;
  // Three bytes cannot split into 16-bit code units, so decoding fails instead of truncating.
  ASSERT_FALSE(platform::WriteCredential("tessaro.exe/vault/k", "abc"));
  EXPECT_EQ(ReadWinCredential("k").error().Message(), "utf16.decode: odd number of bytes");
}

}  // namespace
}  // namespace tessaro::vault
