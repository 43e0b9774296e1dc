#pragma once
// The "linked_server" resource type: a linked server of the instance and
// its options.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "ormo/linkedservers.h"
#include "ormo/server.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

struct TypeDescription;

/// The attribute rows of "linked_server".
const AttributeList& linkedServerAttributeRows();

/// A linked server: its name, the creation texts as written (empty when
/// not given; the catalog falls back to the database), and each option
/// given. A collation name and collation compatibility exclude each other.
struct LinkedServerReading : ResourceReading {
  std::string name;
  std::string provider, dataSource, catalog, product;
  /// The boolean options given, by attribute.
  std::map<std::string, bool, std::less<>> flags;
  std::optional<std::int64_t> connectTimeout, queryTimeout;
  std::optional<std::string> collationName;
};
LinkedServerReading readLinkedServer(const ResourceBlock& rb, const ParseContext& ctx);

/// A linked server of the instance ("linked_server").
ProcessResult processLinkedServer(const LinkedServerReading& want, const HandlerTarget& t);

/// The option changes a linked server needs: one message and one
/// sp_serveroption statement (run in master) per option, in the same order.
struct LinkedServerOptions {
  std::vector<std::string> messages;
  std::vector<std::string> statements;
  base::Error error;
};
/// The options the resource names that differ from the record's (every
/// boolean one given, and a collation name, when the linked server does not
/// exist yet).
LinkedServerOptions getLinkedServerOptions(const ormo::Server& srv, const LinkedServerReading& want,
                                           const ormo::LinkedServer& ls);

/// The description of "linked_server".
TypeDescription linkedServerType();

}  // namespace tessaro::vorn
