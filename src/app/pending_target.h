#pragma once
// Stand-in for the configuration model's target record until the targets
// file reader is merged: the fields the driver uses, with the same names.
// Delete this file when vorn's target header is on main.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conhelm/connection.h"

namespace tessaro::vorn {

struct Target {
  std::string Name;
  std::string FQDN;
  std::string Database;
  std::vector<std::string> Tags;
  bool ForceTags = false;
  bool Skip = false;
  bool AG = false;
  std::vector<std::string> Files;
  std::optional<std::int64_t> ConnectTimeout;
  std::optional<std::int64_t> DialTimeout;
  std::string User, Password;
  std::string Domain;

  conhelm::Connection Connection() const {
    conhelm::Connection c;
    c.FQDN = FQDN;
    c.Database = Database;
    c.User = User;
    c.Password = Password;
    if (ConnectTimeout) c.ConnectTimeout = *ConnectTimeout;
    if (DialTimeout) c.DialTimeout = *DialTimeout;
    return c;
  }
};

}  // namespace tessaro::vorn
