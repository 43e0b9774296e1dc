#pragma once
// A fault of a resource's configuration as a value: the attribute it is
// about, where that attribute is written, and its cause. Nothing reads a
// place back out of a message: the place is formatted once, where the
// fault is printed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "hcl/ast.h"
#include "hcl/pos.h"

namespace tessaro::vorn {

/// One fault of a resource: its cause, the attribute it is about ("" for
/// the resource as a whole) and, when the message is to give it, where that
/// attribute is written.
struct Fault {
  std::string attribute;
  std::optional<hcl::Range> range;
  base::Error cause;

  Fault() = default;
  /// A fault of the resource as a whole, or one whose cause says its place
  /// itself.
  Fault(base::Error err) : cause(std::move(err)) {}  // NOLINT: a cause alone is a fault placed nowhere
  /// A fault about attribute a, placed where a is written.
  static Fault At(const hcl::Attribute& a, base::Error cause);

  /// The same fault with its cause wrapped with label.
  Fault Wrapped(std::string_view label) const;
  /// What follows the resource's own place: "<range>: <cause>", or the
  /// cause alone for a fault placed nowhere.
  base::Error InPlace() const;
  /// The fault as a handler of the resource named named ("type::id")
  /// reports it: "<named> @ <range>: <cause>", or the cause alone for a
  /// fault placed nowhere.
  base::Error Said(std::string_view named) const;
  /// "<named> @ <range>": how Said names the place; "" for a fault placed
  /// nowhere.
  std::string Place(std::string_view named) const;
  /// Where the fault stands in its file, for ordering: 0 for a fault
  /// placed nowhere, else one past the range's first byte.
  std::uint32_t Order() const;
};

}  // namespace tessaro::vorn
