#pragma once
// The arithmetic, comparison and logic operators applied to values.

#include "base/error.h"
#include "hcl/ast.h"
#include "hcl/value.h"

namespace tessaro::hcl {

/// Which operand of a binary operator an error is about.
enum class Operand { None, Left, Right };

/// The outcome of applying an operator: the value, or an error with the
/// operand it concerns.
struct OpResult {
  Value value;
  base::Error err;
  Operand operand = Operand::None;
};

/// Applies a binary operator. Arithmetic and ordering convert their
/// operands to numbers, logic to bools; equality compares without
/// conversion. Integers stay exact unless the result overflows 64 bits or
/// is not whole.
OpResult ApplyBinary(Op op, const Value& lhs, const Value& rhs);

/// Applies "-" or "!".
OpResult ApplyUnary(Op op, const Value& v);

}  // namespace tessaro::hcl
