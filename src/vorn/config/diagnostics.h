#pragma once
// The error list that parses of configuration files return.

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"

namespace tessaro::vorn {

/// An ordered list of errors, read as one error by its first.
class Diagnostics {
 public:
  Diagnostics() = default;
  /// A list of the one error err (none when err is empty).
  explicit Diagnostics(base::Error err) { Add(std::move(err)); }

  /// Appends err; an empty error is not added.
  void Add(base::Error err);
  void Append(const Diagnostics& other);

  /// "" for an empty list, the single error's text for one, else the first
  /// error's text and ", and %d other diagnostic(s)".
  std::string Error() const;
  /// True when the list is not empty.
  bool HasError() const { return !errors_.empty(); }
  /// The list as one error whose text is Error(); none when empty. A single
  /// error is returned itself, so that Is still finds its causes.
  base::Error AsError() const;

  bool empty() const { return errors_.empty(); }
  size_t size() const { return errors_.size(); }
  const base::Error& operator[](size_t i) const { return errors_[i]; }
  auto begin() const { return errors_.begin(); }
  auto end() const { return errors_.end(); }

 private:
  std::vector<base::Error> errors_;
};

}  // namespace tessaro::vorn
