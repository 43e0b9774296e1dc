#pragma once
// Reading linked servers and their login mappings.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ormo/lake/scan.h"
#include "ormo/server.h"

namespace tessaro::ormo {

/// A linked server as sys.servers describes it.
struct LinkedServer : Common {
  std::int64_t ID = 0;
  std::string Name;
  std::string Product;
  std::string Provider;
  std::string DataSource;
  std::string Catalog;
  bool Linked = false;
  bool DataAccess = false;
  std::int64_t QueryTimeout = 0;
  std::int64_t ConnectTimeout = 0;
  bool RPC = false;
  bool RPCOut = false;
  bool MSDTC = false;
  bool CollationCompatible = false;
  bool UseRemoteCollation = false;
  std::string CollationName;
  bool LazySchemaValidation = false;

  void Columns(lake::Fields& f);
};

/// The mapping of one local login (or, with LocalPrincipalID 0 and an
/// empty Login, of every other login) to a login of a linked server.
struct LinkedLogin : Common {
  std::int64_t ServerID = 0;
  std::int64_t LocalPrincipalID = 0;
  std::string Login;
  bool UseSelf = false;
  std::string RemoteName;

  void Columns(lake::Fields& f);
};

/// Reads the linked server of that name; the instance itself is never a
/// linked server. Not found gives Exists false with Name set and DataAccess
/// true, the defaults of a new linked server. A failed query is wrapped
/// "ls.get"; the record holds the handle in every case.
base::WithError<LinkedServer> GetLinkedServer(const Server& srv, std::string_view name);

/// Reads the mapping of login on the linked server, or its default mapping
/// when login is empty. Not found is Exists false with the fields empty. A
/// failed query gives its error as it is, with an empty record. The record
/// does not hold the handle.
base::WithError<LinkedLogin> GetLinkedLogin(const Server& srv, std::string_view server, std::string_view login);

}  // namespace tessaro::ormo
