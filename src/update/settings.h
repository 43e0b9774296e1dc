#pragma once
// Where this build looks for releases: the download base address and the
// public key of the release manifest are build settings (the CMake cache
// variables TESSARO_UPDATE_URL and TESSARO_UPDATE_PUBLIC_KEY_FILE). A build
// without them has no self-update.
//
// Two libraries carry these settings: tessaro_update_settings, which the
// program links, and tessaro_update_settings_testhooks, built with the
// option TESSARO_UPDATE_TEST_HOOKS for a test copy of the program only, in
// which the environment variables TESSARO_TEST_UPDATE_URL,
// TESSARO_TEST_UPDATE_KEY_FILE and TESSARO_TEST_UPDATE_CA_FILE replace the
// address and the key and add a trusted CA file. Nothing turns
// certificate verification off.

#include <string>

#include "base/error.h"

namespace tessaro::update {

struct Settings {
  std::string base_url;        // the download base address
  std::string public_key_pem;  // the manifest's public key
  std::string ca_file;         // extra trust; set in a test copy only
};

/// The settings of this build (see above).
Settings BuildSettings();

/// Fails with "update is not available: this build has no download address
/// or public key" when either is missing.
base::Error CheckSettings(const Settings& s);

}  // namespace tessaro::update
