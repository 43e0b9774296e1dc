#pragma once
// The words of the attribute rows: what each attribute a resource handler
// reads may hold (its kind, whether it may use the target's variables, its
// fixed set of values and the longest text the server keeps), and the list
// of one type's rows. Each resource type writes its rows in its own file
// (vorn/types/); the registry gives them out by type. The handlers check
// their resources against them, the checks run before a target gets its
// first statement read them, and the reference of the resource types
// (docs/resources.md) is tested against them.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "vorn/config/name_length.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"

namespace tessaro::vorn {

/// What a handler does with an attribute outside its list.
enum class OtherAttributes {
  Refused,          // "invalid field(s)" (ensure is always allowed)
  Ignored,          // accepted and never read
  ScriptVariables,  // passed to the script as scripting variables (sql_script)
};

/// The kind of value an attribute holds once evaluated.
enum class AttrKind { Text, Bool, Number, List, Map, Any };

/// How the handler evaluates an attribute: literally, with the target's
/// variables, or not at all (accepted and never read).
enum class Reading { Literal, Variables, Unread };

/// How a value is matched with its fixed set: exactly, or with the ASCII
/// letters in any case (no other character is folded: a look-alike such as
/// U+017F or a dotless i is outside the set).
enum class Letters { Exact, AnyCase };

/// When an attribute must be given.
enum class Need {
  Optional,
  Always,        // refused when missing, whatever the ensure
  UnlessAbsent,  // refused when missing unless ensure is absent
};

/// One attribute of a resource type: what it may hold. The texts that
/// refuse a value are templates: {value} is the value as written, {lower}
/// the same lower-cased, {name} the object's name, {attr} the attribute;
/// the rule the text states comes from the row itself: {set} the set ("a,
/// b or c"; {set,} "a, b, or c"), {least}, {most} ({most,} with thousands
/// separators) and {also} the range, {limit} the longest text.
/// Lengths count the text as it is sent, in UTF-16 code units, as the
/// server counts them.
struct AttributeSpec {
  std::string_view name;
  AttrKind kind = AttrKind::Text;
  Reading reading = Reading::Literal;
  std::vector<std::string_view> values = {};  // the fixed set; empty: any value of the kind
  Letters letters = Letters::Exact;
  std::string_view outsideSet = {};   // refuses a value outside the set; empty: the common text
  std::vector<std::int64_t> codes = {};  // what each value of the set is sent as, in the set's order
  size_t maxLength = 0;               // the longest text the server keeps; 0: no limit
  std::string_view tooLong = {};      // refuses a longer text; empty: the common text
  std::string_view blank = {};        // refuses an empty text unless ensure is absent; empty: allowed
  Need need = Need::Optional;
  std::string_view orElse = {};       // another attribute that gives the value when this one is missing or empty
  std::string_view missing = {};      // refuses a missing attribute; empty: the accessor's text
  bool ranged = false;                // a number between least and most (or exactly also)
  std::int64_t least = 0, most = 0;
  std::optional<std::int64_t> also = {};
  std::string_view outOfRange = {};   // refuses a number outside the range; empty: the common text
  bool objectName = false;            // names a server object (sysname): kMaxNameLength when the file is read

  /// The same attribute with a fixed set of values.
  AttributeSpec OneOf(std::initializer_list<std::string_view> set, Letters how = Letters::Exact,
                      std::string_view refusal = {}) const;
  /// The same attribute sending, for each value of its set, the number at
  /// the same place.
  AttributeSpec Sends(std::initializer_list<std::int64_t> numbers) const;
  /// The same attribute with the longest text the server keeps.
  AttributeSpec AtMost(size_t length, std::string_view refusal = {}) const;
  /// The same attribute refusing an empty text with refusal.
  AttributeSpec NotBlank(std::string_view refusal) const;
  /// The same attribute, required as need says; refusal refuses it missing.
  AttributeSpec Required(Need need, std::string_view refusal = {}, std::string_view orElse = {}) const;
  /// The same number attribute between least and most.
  AttributeSpec Between(std::int64_t least, std::int64_t most, std::string_view refusal = {}) const;
  /// The same ranged number attribute also taking value.
  AttributeSpec OrExactly(std::int64_t value) const;
  /// The same attribute naming a server object.
  AttributeSpec Names() const;

  /// The place of text in the set, matched as letters says; none outside
  /// it (or without a set).
  std::optional<size_t> Position(std::string_view text) const;

  /// Fails when text (as it is sent) holds a NUL character (which no
  /// statement carries), is outside the set, longer than the
  /// limit, or blank where it must not be (blank is checked only when
  /// blankMatters), with the text of that refusal; objectName fills {name}.
  base::Error CheckText(std::string_view text, std::string_view objectName, bool blankMatters = true) const;
  /// Fails when the number is outside the range.
  base::Error CheckNumber(std::int64_t number, std::string_view objectName) const;
};

/// The attributes one resource type's handler reads, what it does with
/// others, and the ensure values it can ever carry out.
struct AttributeList {
  std::string_view type;
  std::vector<AttributeSpec> attributes;
  OtherAttributes others = OtherAttributes::Refused;
  std::vector<std::string_view> ensures = {};  // empty: present, absent and alter
  std::string_view ensureRefused = {};         // the handler's text refusing another ensure
  /// The attributes naming the object in messages (else the resource id).
  std::vector<std::string_view> nameAttributes = {};

  /// The attribute names, in the rows' order.
  std::vector<std::string_view> names() const;
  /// The attribute of that name; a name outside the list is a programming
  /// fault and ends the process.
  const AttributeSpec& attribute(std::string_view name) const;
};

/// Refuses the attributes of rb outside the rows of list when they refuse
/// others ("invalid field(s): ..."); else accepts all.
base::Error RefuseOtherAttributes(const ResourceBlock& rb, const AttributeList& list);

/// "a, b or c": a fixed set as messages name it.
std::string JoinedSet(const std::vector<std::string_view>& set);

// The words each type's file writes its rows in: an attribute of a kind,
// read literally unless said otherwise.
inline AttributeSpec attrText(std::string_view name, Reading r = Reading::Literal) {
  return {name, AttrKind::Text, r};
}
inline AttributeSpec attrBool(std::string_view name) { return {name, AttrKind::Bool, Reading::Literal}; }
inline AttributeSpec attrNumber(std::string_view name, Reading r = Reading::Literal) {
  return {name, AttrKind::Number, r};
}
inline AttributeSpec attrList(std::string_view name, Reading r = Reading::Literal) {
  return {name, AttrKind::List, r};
}
// Accepted and never read: anything goes.
inline AttributeSpec attrUnread(std::string_view name, AttrKind kind = AttrKind::Text) {
  return {name, kind, Reading::Unread};
}
// Read with the target's variables.
inline AttributeSpec attrTextVar(std::string_view name) { return attrText(name, Reading::Variables); }

// An attribute that names a server object.
inline AttributeSpec attrName(std::string_view name, Reading r = Reading::Literal) {
  return attrText(name, r).Names();
}
inline AttributeSpec attrNameVar(std::string_view name) { return attrName(name, Reading::Variables); }

// What the server keeps of the texts it stores in sysname and
// nvarchar(128) parameters and columns.
inline constexpr size_t kSysnameLength = kMaxNameLength;

// The largest value of the server's int parameters, the most rows an
// Agent history limit takes among them.
inline constexpr std::int64_t kMaxInt = 2147483647;
inline constexpr std::int64_t kMaxRows = kMaxInt;

}  // namespace tessaro::vorn
