#pragma once
// Types and the conversion rules used when decoding: number <-> string,
// bool <-> string ("true"/"false" only), sequences to lists, mappings to
// maps; null converts to every type.

#include <string>
#include <vector>

#include "base/error.h"
#include "hcl/value.h"

namespace tessaro::hcl {

/// A type that values are converted to or described by.
struct Type {
  enum class Kind { Any, Bool, Number, String, List, Map, Tuple, Object };
  Kind kind = Kind::Any;
  std::vector<Type> elems;        // List, Map: one; Tuple: each; Object: each
  std::vector<std::string> keys;  // Object: attribute names, sorted

  static Type Any() { return Type{}; }
  static Type Bool() { return Type{Kind::Bool, {}, {}}; }
  static Type Number() { return Type{Kind::Number, {}, {}}; }
  static Type String() { return Type{Kind::String, {}, {}}; }
  static Type List(Type elem) { return Type{Kind::List, {std::move(elem)}, {}}; }
  static Type Map(Type elem) { return Type{Kind::Map, {std::move(elem)}, {}}; }

  /// The type in the language's own notation: "list(string)",
  /// "object({a=number})".
  std::string Name() const;

  friend bool operator==(const Type&, const Type&) = default;
};

/// The type of v. Null is of type any; an empty list or map has element
/// type any.
Type TypeOf(const Value& v);

/// v converted to t, or an error saying what was required ("a number is
/// required", "element 1: a string is required").
base::Result<Value> Convert(const Value& v, const Type& t);

}  // namespace tessaro::hcl
