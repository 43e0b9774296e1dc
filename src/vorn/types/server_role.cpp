/*
 * Builds a server role's resource key by handing KeyOf the prefix "/server_role/" and the read
 * name attribute.
 */
#include "vorn/types/server_role.h"

#include "vorn/kit/attribute_reads.h"
#include "vorn/types/resource_key.h"

namespace tessaro::vorn {

base::Result<std::string> ServerRoleKey(const ResourceBlock& rb, const ParseContext& ctx) {
  return KeyOf("/server_role/", SaidBy(rb, ReadText(rb, ctx, "name", true)));
}

}  // namespace tessaro::vorn
