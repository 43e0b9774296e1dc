/*
 * Checks that Encrypt seals text as base64 that Decrypt restores, and that each failed decryption
 * carries a message that starts with the step that failed: input that isn't base64, a wrong
 * entropy, or a second UserDirs made after sealing.
 */
#include "dpapi/dpapi.h"

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "testutil/tempdir.h"

namespace tessaro::dpapi {
namespace {

class DpapiTest : public ::testing::Test {
 protected:
  testutil::UserDirs dirs_;
};

TEST_F(DpapiTest, RoundTripsAsBase64) {
  // Covers an empty string, ASCII, and a four-byte UTF-8 character outside the BMP.
  for (const char* text : {"", "P@ssw0rd", "\xF0\x9F\x94\x91 non-BMP"}) {
    auto sealed = Encrypt(text);
    ASSERT_TRUE(sealed.has_value()) << sealed.error().Message();
    EXPECT_TRUE(base::Base64Decode(*sealed).has_value());
    EXPECT_EQ(Decrypt(*sealed).value(), text);
  }
}

TEST_F(DpapiTest, LabelsItsFailures) {
  auto bad = Decrypt("not base64!");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "decodestring: illegal base64 data at input byte 3");

  auto sealed = Encrypt("secret").value();
  auto other = DecryptEntropy(sealed, "entropy");
  ASSERT_FALSE(other.has_value());
  // rfind with position 0 returning 0 checks only that the message starts with this prefix.
  EXPECT_EQ(other.error().Message().rfind("decryptbytes: procdecryptdata: ", 0), 0u) << other.error().Message();

  // Making a second UserDirs after sealing is what makes the same sealed value fail to decrypt
  // here.
  testutil::UserDirs anotherUser;
  auto foreign = Decrypt(sealed);
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error().Message().rfind("decryptbytes: procdecryptdata: ", 0), 0u);
}

}  // namespace
}  // namespace tessaro::dpapi
