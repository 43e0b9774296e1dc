#pragma once
// The "server_role" resource type: a server role has a key, so that a
// configuration naming one parses, but no description: dispatch and the
// check before sending refuse it as a type nothing handles.

#include <string>
#include <string_view>

#include "base/error.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"

namespace tessaro::vorn {

inline constexpr std::string_view ServerRoleType = "server_role";

/// "/server_role/<name>", the name attribute as written.
base::Result<std::string> ServerRoleKey(const ResourceBlock& rb, const ParseContext& ctx);

}  // namespace tessaro::vorn
