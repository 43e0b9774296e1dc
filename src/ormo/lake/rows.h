#pragma once
// A connection borrowed from a pool, and the open row set of a query that
// holds one until it is closed.

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "ormo/lake/odbc.h"
#include "ormo/lake/value.h"

namespace tessaro::ormo::lake {

class Pool;

/// What becomes of a connection when its user gives it back.
enum class AfterUse {
  Keep,     // back to the pool when it is healthy and its session could be reset
  Discard,  // closed: the user may have changed its session state
};

/// One connection taken from a pool; giving it back (on destruction or
/// Release) returns it to the pool or closes it.
class Lease {
 public:
  Lease() = default;
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Conn> conn) : pool_(std::move(pool)), conn_(std::move(conn)) {}
  Lease(Lease&&) noexcept = default;
  Lease& operator=(Lease&& other) noexcept;
  ~Lease() { Release(); }

  Conn* operator->() const { return conn_.get(); }
  explicit operator bool() const { return conn_ != nullptr; }
  /// Closes the connection instead of keeping it when it is given back.
  void Discard() { after_ = AfterUse::Discard; }
  /// Tells the pool that what ran on the connection changed nothing but
  /// its current database: back in the one it was opened in, it needs no
  /// reset.
  void OnlyMoved() { only_moved_ = true; }
  /// Gives the connection back now.
  void Release();

 private:
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Conn> conn_;
  AfterUse after_ = AfterUse::Keep;
  bool only_moved_ = false;
};

/// The open result of a query: column names and rows read one at a time.
/// Close (or destruction) ends the statement and gives the connection back.
class Rows {
 public:
  Rows() = default;
  Rows(Lease lease) : lease_(std::move(lease)) {}
  Rows(Rows&&) noexcept = default;
  Rows& operator=(Rows&& other) noexcept;
  ~Rows() { Close(); }

  /// The column names of the result (empty when the statement returned none).
  const std::vector<std::string>& Columns() const;
  /// Moves to the next row; false at the end or on an error (see Err).
  bool Next();
  /// The values of the current row, one per column.
  const std::vector<Value>& Row() const { return row_; }
  /// The error that ended the reading early, or none.
  const base::Error& Err() const { return err_; }
  /// Ends the statement and gives the connection back; the error of a later
  /// statement of the batch is returned. Closing twice is harmless.
  base::Error Close();
  /// True until Close.
  bool IsOpen() const { return static_cast<bool>(lease_); }

 private:
  Lease lease_;
  std::vector<Value> row_;
  base::Error err_;
  bool done_ = false;
};

}  // namespace tessaro::ormo::lake
