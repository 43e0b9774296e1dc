/*
 * Tests the platform credential store. All entries share one JSON file under the user data
 * directory, with mode 0600. Values are sealed, so no plain text appears in the file, and a value
 * copied under another name does not open. A damaged file makes reads fail and writes refuse.
 * UserDirs gives each test its own directories, which storeFile follows.
 */
#include "platform/credstore.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/file.h"
#include "testutil/tempdir.h"

namespace tessaro::platform {
namespace {

class CredStoreTest : public ::testing::Test {
 protected:
  testutil::UserDirs dirs_;
  // The store's path derived from the test's data directory; tests read and overwrite this file
  // directly.
  std::string storeFile() { return dirs_.dir / "data/tessaro/protect/credentials.json"; }
};

TEST_F(CredStoreTest, WritesOverwritesAndReads) {
  ASSERT_FALSE(WriteCredential("tessaro.exe/vault/repository", "first"));
  // An unrelated entry, which must survive the later overwrite of another name.
  ASSERT_FALSE(WriteCredential("other", "kept"));
  ASSERT_FALSE(WriteCredential("tessaro.exe/vault/repository", "second \xF0\x9F\x94\x91"));
  EXPECT_EQ(ReadCredential("tessaro.exe/vault/repository").value(), "second \xF0\x9F\x94\x91");
  EXPECT_EQ(ReadCredential("other").value(), "kept");
  struct stat st{};
  ASSERT_EQ(::stat(storeFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = base::ReadFile(storeFile()).value();
  // Neither stored value may appear in the file as plain text.
  EXPECT_EQ(text.find("second"), std::string::npos);
  EXPECT_EQ(text.find("kept"), std::string::npos);
}

TEST_F(CredStoreTest, MissingEntryIsNotFound) {
  auto r = ReadCredential("absent");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(base::Is(r.error(), ErrCredentialNotFound));
  EXPECT_EQ(r.error().Message(), "Element not found.");
  ASSERT_FALSE(WriteCredential("present", "x"));
  // Writing another entry must not make the absent one appear.
  EXPECT_TRUE(base::Is(ReadCredential("absent").error(), ErrCredentialNotFound));
}

TEST_F(CredStoreTest, AnEntryMovedToAnotherNameDoesNotOpen) {
  ASSERT_FALSE(WriteCredential("a", "secret-a"));
  ASSERT_FALSE(WriteCredential("b", "secret-b"));
  std::string text = base::ReadFile(storeFile()).value();
  // Swap the two sealed values under their names.
  auto valueOf = [&](const std::string& key) {
    // Steps past the opening quote, the key, and the four characters quote, colon, space, quote:
    // key.size() + 5 from the match, so "a" starts its value 6 characters on.
    size_t at = text.find("\"" + key + "\": \"") + key.size() + 5;
    return text.substr(at, text.find('"', at) - at);
  };
  std::string a = valueOf("a"), b = valueOf("b");
  std::string swapped = text;
  // Only a's sealed value is replaced with b's, so "a" opens only if the seal does not depend on
  // the entry's name.
  swapped.replace(swapped.find(a), a.size(), b);
  ASSERT_FALSE(base::WriteFileAtomic(storeFile(), swapped, 0600));
  EXPECT_FALSE(ReadCredential("a").has_value());
}

TEST_F(CredStoreTest, DamagedStoreFailsClearly) {
  ASSERT_FALSE(WriteCredential("a", "x"));
  // The file is overwritten with text that is not JSON.
  ASSERT_FALSE(base::WriteFileAtomic(storeFile(), "{not json", 0600));
  auto r = ReadCredential("a");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("damaged"), std::string::npos);
  // EXPECT_TRUE means an error came back: the write refuses the damaged file and leaves its text
  // unchanged.
  EXPECT_TRUE(WriteCredential("a", "y"));
  EXPECT_EQ(base::ReadFile(storeFile()).value(), "{not json");
}

}  // namespace
}  // namespace tessaro::platform
