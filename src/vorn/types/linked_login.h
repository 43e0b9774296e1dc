#pragma once
// The "linked_login" resource type: the login mapping of a linked server.

#include <string>

#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

struct TypeDescription;

/// The attribute rows of "linked_login".
const AttributeList& linkedLoginAttributeRows();

/// A linked login: the mapping of a linked server for one local login
/// (none for the default mapping). use_self excludes a remote login and its
/// credential, the vault credential holding the remote password.
struct LinkedLoginReading : ResourceReading {
  std::string server;
  std::string login;
  bool useSelf = false;
  std::string remoteLogin;
  std::string credential;
};
LinkedLoginReading readLinkedLogin(const ResourceBlock& rb, const ParseContext& ctx);

/// The login mapping of a linked server, for one local login or for all
/// ("linked_login").
ProcessResult processLinkedLogin(const LinkedLoginReading& want, const HandlerTarget& t);

/// The description of "linked_login".
TypeDescription linkedLoginType();

}  // namespace tessaro::vorn
