#pragma once
// The resource block: one desired resource of a target as a configuration
// file describes it, with its attributes kept unevaluated until read (by
// its type's reading, vorn/kit/attribute_reader.h, or by the reads of
// vorn/kit/attribute_reads.h), and its processing by the dispatcher
// (vorn::ProcessResource).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "hcl/ast.h"
#include "hcl/eval.h"
#include "hcl/pos.h"
#include "ormo/server.h"
#include "vorn/kit/fault.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"

namespace tessaro::vorn {

/// The attributes of a block body by name, unevaluated, so that each can be
/// evaluated with or without the target's variables when it is read.
using KV = std::map<std::string, hcl::Attribute, std::less<>>;

/// "file:line" where the range starts, or "" when it names no file: how
/// messages give a place in the configuration.
std::string FileLine(const hcl::Range& range);

/// "<name> (<file>:<line>)", or name alone when the range names no file:
/// how an error names the block it is about.
std::string BlockPlace(std::string_view name, const hcl::Range& range);

/// A composite block that processes itself (a whole Agent job).
class MetaBlocker {
 public:
  virtual ~MetaBlocker() = default;

  /// Tests the block's objects, or brings them to the desired state when
  /// apply is set.
  virtual ProcessResult Process(const ParseContext& ctx, const ormo::Server& srv, bool apply) = 0;

  /// A short text naming the block, for the error that refuses a second
  /// definition.
  virtual base::Result<std::string> TypeAndLabel() const = 0;

  /// Every value of the block that no server could ever accept, one error
  /// each, found before anything is sent; none by default.
  virtual std::vector<base::Error> Check() const { return {}; }

  /// The block as its file writes it, as "job::nightly": how messages name
  /// it in place of its resource's type and id; "" (the default) keeps
  /// those.
  virtual std::string Written() const { return ""; }
};

/// The run-time settings of one resource, set by the driver.
struct ProcessOptions {
  std::string PushFile;  // the script file the user pushes in this run
};

/// One desired resource. A copy is independent of the original, except for
/// the immutable expressions and the composite block, which copies share.
struct ResourceBlock {
  std::string ResourceType;  // first label, e.g. "login"; compared exactly
  std::string ResourceID;    // second label; the name when no attribute gives one
  std::string Ensure;        // "present", "absent" or "alter" once defaults are set
  KV Attributes;             // every attribute but depends_on and for_versions
  std::string FileName;      // relative to the configuration folder
  /// Where the block stands: its type and labels, in its file. Blocks a
  /// composite block stands for carry the composite block's.
  hcl::Range DefRange;
  /// The resource's identity with its names as written, by its type's key
  /// rule: two resources of a target are one only when their keys are one
  /// text (vorn/types/resource_key.h).
  std::string Key;
  std::string URN;           // the key in lower case, as depends_on names it
  /// URNs this resource follows. Absent and empty are different states.
  std::optional<std::vector<std::string>> DependsOn;
  /// Where each entry of DependsOn was written (its depends_on attribute),
  /// in the same order; shorter when entries were set without a place.
  std::vector<hcl::Range> DependsOnRanges;
  /// Product version names on which the resource applies.
  std::optional<std::vector<std::string>> ForVersions;
  std::shared_ptr<MetaBlocker> MetaBlock;  // only on a composite job block's resource
  /// The keyword of the composite block the resource stands for ("login",
  /// "job"), which takes no depends_on; empty for a resource block, which
  /// does (one nested in a user_databases block too).
  std::string Composite;
  /// A part of a login block's database sub-block (the user, its roles and
  /// permissions): the target's plan runs it only once its database is on
  /// the server.
  bool WaitsForDatabase = false;
  ProcessOptions ProcessConfig;

  // Building -----------------------------------------------------------

  /// Sets the attribute to the constant text (NFC-normalised) with range.
  void AddString(const std::string& name, std::string_view text, const hcl::Range& range);
  /// Sets the attribute to the constant truth value with range.
  void AddBool(const std::string& name, bool value, const hcl::Range& range);
  /// Sets the attribute to the constant value with range.
  void AddValue(const std::string& name, hcl::Value value, const hcl::Range& range);
  /// A copy of the block (every copy is deep).
  ResourceBlock Copy() const { return *this; }
  /// Combines a later block into this one: fails with "mismatched types:
  /// %s <= %s" or "mismatched urns: %s <= %s" (this one's first); else
  /// takes the other's id, file name, place, composite block, push file and
  /// ensure, its attributes over these, and appends its dependencies not
  /// already listed.
  base::Error Merge(const ResourceBlock& other);
  /// Gives the block an empty DependsOn when it has none, then appends each
  /// entry of other's not listed yet (exact comparison) with its range.
  void AddDependencies(const ResourceBlock& other);
  /// Where entry i of DependsOn was written; DefRange when that is unknown.
  const hcl::Range& DependencyRange(size_t i) const;
  /// "file '<file>' for <type>::<id>", for messages.
  std::string GetLocation() const;
  /// "<type>::<id> (<file>:<line>)", or without the place when the block
  /// has none: what an error while processing it is wrapped with. A
  /// composite block that processes itself is named as written.
  std::string Place() const;
  /// An error found while the block is read from its file: Place() and the
  /// cause, without the readers' labels it passed through and without the
  /// texts in it that name the block or its file again.
  base::Error ReadingError(const base::Error& cause) const;
  /// The same for a fault of the block's reading, placed at its attribute's
  /// range when it has one.
  base::Error ReadingError(const Fault& fault) const;
  /// A readable multi-line rendering: the labels, the ensure value and one
  /// line per attribute.
  std::string String() const;

  // Finishing -----------------------------------------------------------

  /// Sets the ensure default from the literal attribute ensure ("alter" for
  /// login sa, database model and every configuration, else "present"),
  /// removes that attribute, trims the labels and sets the URN. Running it
  /// again changes nothing.
  base::Error SetDefaults(const ParseContext& ctx);
  /// Sets Key by the key rule of the resource type, reading with ctx's
  /// variables where the rule allows them, and URN from it.
  base::Error SetURNContext(const ParseContext& ctx);
  base::Error SetURN();

  // Attributes -------------------------------------------------------------
  // Nothing here evaluates an attribute: a handler reads its resource
  // through an AttributeReader, and the code that reads one outside a
  // reading (a URN) through the reads of vorn/kit/attribute_reads.h.

  /// True when the attribute is present.
  bool Exists(std::string_view name) const;
  /// The unevaluated attribute, or nullptr when absent.
  const hcl::Attribute* GetAttribute(std::string_view name) const;

  /// Fails naming, in sorted order, every attribute outside allowed ("ensure"
  /// in any case is always allowed).
  base::Error allowedFields(const std::vector<std::string_view>& allowed) const;
  /// Fails naming, in the order given, every listed attribute that is absent.
  base::Error requiredFields(const std::vector<std::string_view>& required) const;
};

/// The kind of the error that refuses a present attribute the type does not
/// read in place of the required one it likely misspells ("unknown
/// attribute: 'rol' (...): a misspelling of 'role'?").
extern const base::Error ErrUnknownAttribute;

/// A block with those labels and no attributes.
ResourceBlock NewResourceBlock(std::string type, std::string id);

/// A constant-text attribute named "database" (NFC-normalised, no range).
hcl::Attribute stringAttribute(std::string_view text);

}  // namespace tessaro::vorn
