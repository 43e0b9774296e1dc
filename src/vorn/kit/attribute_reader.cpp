// The reading of one resource's attributes against its type's list.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "hcl/diagnostic.h"
#include "hcl/eval.h"
#include "hcl/value.h"
#include "log/log.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/config/name_length.h"
#include "vorn/types/registry.h"

namespace tessaro::vorn {
namespace {

// A context without variables: the attributes a handler reads literally.
const ParseContext& literalCheckContext() {
  static const ParseContext ctx;
  return ctx;
}

// The set joined with commas and a last ", or " ("a, b, or c").
std::string serialSet(const std::vector<std::string_view>& set) {
  std::string out;
  for (size_t i = 0; i < set.size(); ++i) {
    // A serial comma is added only for three or more items: {a, b, c} gives "a, b, or c", while
    // {a, b} stays "a or b".
    if (i > 0) out += i + 1 == set.size() ? (set.size() > 2 ? ", or " : " or ") : ", ";
    out += set[i];
  }
  return out;
}

// The template of a's refusal with its placeholders filled from the value
// and from a's own rule, so that a changed rule changes its text; the texts
// filled in are never read as a template themselves.
std::string fillRefusalText(std::string_view tmpl, const AttributeSpec& spec, std::string_view value,
                            std::string_view objectName) {
  const std::string_view attr = spec.name;
  std::string out;
  // Each pass copies the text up to the next '{'. An unmatched '{', or no '{' at all, copies the
  // rest and ends the loop. Filled values go into out and are never scanned again, so a value
  // holding "{name}" stays as it is.
  for (size_t i = 0; i < tmpl.size();) {
    size_t open = tmpl.find('{', i);
    // The '}' is looked for only after a '{' was found; otherwise close stays npos and the rest of
    // the template is copied.
    size_t close = open == std::string_view::npos ? open : tmpl.find('}', open);
    if (close == std::string_view::npos) {
      out.append(tmpl.substr(i));
      break;
    }
    out.append(tmpl.substr(i, open - i));
    std::string_view key = tmpl.substr(open + 1, close - open - 1);
    // Example: with name "retry", least 0 and most 9999, "{attr} must be {least} to {most,}" gives
    // "retry must be 0 to 9,999".
    if (key == "value")
      out.append(value);
    else if (key == "lower")
      out.append(base::Lower(value));
    else if (key == "name")
      out.append(objectName);
    else if (key == "attr")
      out.append(attr);
    else if (key == "set")
      out.append(JoinedSet(spec.values));
    else if (key == "set,")
      out.append(serialSet(spec.values));
    else if (key == "least")
      out.append(std::to_string(spec.least));
    else if (key == "most")
      out.append(std::to_string(spec.most));
    else if (key == "most,")
      out.append(base::Comma(spec.most));
    else if (key == "also" && spec.also)
      out.append(std::to_string(*spec.also));
    else if (key == "limit")
      out.append(std::to_string(spec.maxLength));
    else
      out.append(tmpl.substr(open, close - open + 1));
    i = close + 1;
  }
  return out;
}

// Equal with ASCII letters in any case; every other byte compared exactly.
bool asciiEqualFold(std::string_view a, std::string_view b) {
  // The comparison goes byte by byte, so only A to Z are folded and every byte of a multi-byte
  // UTF-8 character must match exactly.
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The object's name for messages: the first of the list's name attributes
// that reads as a text, else the resource id.
std::string objectNameForChecks(const ResourceBlock& rb, const AttributeList& list, const ParseContext& ctx) {
  // The resource id is used both when the list names no attribute and when reading the name fails,
  // so a message always has a name.
  if (list.nameAttributes.empty()) return rb.ResourceID;
  auto name = ReadName(rb, ctx, list.nameAttributes);
  return name ? *name : rb.ResourceID;
}

// Refuses a text holding a NUL character: no statement can carry one to
// the server, which would refuse it after the statements before it ran.
base::Error refuseNul(std::string_view attr, std::string_view text) {
  if (text.find('\0') == std::string_view::npos) return {};
  return base::Errorf("%s holds a NUL character (\\u0000), which the server cannot take", attr);
}

}  // namespace

// This gives the index of the first match. A row without a set matches nothing. The text is
// matched as given, not trimmed, so " on" does not match "on".
std::optional<size_t> AttributeSpec::Position(std::string_view text) const {
  for (size_t i = 0; i < values.size(); ++i)
    if (letters == Letters::AnyCase ? asciiEqualFold(values[i], text) : values[i] == text) return i;
  return std::nullopt;
}

base::Error AttributeSpec::CheckText(std::string_view text, std::string_view objectName, bool blankMatters) const {
  // The checks run in a fixed order: NUL, then blank, then set, then length. Only the first
  // refusal is reported.
  if (base::Error err = refuseNul(name, text)) return err;
  std::string trimmed = base::TrimSpace(text);
  // A text made only of spaces counts as blank. The reader passes blankMatters false when ensure
  // is absent, so an object being removed may leave the text empty.
  if (!blank.empty() && blankMatters && trimmed.empty())
    return base::New(fillRefusalText(blank, *this, text, objectName));
  // A blank text on a row that has a blank refusal skips the set check, so with ensure absent an
  // empty value passes even though it is not in the set.
  if (!values.empty() && !(trimmed.empty() && !blank.empty()) && !Position(text)) {
    if (!outsideSet.empty()) {
      // A text that does not show the value refused is given it.
      std::string refusal = fillRefusalText(outsideSet, *this, text, objectName);
      if (outsideSet.find("{value}") == std::string_view::npos && outsideSet.find("{lower}") == std::string_view::npos)
        refusal += base::Sprintf(", got '%s'", text);
      return base::New(std::move(refusal));
    }
    // Example: a row "mode" with set {on, off} in any case and the text "maybe" gives "invalid
    // mode: 'maybe'; want on or off (any case)".
    return base::Errorf("invalid %s: '%s'; want %s%s", name, text, JoinedSet(values),
                        letters == Letters::AnyCase ? " (any case)" : "");
  }
  // NameLength counts UTF-16 code units, so one character outside the BMP counts as two toward
  // maxLength.
  if (maxLength > 0 && NameLength(text) > maxLength) {
    if (!tooLong.empty()) return base::New(fillRefusalText(tooLong, *this, text, objectName));
    return base::Errorf("'%s' is longer than %d characters, the most the server keeps", name, maxLength);
  }
  return {};
}

base::Error AttributeSpec::CheckNumber(std::int64_t number, std::string_view objectName) const {
  // A row that is not ranged accepts every number. The also value is accepted even though it lies
  // outside least..most.
  if (!ranged || (number >= least && number <= most) || (also && *also == number)) return {};
  if (!outOfRange.empty()) {
    std::string text = fillRefusalText(outOfRange, *this, std::to_string(number), objectName);
    // A text that states only the floor says too little of a number past
    // the top: the reason is added, unless the text gives the top itself.
    if (number > most && outOfRange.find(std::to_string(most)) == std::string_view::npos &&
        outOfRange.find(base::Comma(most)) == std::string_view::npos)
      text += base::Sprintf(" (too large: the most is %s)", base::Comma(most));
    return base::New(std::move(text));
  }
  return base::Errorf("'%s' must be %d to %d, got %d", name, least, most, number);
}

// This constructor takes its list from the registry by resource type. The other constructor lets a
// caller supply a list directly.
AttributeReader::AttributeReader(const ResourceBlock& rb, const ParseContext& ctx)
    : AttributeReader(rb, ctx, HandlerAttributeList(rb.ResourceType)) {}

// The faults that need no attribute to be read are found here, before any read: an ensure the type
// cannot carry out, attributes outside the list, and needed attributes that are missing.
AttributeReader::AttributeReader(const ResourceBlock& rb, const ParseContext& ctx, const AttributeList& list)
    : rb_(rb), ctx_(ctx), list_(list) {
  if (!list_.ensures.empty() && std::find(list_.ensures.begin(), list_.ensures.end(), rb.Ensure) == list_.ensures.end())
    faults_.push_back(base::New(std::string(list_.ensureRefused)));
  if (base::Error err = RefuseOtherAttributes(rb, list_)) faults_.push_back(err);
  for (const AttributeSpec& a : list_.attributes) {
    // UnlessAbsent lets a block that removes its object leave the attribute out.
    bool needed = a.need == Need::Always || (a.need == Need::UnlessAbsent && rb.Ensure != "absent");
    // Giving the orElse attribute satisfies a needed attribute, because the handler takes the
    // value from it.
    if (!needed || rb.Exists(a.name) || (!a.orElse.empty() && rb.Exists(a.orElse))) continue;
    if (!a.missing.empty()) {
      faults_.push_back(base::New(fillRefusalText(a.missing, a, "", objectName())));
      continue;
    }
    if (a.orElse.empty()) {
      // The read's own text for a missing attribute, with the likely
      // misspelling of it.
      faults_.push_back(ReadText(rb, contextOf(a), a.name, false).error());
      continue;
    }
    // At this point both names are missing. If ReadFirstOf succeeds anyway, a plain "missing
    // attribute" fault is still recorded, so a needed attribute never passes without a fault.
    auto found = ReadFirstOf(rb, contextOf(a), {a.name, a.orElse});
    faults_.push_back(found ? vorn::Fault(base::Errorf("missing attribute: %s", a.name)) : found.error());
  }
}

const AttributeSpec& AttributeReader::spec(std::string_view name) {
  const AttributeSpec& a = list_.attribute(name);
  // a.name is stored rather than the argument because it points into the list, which outlives this
  // call, while the caller's text may not. ReadTheRest uses read_ to skip attributes already read.
  if (std::find(read_.begin(), read_.end(), name) == read_.end()) read_.push_back(a.name);
  return a;
}

const ParseContext& AttributeReader::contextOf(const AttributeSpec& a) const {
  return a.reading == Reading::Variables ? ctx_ : literalCheckContext();
}

const std::string& AttributeReader::objectName() {
  // The name is worked out on first use only, because reading it evaluates the block's name
  // attributes. After that the cached name is reused.
  if (!objectName_) objectName_ = objectNameForChecks(rb_, list_, ctx_);
  return *objectName_;
}

void AttributeReader::Fault(vorn::Fault fault) { faults_.push_back(std::move(fault)); }

void AttributeReader::FaultAt(std::string_view name, base::Error cause) {
  const hcl::Attribute* a = rb_.GetAttribute(name);
  // When the block has the attribute, the fault is placed at it; otherwise the fault carries no
  // place.
  Fault(a != nullptr ? vorn::Fault::At(*a, std::move(cause)) : vorn::Fault(std::move(cause)));
}

// This does the same as FaultAt for code that fills a ResourceReading without a reader.
void AddFaultAt(ResourceReading& out, const ResourceBlock& rb, std::string_view name, base::Error cause) {
  const hcl::Attribute* a = rb.GetAttribute(name);
  out.faults.push_back(a != nullptr ? Fault::At(*a, std::move(cause)) : Fault(std::move(cause)));
}

std::optional<std::string> AttributeReader::Text(std::string_view name, Trim trim) {
  const AttributeSpec& a = spec(name);
  // A missing attribute gives no value and no fault here, because the constructor already refused
  // the missing attributes that are needed.
  if (!rb_.Exists(name)) return std::nullopt;
  const ParseContext& used = contextOf(a);
  return checked(a, ReadText(rb_, used, name, trim == Trim::Yes));
}

std::optional<std::string> AttributeReader::checked(const AttributeSpec& a, std::expected<std::string, vorn::Fault> v) {
  if (!v) {
    Fault(v.error());
    return std::nullopt;
  }
  if (base::Error err = a.CheckText(*v, objectName(), rb_.Ensure != "absent")) {
    // The refusal's text gives no place of its own.
    vorn::Fault f(base::New(err.Message() + variableOrigin(a)));
    f.attribute = a.name;
    Fault(std::move(f));
    return std::nullopt;
  }
  // The set's own spelling is returned, so with AnyCase "ON" comes back as "on" and handlers
  // compare against one form.
  if (auto at = a.Position(*v)) return std::string(a.values[*at]);
  return *v;
}

std::string AttributeReader::variableOrigin(const AttributeSpec& a) const {
  const hcl::Attribute* attr = rb_.GetAttribute(a.name);
  if (attr == nullptr || a.reading != Reading::Variables) return "";
  std::string out;
  std::set<std::string_view> named;
  // Each variable root is named once, even when it is used several times. Example: a text built
  // from env twice and region once gets " (from variable env, variable region)", with each
  // variable's place added when it is known.
  for (const hcl::ScopeTraversalExpr* v : hcl::Variables(*attr->expr)) {
    if (!named.insert(v->root).second) continue;
    out += (out.empty() ? " (from variable " : ", variable ") + v->root;
    if (auto at = ctx_.VariablePlaces.find(v->root); at != ctx_.VariablePlaces.end() && !at->second.empty())
      out += " at " + at->second;
  }
  return out.empty() ? "" : out + ")";
}

std::optional<std::string> AttributeReader::NonEmpty(std::string_view name) {
  const AttributeSpec& a = spec(name);
  if (!rb_.Exists(name)) return std::nullopt;
  // Text reports its failure only through faults_, so a growth in the count shows it refused the
  // value.
  size_t before = faults_.size();
  auto v = Text(name, Trim::Yes);
  if (faults_.size() > before) return std::nullopt;
  if (v && !v->empty()) return v;
  // A text that is empty after trimming is refused with ReadNonEmpty's wording. Its value is used
  // only for the error.
  Fault(ReadNonEmpty(rb_, contextOf(a), name).error());
  return std::nullopt;
}

std::optional<std::string> AttributeReader::ObjectName() {
  const auto& names = list_.nameAttributes;
  if (names.empty()) log::Fatal("the list of ", list_.type, " names no attribute as the object's name");
  // Every name attribute is marked as read, so ReadTheRest does not read them again.
  for (std::string_view n : names) spec(n);
  // All the names are read in the context of the first name attribute.
  auto name = ReadName(rb_, contextOf(list_.attribute(names.front())), names);
  if (!name) {
    Fault(name.error());
    return std::nullopt;
  }
  // The NUL check looks only at the first name attribute the block gives, and places its fault
  // there.
  for (std::string_view n : names) {
    if (!rb_.Exists(n)) continue;
    if (base::Error err = refuseNul(n, *name)) {
      FaultAt(n, err);
      return std::nullopt;
    }
    break;
  }
  return *name;
}

std::optional<std::string> AttributeReader::Name(std::string_view name) {
  const AttributeSpec& a = spec(name);
  if (!rb_.Exists(name)) return std::nullopt;
  return checked(a, ReadName(rb_, contextOf(a), {name}));
}

std::optional<std::int64_t> AttributeReader::Code(std::string_view name) {
  auto text = Text(name);
  if (!text) return std::nullopt;
  const AttributeSpec& a = list_.attribute(name);
  auto at = a.Position(*text);
  if (!at) return std::nullopt;  // a blank text that the set lets pass
  // Example: with set {daily, weekly} and codes {4, 8}, "weekly" gives 8. Without codes it gives
  // its place, 1.
  return a.codes.empty() ? static_cast<std::int64_t>(*at) : a.codes[*at];
}

std::optional<bool> AttributeReader::Bool(std::string_view name) {
  spec(name);
  if (!rb_.Exists(name)) return std::nullopt;
  // ReadBool takes no context, so booleans are read without the target's variables.
  auto v = ReadBool(rb_, name);
  if (!v) {
    Fault(v.error());
    return std::nullopt;
  }
  return *v;
}

std::optional<std::int64_t> AttributeReader::Number(std::string_view name) {
  const AttributeSpec& a = spec(name);
  if (!rb_.Exists(name)) return std::nullopt;
  auto v = ReadNumber(rb_, contextOf(a), name);
  if (!v) {
    Fault(v.error());
    return std::nullopt;
  }
  if (base::Error err = a.CheckNumber(*v, objectName())) {
    vorn::Fault f(err);
    f.attribute = a.name;
    Fault(std::move(f));
    return std::nullopt;
  }
  return *v;
}

std::optional<std::vector<std::string>> AttributeReader::List(std::string_view name) {
  const AttributeSpec& a = spec(name);
  if (!rb_.Exists(name)) return std::nullopt;
  auto v = ReadList(rb_, contextOf(a), name);
  if (!v) {
    Fault(v.error());
    return std::nullopt;
  }
  // One item holding a NUL refuses the whole list, and no value is returned.
  for (const auto& item : *v)
    if (base::Error err = refuseNul(a.name, item)) {
      FaultAt(a.name, err);
      return std::nullopt;
    }
  return *v;
}

std::optional<std::map<std::string, std::string>> AttributeReader::Map(std::string_view name) {
  const AttributeSpec& a = spec(name);
  if (!rb_.Exists(name)) return std::nullopt;
  auto [v, fault] = ReadMap(rb_, contextOf(a), name);
  if (fault) {
    Fault(*fault);
    return std::nullopt;
  }
  for (const auto& [key, item] : v)
    if (base::Error err = refuseNul(a.name, key + item)) {
      FaultAt(a.name, err);
      return std::nullopt;
    }
  return v;
}

// Attributes outside the list are evaluated with the full context, variables included. Only string
// results are kept; other kinds are dropped without a fault.
std::map<std::string, std::string> AttributeReader::Others() {
  std::map<std::string, std::string> out;
  for (const auto& [name, attr] : rb_.Attributes) {
    if (std::any_of(list_.attributes.begin(), list_.attributes.end(),
                    [&](const AttributeSpec& a) { return a.name == name; }))
      continue;
    hcl::Diagnostics diags;
    hcl::Value v = hcl::Evaluate(*attr.expr, ctx_.Context, diags);
    if (diags.HasErrors()) {
      Fault(vorn::Fault::At(attr, diags.AsError()));
      continue;
    }
    if (v.kind() == hcl::Kind::String) out.emplace(name, v.AsString());
  }
  return out;
}

void AttributeReader::Finish(ResourceReading& out) const {
  out.type = rb_.ResourceType;
  out.id = rb_.ResourceID;
  out.ensure = rb_.Ensure;
  // The faults are copied, so the reader stays usable after Finish.
  out.faults = faults_;
}

// Every present attribute the handler did not read is read here by its kind, so its checks still
// run and its faults are reported. Unread rows are skipped, and Any rows are only marked as read.
void AttributeReader::ReadTheRest() {
  for (const AttributeSpec& a : list_.attributes) {
    if (a.reading == Reading::Unread || !rb_.Exists(a.name)) continue;
    if (std::find(read_.begin(), read_.end(), a.name) != read_.end()) continue;
    switch (a.kind) {
      case AttrKind::Text:
        Text(a.name);
        break;
      case AttrKind::Bool:
        Bool(a.name);
        break;
      case AttrKind::Number:
        Number(a.name);
        break;
      case AttrKind::List:
        List(a.name);
        break;
      case AttrKind::Map:
        Map(a.name);
        break;
      case AttrKind::Any:
        spec(a.name);
        break;
    }
  }
}

}  // namespace tessaro::vorn
