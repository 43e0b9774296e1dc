#pragma once
// The one reading of a resource's attributes against its type's list: each
// attribute evaluated once, as its handler uses it, with every rule the
// list describes (kind, set, length, range, required ones, attributes the
// type does not read, the ensure values it can carry out). Faults are
// gathered, not stopped at: the check before sending reports them all, and
// the handler fails with the first.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "vorn/kit/fault.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

/// Whether a text is read as written or without its leading and trailing
/// white space.
enum class Trim { No, Yes };

/// Reads one resource through its type's list. Every read of an attribute
/// outside the list is a programming fault and ends the process.
class AttributeReader {
 public:
  /// Starts with the faults of the resource as a whole: an ensure its
  /// handler refuses, attributes outside the list where the handler
  /// refuses others, and required attributes that are missing. A type
  /// without a list is a programming fault.
  AttributeReader(const ResourceBlock& rb, const ParseContext& ctx);
  /// The same over the rows of list, which need not be a handler's (the
  /// rows of a composite block's own attributes).
  AttributeReader(const ResourceBlock& rb, const ParseContext& ctx, const AttributeList& list);

  /// The text of a present attribute as the handler sends it, checked
  /// against its set, length and blank rule; none when absent or faulty
  /// (the fault is kept). A value of a set comes back in the set's own
  /// spelling.
  std::optional<std::string> Text(std::string_view name, Trim trim = Trim::No);
  /// The text of a present attribute, trimmed as the handler sends it,
  /// which must not be empty (ReadNonEmpty's "cannot be empty"); none when
  /// absent (a required one is the rows' fault) or faulty.
  std::optional<std::string> NonEmpty(std::string_view name);
  /// The object's name: the first present of the list's name attributes,
  /// which must not be empty, else the resource id (the rules of
  /// ReadName, vorn/kit/attribute_reads.h).
  std::optional<std::string> ObjectName();
  /// A present attribute that names an object, which must not be empty
  /// (read as ReadName reads one).
  std::optional<std::string> Name(std::string_view name);
  /// The code the set gives the present text attribute's value (its place
  /// in the set when the list names no codes).
  std::optional<std::int64_t> Code(std::string_view name);
  std::optional<bool> Bool(std::string_view name);
  /// A present whole number, checked against its range.
  std::optional<std::int64_t> Number(std::string_view name);
  /// The texts of a present list attribute, not trimmed.
  std::optional<std::vector<std::string>> List(std::string_view name);
  /// The texts of a present map attribute, by key.
  std::optional<std::map<std::string, std::string>> Map(std::string_view name);

  /// The attributes outside the list, which the type passes on (a script's
  /// variables), by name: each evaluated with the target's variables as a
  /// text, not trimmed. One that does not evaluate is a fault; one of
  /// another kind is left out.
  std::map<std::string, std::string> Others();

  /// Whether the attribute is present.
  bool Has(std::string_view name) const { return rb_.Exists(name); }
  /// A fault of the handler's own rules (a combination, a format).
  void Fault(vorn::Fault fault);
  /// A fault of the handler's own rules about the attribute name, placed
  /// where it is written when it is present.
  void FaultAt(std::string_view name, base::Error cause);
  /// Every fault so far, in the order found.
  const std::vector<vorn::Fault>& Faults() const { return faults_; }
  /// Reads every present attribute of the list that no reading of the
  /// caller took yet, so that the faults cover the whole resource.
  void ReadTheRest();
  /// Gives out the resource's labels, its ensure and every fault so far.
  void Finish(ResourceReading& out) const;

  const ResourceBlock& Block() const { return rb_; }

 private:
  const AttributeSpec& spec(std::string_view name);
  const ParseContext& contextOf(const AttributeSpec& spec) const;
  const std::string& objectName();
  // The text read, checked against the attribute's set, length and blank
  // rule; none, with the fault kept, when either fails.
  std::optional<std::string> checked(const AttributeSpec& a, std::expected<std::string, vorn::Fault> v);
  // " (from variable x at defaults.hcl:8)" for an attribute read with the
  // variables whose expression names some; "" for one that names none.
  std::string variableOrigin(const AttributeSpec& a) const;

  const ResourceBlock& rb_;
  const ParseContext& ctx_;
  const AttributeList& list_;
  std::vector<vorn::Fault> faults_;
  std::vector<std::string_view> read_;
  std::optional<std::string> objectName_;
};

/// Adds cause to the faults of a finished reading as a fault of rb's
/// attribute name, placed where it is written when it is present: a rule
/// of the type's reader that judges values the reading took. A value that
/// does not evaluate is left to the reading, which reports it.
void AddFaultAt(ResourceReading& out, const ResourceBlock& rb, std::string_view name, base::Error cause);

}  // namespace tessaro::vorn
