#pragma once
// One entry of the domain map and its line form: a JSON object with the
// keys target, computer, instance (left out when empty), domain and azure.

#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::dmap {

/// What a connection revealed of one target.
struct Server {
  std::string Target{};    // "target": the target's name, lower-cased
  std::string Computer{};  // "computer": the computer name, upper-cased
  std::string Instance{};  // "instance": upper-cased; empty for a default instance
  std::string Domain{};    // "domain": the server's default domain, upper-cased
  bool AzureDB = false;    // "azure": an Azure SQL Database

  bool operator==(const Server&) const = default;
};

/// The entry as one JSON object without a line end, keys in the order
/// above.
std::string EncodeServer(const Server& s);

/// Reads one JSON object into an entry. Keys match without regard to case
/// (a later key wins over an earlier one of the same field), missing keys
/// and nulls leave the field empty, other keys are ignored. Anything but an
/// object, or a field of the wrong type, fails.
base::Result<Server> DecodeServer(std::string_view line);

}  // namespace tessaro::dmap
