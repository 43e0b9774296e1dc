#pragma once
// Reading a settings file in the format its extension names, and finding it
// in the folders searched.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pkg/settings/settings.h"

namespace tessaro::settings {

/// The base name of the settings file.
inline constexpr std::string_view kBaseName = "tessaro.settings";

/// The extensions tried in each folder, in order.
std::span<const std::string_view> Extensions();

/// The settings in text, read in the format of extension ext (json, toml,
/// yaml, yml, properties, props, prop, hcl, tfvars, dotenv, env, ini).
/// Failures carry the reader's message.
base::Result<Values> Parse(std::string_view ext, std::string_view text);

/// The settings of the file at path, in the format of its extension.
/// Failures are wrapped with the path.
base::Result<Values> ReadFile(const std::string& path);

/// The folders searched, in order: "tessaro" under $LOCALAPPDATA when that
/// is set, else under $XDG_CONFIG_HOME or ~/.config; the home folder
/// ($HOME, else the password database) when known; ".".
std::vector<std::string> SearchDirs();

/// The first existing "<dir>/<kBaseName>.<ext>" over dirs in order, each
/// with the extensions in order; empty when none exists.
std::string Find(const std::vector<std::string>& dirs);

}  // namespace tessaro::settings
