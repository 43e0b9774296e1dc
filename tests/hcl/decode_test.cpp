/*
 * Tests that decode parsed bodies: Content checks a body against a BodySchema, JustAttributes
 * accepts attributes only, and the Read helpers evaluate one named attribute into a typed
 * optional. Each test parses its source with parse and then decodes it with a fresh Diagnostics,
 * so the counts, summaries and ranges it checks are exact. Ranges print as file:line,start-end,
 * with the end one column past the last character. The last test checks how Diagnostics turns its
 * entries into one error message.
 */
#include "hcl/decode.h"

#include <gtest/gtest.h>

#include "hcl/parser.h"

namespace hcl = tessaro::hcl;

namespace {

hcl::File parse(const std::string& src) {
  hcl::Diagnostics diags;
  hcl::File f = hcl::ParseFile(src, "c.hcl", diags);
  EXPECT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  return f;
}

// Attributes: tags is optional and name is required, as the MissingRequired case shows. Resource
// blocks take the two labels type and id and may repeat; defaults takes no labels and may appear
// at most once.
const hcl::BodySchema kSchema = {
    {{"tags", false}, {"name", true}},
    {{"resource", {"type", "id"}, hcl::BlockOccurs::Many},
     {"defaults", {}, hcl::BlockOccurs::AtMostOne}},
};

struct DecodeErrCase {
  std::string name;
  std::string src;
  std::string summary;
  std::string subject;
};

class ContentErrors : public testing::TestWithParam<DecodeErrCase> {};

// Each source holds exactly one schema violation, so exactly one diagnostic is required.
TEST_P(ContentErrors, Reports) {
  const auto& c = GetParam();
  hcl::File f = parse(c.src);
  hcl::Diagnostics diags;
  hcl::BodyContent content = hcl::Content(f.body, kSchema, diags);
  ASSERT_EQ(diags.size(), 1u) << diags.AsError().Message();
  EXPECT_EQ(diags[0].summary, c.summary);
  ASSERT_TRUE(diags[0].subject.has_value());
  EXPECT_EQ(diags[0].subject->String(), c.subject);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContentErrors,
    testing::Values(
        DecodeErrCase{"UnknownAttribute", "name = 1\nother = 2\n", "Unsupported argument", "c.hcl:2,1-6"},
        DecodeErrCase{"UnknownBlock", "name = 1\nthing {}\n", "Unsupported block type", "c.hcl:2,1-6"},
        DecodeErrCase{"MissingRequired", "tags = []\n", "Missing required argument", "c.hcl:2,1-1"},
        DecodeErrCase{"MissingLabel", "name = 1\nresource \"login\" {\n}\n", "Missing id for resource", "c.hcl:2,18-19"},
        DecodeErrCase{"ExtraLabel", "name = 1\ndefaults x {}\n", "Extraneous label for defaults", "c.hcl:2,10-11"},
        DecodeErrCase{"SecondSingleton", "name = 1\ndefaults {}\ndefaults {}\n", "Duplicate defaults block",
                "c.hcl:3,1-11"}),
    [](const auto& info) { return info.param.name; });

// The errors are the unknown attribute bad and the one-label resource "db". Content still keeps
// name and the resource with two labels. The ranges cover the whole attribute (1-11), its name
// (1-5) and the quoted value (8-11).
TEST(Content, KeepsWhatFitsBesideErrors) {
  hcl::File f = parse("name = \"x\"\nbad = 1\nresource \"login\" \"sa\" {\n  a = 1\n}\nresource \"db\" {}\n");
  hcl::Diagnostics diags;
  hcl::BodyContent content = hcl::Content(f.body, kSchema, diags);
  EXPECT_EQ(diags.ErrorCount(), 2u);
  EXPECT_EQ(content.attributes.size(), 1u);
  ASSERT_EQ(content.blocks.size(), 1u);
  EXPECT_EQ(content.blocks[0].labels, (std::vector<std::string>{"login", "sa"}));
  const hcl::Attribute& name = content.attributes.at("name");
  EXPECT_EQ(name.range.String(), "c.hcl:1,1-11");
  EXPECT_EQ(name.name_range.String(), "c.hcl:1,1-5");
  EXPECT_EQ(name.expr->range.String(), "c.hcl:1,8-11");
}

// The block is reported, but the attribute a before it is still returned.
TEST(JustAttributes, RefusesBlocks) {
  hcl::File f = parse("a = 1\ninner {}\n");
  hcl::Diagnostics diags;
  hcl::Attributes attrs = hcl::JustAttributes(f.body, diags);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "Unexpected \"inner\" block");
  EXPECT_EQ(diags[0].subject->String(), "c.hcl:2,1-6");
  EXPECT_EQ(attrs.size(), 1u);
}

// Parsed once per test in SetUp. The diagnostics from JustAttributes are dropped because the
// source has no blocks. ctx_ binds v so that ref = v can be read.
class TypedReads : public testing::Test {
 protected:
  void SetUp() override {
    file_ = parse(
        "text = \"  x  \"\nempty = \"\"\nnum = 30\nfrac = 1.5\nhuge = 1e30\nquoted = \"7\"\nflag = true\n"
        "sflag = \"false\"\nlist = [\"a\", 2, true]\nnolist = []\nstr = \"a\"\nnul = null\nref = v\n");
    hcl::Diagnostics d;
    attrs_ = hcl::JustAttributes(file_.body, d);
  }
  hcl::File file_;
  hcl::Attributes attrs_;
  hcl::EvalContext ctx_ = hcl::EvalContext::With({{"v", hcl::Value::String("var")}});
};

// Absent and null attributes both give nullopt, while an empty string gives "", so absence stays
// distinct from emptiness. Elements are converted to text, so ["a", 2, true] reads as "a", "2",
// "true". Quoted "false" and "7" convert to a bool and an int. ReadAny returns the tuple
// unconverted.
TEST_F(TypedReads, KeepAbsentApartFromEmpty) {
  hcl::Diagnostics diags;
  EXPECT_EQ(hcl::ReadText(attrs_, "text", ctx_, diags), std::optional<std::string>("  x  "));
  EXPECT_EQ(hcl::ReadText(attrs_, "empty", ctx_, diags), std::optional<std::string>(""));
  EXPECT_EQ(hcl::ReadText(attrs_, "absent", ctx_, diags), std::nullopt);
  EXPECT_EQ(hcl::ReadText(attrs_, "nul", ctx_, diags), std::nullopt);
  EXPECT_EQ(hcl::ReadText(attrs_, "ref", ctx_, diags), std::optional<std::string>("var"));
  auto none = hcl::ReadTextList(attrs_, "nolist", ctx_, diags);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(hcl::ReadTextList(attrs_, "absent", ctx_, diags), std::nullopt);
  EXPECT_EQ(hcl::ReadTextList(attrs_, "list", ctx_, diags),
            std::optional<std::vector<std::string>>({"a", "2", "true"}));
  EXPECT_EQ(hcl::ReadBool(attrs_, "flag", ctx_, diags), std::optional<bool>(true));
  EXPECT_EQ(hcl::ReadBool(attrs_, "sflag", ctx_, diags), std::optional<bool>(false));
  EXPECT_EQ(hcl::ReadInt(attrs_, "num", ctx_, diags), std::optional<std::int64_t>(30));
  EXPECT_EQ(hcl::ReadInt(attrs_, "quoted", ctx_, diags), std::optional<std::int64_t>(7));
  auto any = hcl::ReadAny(attrs_, "list", ctx_, diags);
  ASSERT_TRUE(any.has_value());
  EXPECT_EQ(any->kind(), hcl::Kind::Tuple);
  EXPECT_FALSE(diags.HasErrors()) << diags.AsError().Message();
}

// Each failure returns nullopt and one diagnostic whose subject is only the value's range. For
// frac = 1.5 that is column 8, after the four-letter name and " = ". 1.5 is not a whole number,
// and 1e30 is beyond the 64-bit range.
TEST_F(TypedReads, ReportFailuresWithTheValueRange) {
  struct Case {
    std::string attr;
    std::string kind;
    std::string detail;
    std::string subject;
  };
  for (const auto& c : std::vector<Case>{
           {"frac", "int", "Inappropriate value for attribute \"frac\": a whole number is required.", "c.hcl:4,8-11"},
           {"huge", "int", "Inappropriate value for attribute \"huge\": the number is out of range for a 64-bit whole number.",
            "c.hcl:5,8-12"},
           {"text", "int", "Inappropriate value for attribute \"text\": a number is required.", "c.hcl:1,8-15"},
           {"num", "bool", "Inappropriate value for attribute \"num\": a bool is required.", "c.hcl:3,7-9"},
           {"str", "list", "Inappropriate value for attribute \"str\": a list is required.", "c.hcl:11,7-10"},
           {"list", "text", "Inappropriate value for attribute \"list\": a string is required.", "c.hcl:9,8-22"},
       }) {
    hcl::Diagnostics diags;
    // Starts true, so a kind that matches no branch below makes the check fail.
    bool got_value = true;
    if (c.kind == "int") got_value = hcl::ReadInt(attrs_, c.attr, ctx_, diags).has_value();
    if (c.kind == "bool") got_value = hcl::ReadBool(attrs_, c.attr, ctx_, diags).has_value();
    if (c.kind == "list") got_value = hcl::ReadTextList(attrs_, c.attr, ctx_, diags).has_value();
    if (c.kind == "text") got_value = hcl::ReadText(attrs_, c.attr, ctx_, diags).has_value();
    EXPECT_FALSE(got_value) << c.attr;
    ASSERT_EQ(diags.size(), 1u) << c.attr;
    EXPECT_EQ(diags[0].summary, "Incorrect attribute value type");
    EXPECT_EQ(diags[0].detail, c.detail);
    EXPECT_EQ(diags[0].subject->String(), c.subject) << c.attr;
  }
}

// A default-built EvalContext refuses references. Error() joins the subject, the summary and the
// detail with ": " and "; ".
TEST_F(TypedReads, LiteralContextRefusesReferences) {
  hcl::Diagnostics diags;
  EXPECT_EQ(hcl::ReadText(attrs_, "ref", hcl::EvalContext{}, diags), std::nullopt);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "Variables not allowed");
  EXPECT_EQ(diags[0].Error(), "c.hcl:13,7-8: Variables not allowed; Variables may not be used here.");
}

// AsError is ok when there are no entries. Otherwise it gives the first entry and a count of the
// others. A range over two lines prints as 2,1-3,4, and an empty detail drops the "; " part.
TEST(Diagnostics, AsErrorCountsTheOthers) {
  hcl::Diagnostics diags;
  EXPECT_TRUE(diags.AsError().ok());
  diags.Error("First", "one", hcl::Range{"f.hcl", {1, 1, 0}, {1, 3, 2}});
  EXPECT_EQ(diags.AsError().Message(), "f.hcl:1,1-3: First; one");
  diags.Error("Second", "two", std::nullopt);
  diags.Error("Third", "", hcl::Range{"f.hcl", {2, 1, 5}, {3, 4, 12}});
  EXPECT_EQ(diags.AsError().Message(), "f.hcl:1,1-3: First; one, and 2 other diagnostic(s)");
  EXPECT_EQ(diags[2].Error(), "f.hcl:2,1-3,4: Third");
}

}  // namespace
