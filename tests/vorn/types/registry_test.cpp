// The registry of resource types against what reads and handles each one:
// for every type and every rule its rows hold (a set, a range, a length, a
// required attribute, a kind, literal or with variables, a name of a
// server object), the reading the check before sending makes and hands to
// the handler refuses exactly what the row says, with the text the row
// makes, and a changed row changes that text. docs/resources.md is held to
// the same rows by resources_doc_test.cpp.

#include "vorn/types/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/format.h"
#include "hcl/value.h"
#include "vorn/kit/reading.h"
#include "vorn/config/name_length.h"
#include "vorn/config/resource_file.h"
#include "vorn/run/dispatch.h"

namespace tessaro::vorn {
namespace {

// An HCL expression of the attribute's kind that its rules accept.
std::string goodValue(const AttributeSpec& a) {
  switch (a.kind) {
    case AttrKind::Bool: return "true";
    case AttrKind::Number: return std::to_string(a.ranged ? a.least : 1);
    case AttrKind::List: return "[\"x\"]";
    case AttrKind::Map: return "{}";
    case AttrKind::Text:
    case AttrKind::Any: break;
  }
  return a.values.empty() ? "\"x\"" : "\"" + std::string(a.values.front()) + "\"";
}

// An expression of another kind than the attribute's.
std::string wrongKind(const AttributeSpec& a) {
  switch (a.kind) {
    case AttrKind::Bool: return "\"yes\"";
    case AttrKind::Number: return "\"x\"";
    default: return "true";
  }
}

// The value of a variable standing for goodValue.
hcl::Value goodVariable(const AttributeSpec& a) {
  switch (a.kind) {
    case AttrKind::Bool: return hcl::Value::Bool(true);
    case AttrKind::Number: return hcl::Value::Int(a.ranged ? a.least : 1);
    case AttrKind::List: return hcl::Value::List({hcl::Value::String("x")});
    default: break;
  }
  return hcl::Value::String(a.values.empty() ? "x" : std::string(a.values.front()));
}

// A resource of the type "t"::"r" whose first attribute (on line 2 of its
// file) is a = expr, followed by every other required attribute with a
// value its rules accept; an empty expr leaves a out.
ResourceBlock resource(const TypeDescription& t, std::string_view attr, const std::string& expr) {
  std::string body;
  if (!expr.empty()) body += std::string(attr) + " = " + expr + "\n";
  for (const AttributeSpec& a : t.rows().attributes)
    if (a.need != Need::Optional && a.name != attr) body += std::string(a.name) + " = " + goodValue(a) + "\n";
  std::string text = "resource \"" + std::string(t.type) + "\" \"r\" {\n" + body + "}\n";
  hcl::Diagnostics diags;
  hcl::File f = ParseConfigFile(text, "t.hcl", diags);
  ResourceBlock rb = NewResourceBlock(std::string(t.type), "r");
  EXPECT_FALSE(diags.HasErrors()) << text;
  if (f.body.blocks.empty()) return rb;
  DecodeResourceBody(f.body.blocks[0], hcl::EvalContext{}, diags, rb);
  rb.Ensure = t.rows().ensures.empty() ? "present" : std::string(t.rows().ensures.front());
  rb.FileName = "t.hcl";
  return rb;
}

// A context with the variable v.
ParseContext withVariable(hcl::Value v) {
  ParseContext ctx = NewParseContext();
  ctx.AddVariable("var", hcl::Value::Object({{"v", std::move(v)}}));
  return ctx;
}

// The faults of the resource's reading, as the check before sending and
// the handler get them.
std::vector<std::string> faults(const ResourceBlock& rb, const ParseContext& ctx) {
  std::vector<std::string> out;
  for (const auto& e : ReadingFaults(rb, ctx)) out.push_back(e.Said(rb.ResourceType + "::" + rb.ResourceID).Message());
  return out;
}

bool anyHolds(const std::vector<std::string>& messages, std::string_view part) {
  for (const auto& m : messages)
    if (m.find(part) != std::string::npos) return true;
  return false;
}

// The messages at the place of the first attribute (line 2).
std::vector<std::string> atFirst(const std::vector<std::string>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages)
    if (m.find("t.hcl:2,") != std::string::npos) out.push_back(m);
  return out;
}

// The rule of a row that a table case checks, one per kind of rule.
enum class Rule { Set, Range, Length, Required, Kind, Evaluation, Names };

std::string ruleName(Rule r) {
  switch (r) {
    case Rule::Set: return "set";
    case Rule::Range: return "range";
    case Rule::Length: return "length";
    case Rule::Required: return "required";
    case Rule::Kind: return "kind";
    case Rule::Evaluation: return "literal or variables";
    case Rule::Names: return "names an object";
  }
  return "";
}

// Checks one rule of one row; returns false when the row holds no such rule.
bool checkRule(const TypeDescription& t, const AttributeSpec& a, Rule rule) {
  const std::string where = std::string(t.type) + "." + std::string(a.name) + " (" + ruleName(rule) + ")";
  const ParseContext none = NewParseContext();
  if (a.reading == Reading::Unread && rule != Rule::Required) return false;
  switch (rule) {
    case Rule::Set: {
      if (a.values.empty()) return false;
      auto got = faults(resource(t, a.name, "\"zz9\""), none);
      std::string want = a.CheckText("zz9", "r").Message();
      EXPECT_TRUE(anyHolds(got, want)) << where << ": want " << want << " in " << ::testing::PrintToString(got);
      // The refusal states the row's set: another set, another text.
      AttributeSpec other = a.OneOf({"only"}, a.letters, a.outsideSet);
      EXPECT_NE(other.CheckText("zz9", "r").Message().find("only"), std::string::npos) << where;
      return true;
    }
    case Rule::Range: {
      if (!a.ranged) return false;
      std::int64_t outside = a.most == INT64_MAX ? a.least - 1 : a.most + 1;
      if (a.also && *a.also == outside) outside = a.least - 2;
      auto got = faults(resource(t, a.name, std::to_string(outside)), none);
      std::string want = a.CheckNumber(outside, "r").Message();
      EXPECT_FALSE(want.empty()) << where;
      EXPECT_TRUE(anyHolds(got, want)) << where << ": want " << want << " in " << ::testing::PrintToString(got);
      AttributeSpec other = a.Between(a.least + 1, a.most, a.outOfRange);
      EXPECT_NE(other.CheckNumber(a.least, "r").Message().find(std::to_string(a.least + 1)), std::string::npos)
          << where << ": " << other.CheckNumber(a.least, "r").Message();
      return true;
    }
    case Rule::Length: {
      if (a.maxLength == 0) return false;
      std::string longer(a.maxLength + 1, 'a');
      auto got = faults(resource(t, a.name, "\"" + longer + "\""), none);
      std::string want = a.CheckText(longer, "r").Message();
      EXPECT_TRUE(anyHolds(got, want)) << where << ": want " << want;
      AttributeSpec other = a.AtMost(a.maxLength - 1, a.tooLong);
      EXPECT_NE(other.CheckText(std::string(a.maxLength, 'a'), "r").Message().find(std::to_string(a.maxLength - 1)),
                std::string::npos)
          << where;
      return true;
    }
    case Rule::Required: {
      if (a.need == Need::Optional || !a.orElse.empty()) return false;
      auto got = faults(resource(t, a.name, ""), none);
      std::string want = a.missing.empty() ? "missing attribute: " + std::string(a.name) : "";
      if (want.empty()) return !got.empty();
      EXPECT_TRUE(anyHolds(got, want)) << where << ": " << ::testing::PrintToString(got);
      // Refused once: by the row, not again by its reader.
      size_t n = 0;
      for (const auto& m : got) n += m.find("'" + std::string(a.name) + "'") != std::string::npos || m.find(want) != std::string::npos;
      EXPECT_EQ(n, 1u) << where << ": " << ::testing::PrintToString(got);
      return true;
    }
    case Rule::Kind: {
      if (a.kind == AttrKind::Any) return false;
      auto got = faults(resource(t, a.name, wrongKind(a)), none);
      if (a.kind == AttrKind::Map) {
        EXPECT_TRUE(anyHolds(got, "'" + std::string(a.name) + "' isn't a map")) << where;
        return true;
      }
      EXPECT_TRUE(anyHolds(got, "is required, got")) << where << ": " << ::testing::PrintToString(got);
      EXPECT_FALSE(atFirst(got).empty()) << where << ": " << ::testing::PrintToString(got);
      return true;
    }
    case Rule::Evaluation: {
      if (a.kind == AttrKind::Any || a.kind == AttrKind::Map) return false;
      ParseContext ctx = withVariable(goodVariable(a));
      auto written = atFirst(faults(resource(t, a.name, goodValue(a)), ctx));
      auto got = atFirst(faults(resource(t, a.name, "var.v"), ctx));
      // Through a variable, the value is judged as if written; read
      // literally, the variable itself is refused.
      if (a.reading == Reading::Variables) {
        EXPECT_EQ(got.size(), written.size()) << where << ": " << ::testing::PrintToString(got);
      } else {
        EXPECT_TRUE(anyHolds(got, "Variables not allowed")) << where << ": read literally, a variable is refused: "
                                          << ::testing::PrintToString(got);
      }
      return true;
    }
    case Rule::Names: {
      if (!a.objectName) return false;
      std::string name(kMaxNameLength + 1, 'n');
      std::string expr = a.kind == AttrKind::List ? "[\"" + name + "\"]" : "\"" + name + "\"";
      ResourceBlock rb = resource(t, a.name, expr);
      EXPECT_TRUE(CheckNameLengths(rb, NewParseContext(), "t.hcl")) << where;
      return true;
    }
  }
  return false;
}

// Walks every type of the registry and every rule each of its rows holds.
TEST(Registry, EveryRuleOfEveryRowIsWhatTheReadingRefuses) {
  std::map<Rule, size_t> seen;
  for (const TypeDescription& t : ResourceTypes()) {
    for (const AttributeSpec& a : t.rows().attributes)
      for (Rule r : {Rule::Set, Rule::Range, Rule::Length, Rule::Required, Rule::Kind, Rule::Evaluation, Rule::Names})
        if (checkRule(t, a, r)) ++seen[r];
  }
  // Every kind of rule is held by some row, so none goes unchecked.
  for (Rule r : {Rule::Set, Rule::Range, Rule::Length, Rule::Required, Rule::Kind, Rule::Evaluation, Rule::Names})
    EXPECT_GT(seen[r], 0u) << ruleName(r);
}

// Each type's description is whole, and its references and credential
// name attributes of its own rows.
TEST(Registry, EveryDescriptionNamesItsOwnRows) {
  std::vector<std::string_view> types;
  for (const TypeDescription& t : ResourceTypes()) {
    if (!t.compositeBlock) types.push_back(t.type);
    EXPECT_NE(t.read, nullptr) << t.type;
    EXPECT_NE(t.handle, nullptr) << t.type;
    EXPECT_NE(t.key, nullptr) << t.type;
    // A composite block's attributes are its own schema's, not rows.
    for (const ObjectReference& ref : t.compositeBlock ? std::vector<ObjectReference>{} : t.references) {
      const AttributeSpec& a = t.rows().attribute(ref.attribute);
      EXPECT_TRUE(a.objectName) << t.type << "." << ref.attribute << " names an object";
    }
    if (t.credential) {
      EXPECT_EQ(t.rows().attribute(t.credential->attribute).kind, AttrKind::Text) << t.type;
    }
    // The reading carries the resource's labels and ensure.
    auto reading = t.read(resource(t, "", ""), NewParseContext());
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->type, t.type);
    EXPECT_EQ(reading->id, "r");
    EXPECT_FALSE(reading->ensure.empty());
  }
  EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
  EXPECT_EQ(types, HandledResourceTypes());
}

}  // namespace
}  // namespace tessaro::vorn
