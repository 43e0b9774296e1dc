/*
 * Tests Protect and Unprotect. Both use a per-user 32-byte key file under the user data directory,
 * which Protect creates with mode 0600 in a 0700 folder. A blob is 4+1+8+12 header bytes, the
 * ciphertext and a 16-byte tag. Unprotect must refuse changed blobs, mismatched entropy, another
 * user's key, and a key file that others can reach, that has the wrong size or that is a link. It
 * must never create a key. UserDirs gives each test fresh directories.
 */
#include "platform/protect.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "platform/userdir.h"
#include "testutil/tempdir.h"

namespace tessaro::platform {
namespace {

using testutil::ModeOf;

class ProtectTest : public ::testing::Test {
 protected:
  testutil::UserDirs dirs_;
  std::string keyFile() { return dirs_.dir / "data/tessaro/protect/user.key"; }
};

TEST_F(ProtectTest, UserDataDirFollowsTheEnvironment) {
  // The XDG_DATA_HOME set by UserDirs is used. A relative value is ignored in favor of
  // HOME/.local/share, and with neither variable set there is no directory.
  EXPECT_EQ(UserDataDir().value(), dirs_.dir / "data");
  dirs_.env.Set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(UserDataDir().value(), dirs_.dir / "home/.local/share");
  dirs_.env.Unset("XDG_DATA_HOME");
  dirs_.env.Unset("HOME");
  EXPECT_FALSE(UserDataDir().has_value());
}

TEST_F(ProtectTest, RoundTripsAndMakesAPrivateKey) {
  for (std::string data : {std::string(), std::string("p\xF0\x9F\x94\x91ssw\0rd", 12), std::string(1000, 'x')}) {
    auto blob = Protect(data);
    ASSERT_TRUE(blob.has_value()) << blob.error().Message();
    // For the 12-byte value this is 4+1+8+12+12+16 = 53 bytes.
    EXPECT_EQ(blob->size(), 4 + 1 + 8 + 12 + data.size() + 16);
    EXPECT_EQ(Unprotect(*blob).value(), data);
  }
  // The first Protect above created the key file and its folder.
  EXPECT_EQ(ModeOf(keyFile()), 0600);
  EXPECT_EQ(ModeOf(dirs_.dir / "data/tessaro/protect"), 0700);
  EXPECT_EQ(base::ReadFile(keyFile())->size(), 32u);
  // Two seals of the same data differ, so the output is not determined by the data alone.
  EXPECT_NE(Protect("same").value(), Protect("same").value());
}

TEST_F(ProtectTest, EntropyMustMatch) {
  auto blob = Protect("secret", "entropy");
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(Unprotect(*blob, "entropy").value(), "secret");
  // A blob sealed with entropy does not open without it or with different entropy.
  EXPECT_FALSE(Unprotect(*blob).has_value());
  EXPECT_FALSE(Unprotect(*blob, "other").has_value());
}

TEST_F(ProtectTest, RefusesChangedAndForeignBlobs) {
  auto blob = Protect("secret");
  ASSERT_TRUE(blob.has_value());
  // Byte 4 follows the 4-byte start, byte 20 falls in the 12-byte range at 13–24, and the last
  // byte is in the tag; each flip must be refused.
  for (size_t at : {size_t{4}, size_t{20}, blob->size() - 1}) {
    std::string changed = *blob;
    changed[at] ^= 1;
    EXPECT_FALSE(Unprotect(changed).has_value()) << at;
  }
  // Text that lacks the blob's start is reported as foreign rather than as failed authentication.
  EXPECT_EQ(Unprotect("not a blob").error().Message(), "not data protected by this program");

  // Another user's key: the same blob read with a key of its own.
  testutil::UserDirs other;
  // The second UserDirs points at new directories, and this Protect makes a new key there.
  ASSERT_TRUE(Protect("x").has_value());
  // The first blob is now read against the new key, and the error must name another key rather
  // than damage.
  auto r = Unprotect(*blob);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "data was protected with another key (another user or computer)");
}

TEST_F(ProtectTest, RefusesAKeyOthersCanReachOrOfTheWrongSize) {
  auto blob = Protect("secret");
  ASSERT_TRUE(blob.has_value());
  // A key readable by group and others is refused both for reading and for new protection.
  ASSERT_EQ(::chmod(keyFile().c_str(), 0644), 0);
  auto r = Unprotect(*blob);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("mode 0644"), std::string::npos) << r.error().Message();
  EXPECT_FALSE(Protect("x").has_value());

  // A 31-byte key must be reported with its size against the 32 wanted.
  ASSERT_FALSE(base::WriteFileAtomic(keyFile(), std::string(31, 'k'), 0600));
  r = Unprotect(*blob);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("31 bytes, want 32"), std::string::npos) << r.error().Message();
}

TEST_F(ProtectTest, RefusesAKeyThatIsALink) {
  ASSERT_FALSE(base::MakeDirs(dirs_.dir / "data/tessaro/protect"));
  ASSERT_FALSE(base::WriteFileAtomic(dirs_.dir / "elsewhere", std::string(32, 'k'), 0600));
  // The key path is a symlink to a 32-byte file with mode 0600; Protect must refuse it anyway.
  ASSERT_EQ(::symlink((dirs_.dir / "elsewhere").c_str(), keyFile().c_str()), 0);
  EXPECT_FALSE(Protect("x").has_value());
}

TEST_F(ProtectTest, UnprotectWithoutAKeyFailsAndMakesNone) {
  // The blob's start bytes followed by filler, with no key file on disk yet.
  std::string blob("TSDP\x01", 5);
  blob.append(40, 'x');
  auto r = Unprotect(blob);
  ASSERT_FALSE(r.has_value());
  // ModeOf gives -1 for a missing path, so the failed Unprotect left no key behind.
  EXPECT_EQ(ModeOf(keyFile()), -1);
}

}  // namespace
}  // namespace tessaro::platform
