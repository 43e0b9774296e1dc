/*
 * Implements ResourceBlock. It covers attribute access and the field checks, and SetDefaults,
 * which settles ensure, trims the type and id and builds the key and URN from the type's key rule.
 * It also merges a later block of the same URN, describes the block's place, and rewrites a
 * reading error's chain into one message led by that place. Merge compares URNs, and this file
 * sets them only in SetURNContext, so blocks that have not been through SetDefaults or SetURN both
 * carry an empty URN and compare equal.
 */
#include "vorn/config/resource_block.h"

#include <algorithm>

#include "base/format.h"
#include "base/utf8.h"
#include "hcl/value.h"
#include "vorn/config/text_template.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/run/dispatch.h"
#include "vorn/types/registry.h"
#include "vorn/types/resource_key.h"
#include "vorn/types/server_role.h"
#include "vorn/types/type_description.h"

namespace tessaro::vorn {
namespace {

hcl::Attribute constant(const std::string& name, hcl::Value v, const hcl::Range& range) {
  // Every range of the made attribute (whole, name and equals) is the one given, so messages about
  // a constant still point at a place.
  hcl::Attribute a;
  a.name = name;
  a.expr = hcl::ConstantExpr(std::move(v), range);
  a.range = range;
  a.name_range = range;
  a.equals_range = range;
  return a;
}

// The names quoted and joined with commas, for the field checks' messages.
std::string quotedList(const std::vector<std::string_view>& names) {
  std::string out;
  for (auto n : names) {
    if (!out.empty()) out += ", ";
    out += base::Sprintf("'%s'", n);
  }
  return out;
}

}  // namespace

bool ResourceBlock::Exists(std::string_view name) const { return Attributes.find(name) != Attributes.end(); }

const hcl::Attribute* ResourceBlock::GetAttribute(std::string_view name) const {
  auto it = Attributes.find(name);
  return it == Attributes.end() ? nullptr : &it->second;
}

base::Error ResourceBlock::allowedFields(const std::vector<std::string_view>& allowed) const {
  // Attributes are kept sorted, so the message lists them in one order.
  std::vector<std::string_view> invalid;
  for (const auto& [name, attr] : Attributes) {
    // An ensure attribute, in any letter case, is always accepted. Example: attributes a, b and x
    // with allowed {a, b} give "invalid field(s): 'x'".
    if (base::EqualFold(name, "ensure")) continue;
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) invalid.push_back(name);
  }
  if (invalid.empty()) return {};
  return base::Errorf("invalid field(s): %s", quotedList(invalid));
}

base::Error ResourceBlock::requiredFields(const std::vector<std::string_view>& required) const {
  std::vector<std::string_view> absent;
  // Missing fields are listed in the order of the required list, not of the attributes.
  for (auto n : required)
    if (!Exists(n)) absent.push_back(n);
  if (absent.empty()) return {};
  return base::Errorf("required field(s) missing: %s in file '%s' for %s::%s", quotedList(absent), FileName,
                      ResourceType, ResourceID);
}

base::Error ResourceBlock::SetDefaults(const ParseContext& ctx) {
  // Ensure is derived only while it is empty, so a value already set (for instance by Merge) is
  // kept.
  if (Ensure.empty()) {
    // The ensure attribute is read with a default ParseContext, which evaluates literally, so a
    // variable reference in it is an error.
    auto ensure = Exists("ensure") ? SaidBy(*this, ReadText(*this, ParseContext{}, "ensure", true)) : std::string();
    if (!ensure) return base::Wrap("rb.maybestring", ensure.error());
    Ensure = base::TrimSpace(*ensure);
    if (Ensure.empty()) {
      const TypeDescription* type = FindResourceType(ResourceType);
      std::string_view alters = type != nullptr ? type->altersByDefault : std::string_view();
      // An altersByDefault of "*" makes every id of the type default to "alter"; any other
      // non-empty value applies only to the id equal to it; otherwise the default is "present".
      Ensure = alters == "*" || (!alters.empty() && alters == ResourceID) ? "alter" : "present";
    }
  }
  // The attribute is dropped once read, so field checks, URN rules and String never see it as an
  // ordinary attribute.
  if (auto it = Attributes.find("ensure"); it != Attributes.end()) Attributes.erase(it);
  ResourceType = base::TrimSpace(ResourceType);
  ResourceID = base::TrimSpace(ResourceID);
  // The key is built only after trimming, so stray spaces around the type or id never reach the
  // key or URN.
  if (auto err = SetURNContext(ctx)) return base::Wrap("vornf.resources.seturn", err);
  return {};
}

base::Error ResourceBlock::SetURNContext(const ParseContext& ctx) {
  KeyRule* rule = nullptr;
  if (const TypeDescription* t = FindResourceType(ResourceType)) rule = t->key;
  else if (ResourceType == ServerRoleType) rule = ServerRoleKey;
  if (rule == nullptr)
    return base::Errorf("file '%s': invalid resource type for URN: '%s'%s", FileName, ResourceType,
                        KnownResourceTypes());
  auto key = rule(*this, ctx);
  if (!key) return key.error();
  Key = std::move(*key);
  // The URN is the key lowercased, so two keys that differ only in case give the same URN.
  URN = base::Lower(Key);
  return {};
}

base::Error ResourceBlock::SetURN() { return SetURNContext(LiteralContext()); }

ResourceBlock NewResourceBlock(std::string type, std::string id) {
  ResourceBlock rb;
  rb.ResourceType = std::move(type);
  rb.ResourceID = std::move(id);
  return rb;
}

hcl::Attribute stringAttribute(std::string_view text) { return constant("database", hcl::Value::String(text), {}); }

void ResourceBlock::AddString(const std::string& name, std::string_view text, const hcl::Range& range) {
  AddValue(name, hcl::Value::String(text), range);
}

void ResourceBlock::AddBool(const std::string& name, bool value, const hcl::Range& range) {
  AddValue(name, hcl::Value::Bool(value), range);
}

void ResourceBlock::AddValue(const std::string& name, hcl::Value value, const hcl::Range& range) {
  // A later value under the same name replaces the earlier attribute.
  Attributes.insert_or_assign(name, constant(name, std::move(value), range));
}

base::Error ResourceBlock::Merge(const ResourceBlock& other) {
  if (ResourceType != other.ResourceType)
    return base::Errorf("mismatched types: %s <= %s", ResourceType, other.ResourceType);
  if (URN != other.URN) return base::Errorf("mismatched urns: %s <= %s", URN, other.URN);
  // The other block's identity, place and ensure win. WaitsForDatabase stays true only if both
  // blocks wait. The other's attributes overwrite same-named ones, and this block's remaining
  // attributes are kept.
  ResourceID = other.ResourceID;
  FileName = other.FileName;
  DefRange = other.DefRange;
  Composite = other.Composite;
  WaitsForDatabase = WaitsForDatabase && other.WaitsForDatabase;
  ProcessConfig.PushFile = other.ProcessConfig.PushFile;
  Ensure = other.Ensure;
  for (const auto& [name, attr] : other.Attributes) Attributes.insert_or_assign(name, attr);
  AddDependencies(other);
  return {};
}

void ResourceBlock::AddDependencies(const ResourceBlock& other) {
  // After a merge DependsOn is always set, and it is empty when neither block had dependencies.
  if (!DependsOn) DependsOn.emplace();
  if (!other.DependsOn) return;
  // Entries without a place keep the two lists in step.
  DependsOnRanges.resize(DependsOn->size(), DefRange);
  for (size_t i = 0; i < other.DependsOn->size(); ++i) {
    const std::string& dep = (*other.DependsOn)[i];
    // Duplicates are found by exact string comparison, and a repeat keeps the place of its first
    // entry.
    if (std::find(DependsOn->begin(), DependsOn->end(), dep) != DependsOn->end()) continue;
    DependsOn->push_back(dep);
    DependsOnRanges.push_back(other.DependencyRange(i));
  }
}

const hcl::Range& ResourceBlock::DependencyRange(size_t i) const {
  // A dependency with no recorded range is placed at the block's definition.
  return i < DependsOnRanges.size() ? DependsOnRanges[i] : DefRange;
}

std::string ResourceBlock::GetLocation() const {
  return base::Sprintf("file '%s' for %s::%s", FileName, ResourceType, ResourceID);
}

std::string FileLine(const hcl::Range& range) {
  if (range.filename.empty()) return "";
  return base::Sprintf("%s:%d", range.filename.str(), range.start.line);
}

std::string BlockPlace(std::string_view name, const hcl::Range& range) {
  std::string place(name);
  if (!range.filename.empty()) place += " (" + FileLine(range) + ")";
  return place;
}

std::string ResourceBlock::Place() const {
  if (MetaBlock)
    if (std::string written = MetaBlock->Written(); !written.empty()) return BlockPlace(written, DefRange);
  return BlockPlace(ResourceType + "::" + ResourceID, DefRange);
}

namespace {

// text without the first occurrence of part.
std::string without(std::string text, std::string_view part) {
  if (part.empty()) return text;
  if (auto at = text.find(part); at != std::string::npos) text.erase(at, part.size());
  return text;
}

// The attribute of rb a URN read's link names as its place ("<type>::<id>
// @ <range>"), found by comparing the whole link with the place of each
// attribute, never by reading the text apart; none for any other link.
const hcl::Attribute* placedAttribute(const ResourceBlock& rb, const std::string& link) {
  const std::string self = rb.ResourceType + "::" + rb.ResourceID;
  // Links are matched whole against each attribute's rendered place, so a link naming no attribute
  // of this block yields nullptr.
  for (const auto& [name, a] : rb.Attributes)
    if (link == Fault::At(a, {}).Place(self)) return &a;
  return nullptr;
}

// The links of a reading error as the user reads them: the attribute's
// range (at, when the fault is placed at one), then the cause's links
// without the readers' labels and the texts that name rb or its file again.
std::string readingMessage(const ResourceBlock& rb, std::optional<hcl::Range> at, const base::Error& cause) {
  const std::string self = rb.ResourceType + "::" + rb.ResourceID;
  const std::string written = rb.MetaBlock ? rb.MetaBlock->Written() : "";
  // Blocks of a composite block carry its place but no file name.
  const std::string fileName = rb.FileName.empty() ? std::string(rb.DefRange.filename.str()) : rb.FileName;
  const std::string file = "file '" + fileName + "'";
  std::vector<std::string> links;
  // The attribute's range stays unless the cause gives a more exact place
  // of its own, as an evaluation's diagnostic does.
  auto placed = [&](const hcl::Range& range, base::Error next) {
    while (next && next.Unwrap() && base::IsLabel(next.Text())) next = next.Unwrap();  // the readers' labels
    // The range is pushed unless the next cause already begins "<block's file>:", meaning it
    // carries a finer place of its own.
    if (!next || !next.Text().starts_with(rb.DefRange.filename.str() + ":")) links.push_back(range.String());
  };
  if (at) placed(*at, cause);
  // The chain is walked from outermost to innermost, and a label is dropped unless it is the last
  // link.
  for (base::Error e = cause; e; e = e.Unwrap()) {
    std::string text = e.Text();
    bool last = !e.Unwrap();
    if (!last && base::IsLabel(text)) continue;
    if (const hcl::Attribute* a = placedAttribute(rb, text)) {
      // A link that names an attribute's place is replaced by that attribute's range.
      placed(a->range, e.Unwrap());
      continue;
    }
    // The block's own location, written in the older forms, is said once
    // by the place.
    if (!fileName.empty()) {
      text = without(std::move(text), " in " + file + " for " + self);
      text = without(std::move(text), " in " + file);
      // The 10 is the 7 characters of "file: '" plus the 3 of "': ". Example: for a.hcl, "file:
      // 'a.hcl': x" becomes "x".
      if (text.starts_with("file: '" + fileName + "': ")) text.erase(0, fileName.size() + 10);
      if (text.starts_with(file + ": ")) text.erase(0, file.size() + 2);
    }
    for (const std::string& name : {self, written}) {
      if (name.empty()) continue;
      // The 5 is the length of " for ", and below the 2 is the length of ": ".
      if (text.ends_with(" for " + name)) text.resize(text.size() - name.size() - 5);
      if (text.ends_with(": " + name)) text.resize(text.size() - name.size() - 2);
    }
    // Links emptied by the stripping are left out, so no doubled separators appear.
    if (!text.empty()) links.push_back(std::move(text));
  }
  std::string message;
  // The kept links are joined with ": ", outermost first.
  for (const auto& l : links) message += (message.empty() ? "" : ": ") + l;
  return message;
}

}  // namespace

base::Error ResourceBlock::ReadingError(const base::Error& cause) const {
  if (!cause) return {};
  // The rewritten message is wrapped in the block's place, so it reads "<place>: <links>".
  return base::Wrap(Place(), base::New(readingMessage(*this, std::nullopt, cause)));
}

base::Error ResourceBlock::ReadingError(const Fault& fault) const {
  if (!fault.cause) return {};
  return base::Wrap(Place(), base::New(readingMessage(*this, fault.range, fault.cause)));
}

std::string ResourceBlock::String() const {
  // Each line is rendered through the URN template engine, so every value is
  // escaped alike.
  static const TextTemplate head = TextTemplate::Parse("resource \"{{.type}}\" \"{{.id}}\"\n  ensure = {{.ensure}}\n").value();
  static const TextTemplate line = TextTemplate::Parse("  {{.name}} = {{.value}}\n").value();
  std::string out = head.Render({{"type", ResourceType}, {"id", ResourceID}, {"ensure", Ensure}});
  // Texts are read literally; an attribute that does not read as text is shown as its source range
  // instead.
  auto texts = ReadTexts(*this, ParseContext{});
  for (const auto& [name, attr] : Attributes) {
    auto it = texts.find(name);
    out += line.Render({{"name", name}, {"value", it != texts.end() ? it->second : attr.range.String()}});
  }
  return out;
}

}  // namespace tessaro::vorn
