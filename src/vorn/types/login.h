#pragma once
// The "login" resource type: a server login (SQL login, Windows login or
// group).

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

struct TypeDescription;

/// The attribute rows of "login".
const AttributeList& loginAttributeRows();

/// A login: its name and each property given. A sid attribute is a binary
/// literal of 1 to 85 bytes. The credential is needed only to create a SQL
/// login: when it is missing or empty, noCredential says so.
struct LoginReading : ResourceReading {
  std::string name;
  std::optional<bool> disabled, checkPolicy, checkExpiration;
  std::optional<std::string> credential;
  base::Error noCredential;
  std::optional<std::string> sid;
  std::optional<std::string> defaultDatabase;
};
LoginReading readLogin(const ResourceBlock& rb, const ParseContext& ctx);

/// Refuses a SID for login that is not "0x" and 1 to 85 bytes in
/// hexadecimal, as one that goes into CREATE LOGIN unquoted must be; from
/// says where it came from ("the sid attribute", "the SID map").
base::Error CheckSID(std::string_view login, std::string_view from, std::string_view sid);

/// A server login: SQL login, Windows login or group ("login").
ProcessResult processLogin(const LoginReading& want, const HandlerTarget& t);

/// The description of "login".
TypeDescription loginType();

}  // namespace tessaro::vorn
