#pragma once
// The reads of a resource block's attributes that give a fault as a value:
// what the attribute reader is built on, and the only way to evaluate an
// attribute outside a reading (a URN, the checks of name lengths). Each
// fails with the attribute it is about, where it is written when the fault
// is about its value, and a cause that gives no place: the code that prints
// the fault says the place once.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "vorn/kit/fault.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"

namespace tessaro::vorn {

/// A value read, or the fault that stopped the read.
template <class T>
using Read = std::expected<T, Fault>;

/// The text of the attribute (trimmed when trim is set); absent is
/// "missing attribute: %s".
Read<std::string> ReadText(const ResourceBlock& rb, const ParseContext& ctx, std::string_view name, bool trim);
/// A trimmed text that must not be empty.
Read<std::string> ReadNonEmpty(const ResourceBlock& rb, const ParseContext& ctx, std::string_view name);
/// The object's name: the first present of names read as a text that must
/// not be empty (its fault wrapped "rb.requirestring"), else the id when
/// not empty.
Read<std::string> ReadName(const ResourceBlock& rb, const ParseContext& ctx, const std::vector<std::string_view>& names);
/// The first non-empty text of names that are present (a fault wrapped
/// "rb.maybestring"); no fallback to the id.
Read<std::string> ReadFirstOf(const ResourceBlock& rb, const ParseContext& ctx,
                              const std::vector<std::string_view>& names);
/// A literal truth value; absent is "missing attribute: %s".
Read<bool> ReadBool(const ResourceBlock& rb, std::string_view name);
/// A whole number; absent is 0.
Read<std::int64_t> ReadNumber(const ResourceBlock& rb, const ParseContext& ctx, std::string_view name);
/// The texts of a list attribute, not trimmed.
Read<std::vector<std::string>> ReadList(const ResourceBlock& rb, const ParseContext& ctx, std::string_view name);
/// The texts of a map or object attribute by key (an empty list counts as
/// an empty map), not trimmed, visited in key order: an element that is not
/// a text stops the read with the entries gathered so far beside "not a
/// string: %s: %s: %s"; another kind of value is "'%s' isn't a map".
std::pair<std::map<std::string, std::string>, std::optional<Fault>> ReadMap(const ResourceBlock& rb,
                                                                          const ParseContext& ctx,
                                                                          std::string_view name);
/// Every attribute that evaluates without error to a text, not trimmed;
/// the others are left out.
std::map<std::string, std::string> ReadTexts(const ResourceBlock& rb, const ParseContext& ctx);
/// The texts of those of names that are present and evaluate to a text, not
/// trimmed; a present one that does not evaluate stops the read with its
/// fault (one that evaluates to another kind is left out).
Read<std::map<std::string, std::string>> ReadTextsOf(const ResourceBlock& rb, const ParseContext& ctx,
                                                     const std::vector<std::string_view>& names);
/// The literal attribute name, which must not be empty, when present; else
/// the id when not empty.
Read<std::string> ReadOwnName(const ResourceBlock& rb);

/// The read as a result whose error says the fault as a handler of the
/// block names it (Fault::Said): how a URN's failure reports it.
template <class T>
base::Result<T> SaidBy(const ResourceBlock& rb, Read<T> r) {
  if (!r) return base::Fail(r.error().Said(rb.ResourceType + "::" + rb.ResourceID));
  return std::move(*r);
}

}  // namespace tessaro::vorn
