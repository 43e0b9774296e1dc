#pragma once
// The check that refuses, while the configuration is read, a name longer
// than the server can hold. A server refuses such an identifier in the
// middle of an apply, and cuts a literal for a sysname parameter to its
// first 128 characters, so that a later run would act on another name.

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"

namespace tessaro::vorn {

/// The most UTF-16 code units a server object's name (sysname) holds.
inline constexpr size_t kMaxNameLength = 128;

/// The length of text as the server counts it: UTF-16 code units.
size_t NameLength(std::string_view text);

/// Fails when a name the resource gives to a server object (an attribute
/// its type's attribute list marks as a name, read with ctx's variables;
/// the object's own name falls back to the resource id; an attribute the
/// type does not read is never judged) is longer than
/// kMaxNameLength: "file: '<file>': <what> is longer than 128 characters
/// for <type>::<id>". A name that cannot be read is left to the handler,
/// which reports it.
base::Error CheckNameLengths(const ResourceBlock& rb, const ParseContext& ctx, std::string_view file);

}  // namespace tessaro::vorn
