#pragma once
// The attributes each resource handler reads, in one table, with what each
// may hold: its kind, whether it may use the target's variables, its fixed
// set of values and the longest text the server keeps. The handlers check
// their resources against it, the checks run before a target gets its
// first statement read it, and the reference of the resource types
// (docs/resources.md) is tested against it.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "vorn/parse_context.h"
#include "vorn/resource_block.h"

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

/// How a value is matched with its fixed set.
enum class Letters { Exact, AnyCase };

/// How the server counts the length of a text.
enum class LengthUnit { UTF16, CodePoints };

/// One attribute of a resource type: what it may hold. The texts that
/// refuse a value are templates: {value} is the text as written, {lower}
/// the same lower-cased, {name} the object's name, {attr} the attribute.
struct AttributeSpec {
  std::string_view name;
  AttrKind kind = AttrKind::Text;
  Reading reading = Reading::Literal;
  std::vector<std::string_view> values = {};  // the fixed set; empty: any value of the kind
  Letters letters = Letters::Exact;
  std::string_view outsideSet = {};  // refuses a value outside the set; empty: the common text
  size_t maxLength = 0;              // the longest text the server keeps; 0: no limit
  LengthUnit unit = LengthUnit::UTF16;
  std::string_view tooLong = {};  // refuses a longer text; empty: the common text
  std::string_view blank = {};    // refuses an empty text unless ensure is absent; empty: allowed
  bool asWritten = false;         // the handler sends the text untrimmed: its length counts so

  /// The same attribute with a fixed set of values.
  AttributeSpec OneOf(std::initializer_list<std::string_view> set, Letters how = Letters::Exact,
                      std::string_view refusal = {}) const;
  /// The same attribute with the longest text the server keeps.
  AttributeSpec AtMost(size_t length, LengthUnit how = LengthUnit::UTF16, std::string_view refusal = {}) const;
  /// The same attribute refusing an empty text with refusal.
  AttributeSpec NotBlank(std::string_view refusal) const;
  /// The same attribute measured as written, blanks around it included.
  AttributeSpec AsWritten() const;

  /// Fails when text is outside the set, longer than the limit, or blank
  /// where it must not be (blank is checked only when blankMatters), with
  /// the text of that refusal; objectName fills {name}.
  base::Error CheckText(std::string_view text, std::string_view objectName, bool blankMatters = true) const;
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

  /// The attribute names, in the table's order.
  std::vector<std::string_view> names() const;
  /// The attribute of that name; a name outside the list is a programming
  /// fault and ends the process.
  const AttributeSpec& attribute(std::string_view name) const;
};

/// Every handler's list, sorted by type.
const std::vector<AttributeList>& HandlerAttributeLists();

/// The list of one type; a type without a handler is a programming fault
/// and ends the process.
const AttributeList& HandlerAttributeList(std::string_view type);

/// Refuses the attributes of rb outside the list of type when that type's
/// handler refuses others ("invalid field(s): ..."); else accepts all.
base::Error RefuseOtherAttributes(const ResourceBlock& rb, std::string_view type);

/// Every attribute of rb evaluated once against its type's list, as its
/// handler would read it: a value of the wrong kind, an expression that
/// fails, a value outside its set, a text longer than the server keeps, an
/// empty text where the handler refuses one, and an ensure the handler
/// refuses. Each failure is one error, in the table's order; a type
/// without a list gives none (dispatch refuses it).
std::vector<base::Error> CheckAttributes(const ResourceBlock& rb, const ParseContext& ctx);

/// "a, b or c": a fixed set as messages name it.
std::string JoinedSet(const std::vector<std::string_view>& set);

}  // namespace tessaro::vorn
