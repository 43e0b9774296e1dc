/*
 * Defaulted copies, moves and destructor of Value, compiled once here.
 */
#include "pkg/result/value.h"

namespace tessaro::result {

Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

}  // namespace tessaro::result
