/*
 * Builds the attribute rows and looks them up in a type's list, and words the messages that refuse
 * an attribute or name a fixed set. Each builder copies the row, sets one rule on the copy and
 * returns it, so a row is written as one chain such as attrText("x").OneOf({...}).Sends({...}).
 * Sends checks its numbers against a set that is already there, so it must come after OneOf.
 * RefuseOtherAttributes adds the type's known attribute names to the refusal, and JoinedSet gives
 * a set the form messages use.
 */
#include "vorn/kit/attribute_lists.h"

#include <algorithm>
#include <string>

#include "base/format.h"
#include "log/log.h"

namespace tessaro::vorn {

AttributeSpec AttributeSpec::OneOf(std::initializer_list<std::string_view> set, Letters how,
                                   std::string_view refusal) const {
  AttributeSpec s = *this;
  s.values = set;
  s.letters = how;
  s.outsideSet = refusal;
  return s;
}

AttributeSpec AttributeSpec::Sends(std::initializer_list<std::int64_t> numbers) const {
  AttributeSpec s = *this;
  s.codes = numbers;
  // The count is checked against values, so a chain that calls Sends before OneOf, or gives {a, b,
  // c} two codes, ends the process while the rows are built.
  if (s.codes.size() != s.values.size()) log::Fatal("the codes of ", name, " do not match its set");
  return s;
}

AttributeSpec AttributeSpec::AtMost(size_t length, std::string_view refusal) const {
  AttributeSpec s = *this;
  s.maxLength = length;
  s.tooLong = refusal;
  return s;
}

AttributeSpec AttributeSpec::Required(Need how, std::string_view refusal, std::string_view alternative) const {
  AttributeSpec s = *this;
  s.need = how;
  s.missing = refusal;
  s.orElse = alternative;
  return s;
}

AttributeSpec AttributeSpec::Between(std::int64_t low, std::int64_t high, std::string_view refusal) const {
  AttributeSpec s = *this;
  s.ranged = true;
  s.least = low;
  s.most = high;
  s.outOfRange = refusal;
  return s;
}

AttributeSpec AttributeSpec::OrExactly(std::int64_t value) const {
  AttributeSpec s = *this;
  s.also = value;
  return s;
}

AttributeSpec AttributeSpec::Names() const {
  AttributeSpec s = *this;
  s.objectName = true;
  return s;
}

AttributeSpec AttributeSpec::NotBlank(std::string_view refusal) const {
  AttributeSpec s = *this;
  s.blank = refusal;
  return s;
}

std::vector<std::string_view> AttributeList::names() const {
  std::vector<std::string_view> out;
  out.reserve(attributes.size());
  for (const AttributeSpec& a : attributes) out.push_back(a.name);
  return out;
}

const AttributeSpec& AttributeList::attribute(std::string_view name) const {
  auto it = std::find_if(attributes.begin(), attributes.end(), [&](const AttributeSpec& a) { return a.name == name; });
  // Each name asked for here is written in a handler's code, so a name missing from the list is a
  // programming fault and ends the process.
  if (it == attributes.end()) log::Fatal("no attribute ", name, " in the list of ", type);
  return *it;
}

base::Error RefuseOtherAttributes(const ResourceBlock& rb, const AttributeList& list) {
  // Lists that ignore other attributes or pass them to a script accept every attribute, so there
  // is nothing to refuse.
  if (list.others != OtherAttributes::Refused) return {};
  base::Error err = rb.allowedFields(list.names());
  // An empty error means every attribute of rb is in the list.
  if (!err) return err;
  // The user is told what the type does take, sorted, ensure aside.
  std::vector<std::string_view> known;
  for (std::string_view n : list.names())
    if (n != "ensure") known.push_back(n);
  std::sort(known.begin(), known.end());
  std::string names;
  for (std::string_view n : known) names += (names.empty() ? "" : ", ") + std::string(n);
  return base::Errorf("%s (known attributes: %s; see docs/resources.md)", err.Message(), names);
}

std::string JoinedSet(const std::vector<std::string_view>& set) {
  std::string out;
  for (size_t i = 0; i < set.size(); ++i) {
    // A comma goes between items and " or " before the last, with no serial comma: {a, b, c} gives
    // "a, b or c", {a, b} gives "a or b", {a} gives "a", and an empty set gives "".
    if (i > 0) out += i + 1 == set.size() ? " or " : ", ";
    out += set[i];
  }
  return out;
}

}  // namespace tessaro::vorn
