#pragma once
// The reads of a resource block's attributes that give a fault as a value:
// what the attribute reader is built on. Each fails with the attribute it
// is about and its cause; the block's accessors report the same faults as
// text.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/fault.h"
#include "vorn/parse_context.h"
#include "vorn/resource_block.h"

namespace tessaro::vorn {

/// A value read, or the fault that stopped the read.
template <class T>
using Read = std::expected<T, Fault>;

/// The text of the attribute (trimmed when trim is set); absent is
/// "missing attribute: %s".
Read<std::string> ReadText(const ResourceBlock& rb, const ParseContext& ctx, std::string_view name, bool trim);
/// A trimmed text that must not be empty.
Read<std::string> ReadNonEmpty(const ResourceBlock& rb, const ParseContext& ctx, std::string_view name);
/// The object's name by the rules of ResourceBlock::GetNameContext.
Read<std::string> ReadName(const ResourceBlock& rb, const ParseContext& ctx, const std::vector<std::string_view>& names);
/// The first non-empty text of names, by the rules of
/// ResourceBlock::RequireStringMultiContext.
Read<std::string> ReadFirstOf(const ResourceBlock& rb, const ParseContext& ctx,
                              const std::vector<std::string_view>& names);
/// A literal truth value; absent is "missing attribute: %s".
Read<bool> ReadBool(const ResourceBlock& rb, std::string_view name);
/// A whole number; absent is 0.
Read<std::int64_t> ReadNumber(const ResourceBlock& rb, const ParseContext& ctx, std::string_view name);
/// The texts of a list attribute, not trimmed.
Read<std::vector<std::string>> ReadList(const ResourceBlock& rb, const ParseContext& ctx, std::string_view name);
/// The texts of a map attribute by key, as ResourceBlock::FieldAsMapOfStrings
/// reads them (the entries read before a fault stay).
std::pair<std::map<std::string, std::string>, std::optional<Fault>> ReadMap(const ResourceBlock& rb,
                                                                          const ParseContext& ctx,
                                                                          std::string_view name);

}  // namespace tessaro::vorn
