/*
 * Checks ResourceBlock, one configured resource with its type, id, URN, attributes and optional
 * dependency and version lists. Blocks built in code through AddString, AddBool or direct inserts
 * are read by the same ReadText, ReadBool and ReadNumber as parsed ones. The tests pin how a
 * reading error is prefixed with the block's place, that both Copy and plain copying keep clear of
 * the original's later changes, how Merge refuses another type or URN and otherwise takes the
 * later block's fields and attributes, and the location text.
 */
#include "vorn/config/resource_block.h"

#include <gtest/gtest.h>

#include "vorn/kit/attribute_reads.h"
#include "vorn/config/block_util.h"

namespace tessaro::vorn {
namespace {

using testing::BlockFrom;
using Strings = std::vector<std::string>;

TEST(ResourceBlock, BuiltBlocksReadLikeWrittenOnes) {
  ResourceBlock rb = NewResourceBlock("database_user", "u1");
  EXPECT_TRUE(rb.Attributes.empty());
  EXPECT_FALSE(rb.DependsOn.has_value());
  hcl::Range r{"login.hcl", {4, 3, 40}, {4, 19, 56}};
  rb.AddString("user", "  Jose\u0301 ", r);  // decomposed é
  rb.AddBool("enabled", true, r);
  rb.Attributes.insert_or_assign("database", stringAttribute("Sales"));
  // Read this way, the value comes back trimmed and with the decomposed e and combining accent
  // joined into the single é.
  EXPECT_EQ(ReadText(rb, ParseContext{}, "user", true).value(), "Jos\u00e9");
  // AddString keeps the range it was given, so messages about the attribute point at it.
  EXPECT_EQ(rb.GetAttribute("user")->range, r);
  EXPECT_EQ(ReadBool(rb, "enabled").value(), true);
  EXPECT_EQ(ReadText(rb, ParseContext{}, "database", true).value(), "Sales");
  // An attribute inserted directly still reports its key as its name.
  EXPECT_EQ(rb.GetAttribute("database")->name, "database");
  // The range of a built attribute shows in the messages about it.
  EXPECT_EQ(ReadNumber(rb, ParseContext{}, "user").error().InPlace().Message(),
            "login.hcl:4,3-19: a whole number is required, got string");
}

// A reading error names the block once, by its place: an attribute's place
// is known by the attribute, so a cause that merely reads like one (a
// resource id or a value holding " @ ") is kept as written.
TEST(ResourceBlock, AReadingErrorPlacesItsAttributeByTheAttribute) {
  ResourceBlock rb = NewResourceBlock("login", "a @ b");
  hcl::Range r{"f.hcl", {2, 3, 20}, {2, 9, 26}};
  // DefRange supplies the line shown as "(f.hcl:1)" in the place prefix.
  rb.DefRange = hcl::Range{"f.hcl", {1, 1, 0}, {1, 5, 4}};
  rb.FileName = "f.hcl";
  rb.AddString("sid", "x", r);
  const base::Error cause = base::New("a bool is required, got string");
  // Said adds the block's name to the fault, but ReadingError prefixes the place itself, so the
  // name appears once and the result matches the next case; the attribute's range follows the
  // place, once.
  EXPECT_EQ(rb.ReadingError(Fault::At(*rb.GetAttribute("sid"), cause).Said("login::a @ b")).Message(),
            "login::a @ b (f.hcl:1): f.hcl:2,3-9: a bool is required, got string");
  EXPECT_EQ(rb.ReadingError(Fault::At(*rb.GetAttribute("sid"), cause)).Message(),
            "login::a @ b (f.hcl:1): f.hcl:2,3-9: a bool is required, got string");
  // A plain wrap that is not a Fault keeps its text whole, " @ " and all, after the place.
  EXPECT_EQ(rb.ReadingError(base::Wrap("login::a @ b @ home", cause)).Message(),
            "login::a @ b (f.hcl:1): login::a @ b @ home: a bool is required, got string");
}

TEST(ResourceBlock, CopiesAreIndependent) {
  ResourceBlock orig = BlockFrom("login", "a", "name = \"a\"\nx = 1");
  orig.DependsOn = Strings{"/login/b"};
  orig.ForVersions = Strings{};
  ResourceBlock copy = orig.Copy();
  // Both Copy and assignment copy deep: the attribute map and the optional lists are separate from
  // the original's, as the loop below shows.
  ResourceBlock plain = orig;
  orig.AddString("name", "changed", {});
  orig.Attributes.erase("x");
  orig.DependsOn->push_back("/login/c");
  orig.ForVersions->push_back("2019");
  for (const ResourceBlock* c : {&copy, &plain}) {
    EXPECT_EQ(ReadText(*c, ParseContext{}, "name", true).value(), "a");
    EXPECT_TRUE(c->Exists("x"));
    EXPECT_EQ(c->DependsOn, Strings{"/login/b"});
    EXPECT_EQ(c->ForVersions, Strings{});
  }
  // Copying a block with no lists keeps them unset rather than making them empty.
  ResourceBlock none = NewResourceBlock("login", "a").Copy();
  EXPECT_FALSE(none.DependsOn.has_value());
  EXPECT_FALSE(none.ForVersions.has_value());
}

TEST(ResourceBlock, MergeRefusesAnotherTypeOrURN) {
  struct Case {
    const char *type, *urn, *want;
  } cases[] = {
      {"database", "/login/a", "mismatched types: login <= database"},
      {"login", "/login/b", "mismatched urns: /login/a <= /login/b"},
  };
  for (const auto& c : cases) {
    ResourceBlock a = NewResourceBlock("login", "a");
    a.URN = "/login/a";
    ResourceBlock b = NewResourceBlock(c.type, "a");
    b.URN = c.urn;
    // On a refusal the receiver is left as it was; the message reads receiver <= argument.
    EXPECT_EQ(a.Merge(b).Message(), c.want);
    EXPECT_EQ(a.ResourceType, "login");
  }
}

TEST(ResourceBlock, MergeTakesTheLaterBlock) {
  ResourceBlock a = BlockFrom("login", "A", "name = \"a\"\nx = 1");
  a.URN = "/login/a";
  a.Ensure = "present";
  a.ForVersions = Strings{"2019"};
  ResourceBlock b = BlockFrom("login", "a2", "x = 2\ny = 3");
  b.URN = "/login/a";
  b.Ensure = "absent";
  b.FileName = "later.hcl";
  b.ProcessConfig.PushFile = "p.sql";
  b.DependsOn = Strings{"/login/z", "/login/y", "/login/z"};
  // Identity fields, file, process config and ensure come from b; attributes merge by key with b
  // winning (x becomes 2) while a's other keys stay (name).
  ASSERT_FALSE(a.Merge(b));
  EXPECT_EQ(a.ResourceID, "a2");
  EXPECT_EQ(a.FileName, "later.hcl");
  EXPECT_EQ(a.ProcessConfig.PushFile, "p.sql");
  EXPECT_EQ(a.Ensure, "absent");
  EXPECT_EQ(ReadText(a, ParseContext{}, "name", true).value(), "a");
  EXPECT_EQ(ReadNumber(a, ParseContext{}, "x").value(), 2);
  EXPECT_EQ(ReadNumber(a, ParseContext{}, "y").value(), 3);
  // b named /login/z twice; the merge keeps one, at its first position.
  EXPECT_EQ(a.DependsOn, (Strings{"/login/z", "/login/y"}));
  // b left ForVersions unset, so a's list survives.
  EXPECT_EQ(a.ForVersions, Strings{"2019"});
  // A block with no dependencies gets an empty list from a merge.
  ResourceBlock c = NewResourceBlock("login", "a");
  c.URN = "/login/a";
  ResourceBlock d = c;
  ASSERT_FALSE(c.Merge(d));
  EXPECT_EQ(c.DependsOn, Strings{});
}

TEST(ResourceBlock, Location) {
  ResourceBlock rb = NewResourceBlock("login", "sa");
  rb.FileName = "nodes/a.hcl";
  // File first, then type::id.
  EXPECT_EQ(rb.GetLocation(), "file 'nodes/a.hcl' for login::sa");
}

}  // namespace
}  // namespace tessaro::vorn
