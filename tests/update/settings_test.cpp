#include "update/settings.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "testutil/tempdir.h"

namespace tessaro::update {
namespace {

TEST(Settings, ATestCopyTakesThemFromTheEnvironment) {
  testutil::TempDir dir;
  testutil::Env env;
  ASSERT_FALSE(base::WriteFileAtomic(dir / "key.pem", "-----BEGIN PUBLIC KEY-----\n", 0600));
  env.Set("TESSARO_TEST_UPDATE_URL", "https://127.0.0.1:1/base/");
  env.Set("TESSARO_TEST_UPDATE_KEY_FILE", dir / "key.pem");
  env.Set("TESSARO_TEST_UPDATE_CA_FILE", dir / "ca.pem");
  Settings s = BuildSettings();
  EXPECT_EQ(s.base_url, "https://127.0.0.1:1/base/");
  EXPECT_EQ(s.public_key_pem, "-----BEGIN PUBLIC KEY-----\n");
  EXPECT_EQ(s.ca_file, dir / "ca.pem");
  EXPECT_FALSE(CheckSettings(s));
}

TEST(Settings, WithoutAddressOrKeyUpdateIsRefused) {
  for (Settings s : {Settings{"", "key", ""}, Settings{"https://x.test/", "", ""}}) {
    EXPECT_EQ(CheckSettings(s).Message(), "update is not available: this build has no download address or public key");
  }
}

}  // namespace
}  // namespace tessaro::update
