#pragma once
// What change scripts run on: the server handle's statement execution,
// behind an interface so that scripts can be run and tested without a
// server.

#include <functional>
#include <string_view>

#include "base/error.h"

namespace tessaro::ormo::tsql {

/// Runs one statement without parameters in the pool it was taken from.
using PoolExec = std::function<base::Error(std::string_view statement)>;

/// A server that runs statements: the server handle implements it.
class Executor {
 public:
  virtual ~Executor() = default;

  /// The pool of database ("master" for an empty name), as a runner of
  /// statements; fails with the pool's error when it cannot be had.
  virtual base::Result<PoolExec> OpenDB(std::string_view database) = 0;

  /// Runs one statement without parameters in the pool of database
  /// ("master" for an empty name); failures carry the handle's own labels.
  virtual base::Error Execute(std::string_view database, std::string_view statement) = 0;
};

}  // namespace tessaro::ormo::tsql
