/*
 * Applies the language's operators to runtime values. Each operand goes through operand(), which
 * rejects null and uses Convert to get a Number or a Bool. Failures come back inside OpResult,
 * tagged with the operand at fault, instead of being thrown. Integer arithmetic stays in 64-bit
 * integers through overflow-checked builtins and otherwise falls back to double. number() then
 * turns any NaN result into an error. Equality compares the values as given, without conversion.
 */
#include "hcl/operators.h"

#include <cmath>
#include <limits>

#include "hcl/convert.h"

namespace tessaro::hcl {
namespace {

// A failed result carries a null value, the message and which operand it concerns.
OpResult fail(Operand which, std::string msg) { return OpResult{Value(), base::New(std::move(msg)), which}; }

// A default-constructed base::Error means no error.
OpResult ok(Value v) { return OpResult{std::move(v), base::Error(), Operand::None}; }

// The language has the two infinities but no NaN: an operation that would
// give one (inf - inf, 0 * inf, inf % 1) fails.
OpResult number(Number n) {
  // Only a float can be NaN. For example inf - inf or 0 * inf ends here as an error, not as a
  // value.
  if (!n.IsInt() && std::isnan(n.AsDouble())) return fail(Operand::None, "the result is not a number");
  return ok(Value::Num(n));
}

Number add(const Number& a, const Number& b) {
  std::int64_t r;
  // Stays an integer when both are integers and the sum fits. INT64_MAX + 1 instead becomes the
  // double 9223372036854775808.0.
  if (a.IsInt() && b.IsInt() && !__builtin_add_overflow(a.AsInt(), b.AsInt(), &r)) return Number::Int(r);
  return Number::Float(a.AsDouble() + b.AsDouble());
}

Number sub(const Number& a, const Number& b) {
  std::int64_t r;
  if (a.IsInt() && b.IsInt() && !__builtin_sub_overflow(a.AsInt(), b.AsInt(), &r)) return Number::Int(r);
  return Number::Float(a.AsDouble() - b.AsDouble());
}

Number mul(const Number& a, const Number& b) {
  std::int64_t r;
  if (a.IsInt() && b.IsInt() && !__builtin_mul_overflow(a.AsInt(), b.AsInt(), &r)) return Number::Int(r);
  return Number::Float(a.AsDouble() * b.AsDouble());
}

bool isZero(const Number& n) { return n.IsInt() ? n.AsInt() == 0 : n.AsDouble() == 0; }

Number div(const Number& a, const Number& b) {
  // Gives an integer only for an exact division, so 6 / 3 is Int 2 and 7 / 2 is Float 3.5. A
  // divisor of -1 always goes to double, since INT64_MIN / -1 does not fit; so 6 / -1 is Float -6.
  // A zero divisor is rejected by the caller first.
  if (a.IsInt() && b.IsInt() && b.AsInt() != -1 && a.AsInt() % b.AsInt() == 0) {
    return Number::Int(a.AsInt() / b.AsInt());
  }
  return Number::Float(a.AsDouble() / b.AsDouble());
}

Number mod(const Number& a, const Number& b) {
  if (a.IsInt() && b.IsInt()) {
    // Any integer mod -1 is 0. Returning it directly avoids computing INT64_MIN % -1, which
    // overflows.
    if (b.AsInt() == -1) return Number::Int(0);
    // C++ % truncates toward zero, so the sign follows the dividend: -7 % 3 is -1. std::fmod below
    // does the same for floats.
    return Number::Int(a.AsInt() % b.AsInt());
  }
  return Number::Float(std::fmod(a.AsDouble(), b.AsDouble()));
}

int compare(const Number& a, const Number& b) {
  // Compares exactly when both are integers. Otherwise both are compared as doubles.
  if (a.IsInt() && b.IsInt()) return a.AsInt() < b.AsInt() ? -1 : a.AsInt() > b.AsInt() ? 1 : 0;
  double x = a.AsDouble(), y = b.AsDouble();
  return x < y ? -1 : x > y ? 1 : 0;
}

// Converts an operand; the message says what the operator needs.
bool operand(const Value& v, const Type& t, Operand which, Value& out, OpResult& err) {
  // Null is rejected before conversion so the message names the real problem. Otherwise the
  // conversion's own message is returned, tagged with which operand it concerns.
  if (v.IsNull()) {
    err = fail(which, "a non-null value is required");
    return false;
  }
  auto c = Convert(v, t);
  if (!c) {
    err = fail(which, c.error().Message());
    return false;
  }
  out = std::move(*c);
  return true;
}

}  // namespace

OpResult ApplyBinary(Op op, const Value& lhs, const Value& rhs) {
  switch (op) {
    // Equality takes the values as they are: no conversion, and null operands are allowed.
    case Op::Equal: return ok(Value::Bool(lhs.Equals(rhs)));
    case Op::NotEqual: return ok(Value::Bool(!lhs.Equals(rhs)));
    case Op::And:
    case Op::Or: {
      Value a, b;
      OpResult err;
      // Both operands are already values, so there is no short-circuit here. The right operand
      // must convert to bool even when the left one decides the result.
      if (!operand(lhs, Type::Bool(), Operand::Left, a, err)) return err;
      if (!operand(rhs, Type::Bool(), Operand::Right, b, err)) return err;
      bool r = op == Op::And ? (a.AsBool() && b.AsBool()) : (a.AsBool() || b.AsBool());
      return ok(Value::Bool(r));
    }
    default: break;
  }
  Value a, b;
  OpResult err;
  if (!operand(lhs, Type::Number(), Operand::Left, a, err)) return err;
  if (!operand(rhs, Type::Number(), Operand::Right, b, err)) return err;
  const Number& x = a.AsNumber();
  const Number& y = b.AsNumber();
  switch (op) {
    case Op::Add: return number(add(x, y));
    case Op::Sub: return number(sub(x, y));
    case Op::Mul: return number(mul(x, y));
    case Op::Div:
      // isZero covers 0, 0.0 and -0.0, so both division and modulo by any zero fail, with the
      // error tagged on the right operand.
      if (isZero(y)) return fail(Operand::Right, "can't divide by zero");
      return number(div(x, y));
    case Op::Mod:
      if (isZero(y)) return fail(Operand::Right, "can't divide by zero");
      return number(mod(x, y));
    case Op::Less: return ok(Value::Bool(compare(x, y) < 0));
    case Op::LessEq: return ok(Value::Bool(compare(x, y) <= 0));
    case Op::Greater: return ok(Value::Bool(compare(x, y) > 0));
    case Op::GreaterEq: return ok(Value::Bool(compare(x, y) >= 0));
    default: break;
  }
  // Reached by an operator that has no binary meaning, such as Negate or Not passed to
  // ApplyBinary.
  return fail(Operand::None, "unsupported operator");
}

OpResult ApplyUnary(Op op, const Value& v) {
  Value a;
  OpResult err;
  if (op == Op::Not) {
    // A unary operand is tagged Right, as it sits to the right of the operator.
    if (!operand(v, Type::Bool(), Operand::Right, a, err)) return err;
    return ok(Value::Bool(!a.AsBool()));
  }
  if (!operand(v, Type::Number(), Operand::Right, a, err)) return err;
  const Number& n = a.AsNumber();
  // Any op other than Not is treated as negation. Negating INT64_MIN would overflow, so it becomes
  // the double 9223372036854775808.0.
  if (n.IsInt() && n.AsInt() != std::numeric_limits<std::int64_t>::min()) return ok(Value::Int(-n.AsInt()));
  return ok(Value::Float(-n.AsDouble()));
}

}  // namespace tessaro::hcl
