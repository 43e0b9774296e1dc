/*
 * BuildSettings starts from the two compiled-in values with no CA file. Only a build with
 * TESSARO_UPDATE_TEST_HOOKS lets the environment replace them.
 */
#include "update/settings.h"

#include <cstdlib>

#include "base/file.h"

namespace tessaro::update {

// Written by CMake from the build settings.
extern const char* const kBuildBaseURL;
extern const char* const kBuildPublicKey;

Settings BuildSettings() {
  Settings s{kBuildBaseURL, kBuildPublicKey, ""};
#ifdef TESSARO_UPDATE_TEST_HOOKS
  if (const char* url = std::getenv("TESSARO_TEST_UPDATE_URL")) s.base_url = url;
  // An unreadable key file gives an empty key, which CheckSettings refuses.
  if (const char* key = std::getenv("TESSARO_TEST_UPDATE_KEY_FILE")) s.public_key_pem = base::ReadFile(key).value_or("");
  if (const char* ca = std::getenv("TESSARO_TEST_UPDATE_CA_FILE")) s.ca_file = ca;
#endif
  return s;
}

base::Error CheckSettings(const Settings& s) {
  if (s.base_url.empty() || s.public_key_pem.empty())
    return base::New("update is not available: this build has no download address or public key");
  return {};
}

}  // namespace tessaro::update
