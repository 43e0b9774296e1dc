/*
 * Tests how tag files are read into a TagTree and how GetTagResults expands a list of tags into an
 * ordered list. Most tests write tag files into the in-memory configuration that a
 * `testing::MemConfig` installs, then read the tree with `GetTagTree`. Others fill `Children` and
 * `Files` by hand to reach cycles, the depth limit and shared subtrees directly. The tree maps
 * each tag to the tags it lists, and `Files` maps a tag to the file that lists them for use in
 * error messages.
 */
#include "vorn/config/tag_tree.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "vorn/config/mem_fs.h"
#include "vorn/config/parsed_file.h"
#include "vorn/config/resource_file.h"

namespace tessaro::vorn {
namespace {

using Strings = std::vector<std::string>;

// Builds one tags line: {"iis", "dotnet"} gives `tags = ["iis", "dotnet"]` and a newline. Only the
// first element has no comma before it, and an empty list gives `tags = []`.
std::string tagsFile(const Strings& tags) {
  std::string s = "tags = [";
  for (size_t i = 0; i < tags.size(); ++i) s += (i ? ", \"" : "\"") + tags[i] + "\"";
  return s + "]\n";
}

// The tree of the configuration installed by the caller.
TagTree treeOf() {
  // GetTagTree reads whatever configuration the caller's MemConfig installed, so that MemConfig
  // must be alive here; on failure the test is marked failed and an empty tree lets it go on.
  auto tree = GetTagTree();
  EXPECT_TRUE(tree) << tree.error().Message();
  return tree ? *tree : TagTree{};
}

TEST(TagTree, NoFolder) {
  testing::MemConfig cfg;
  TagTree tree = treeOf();
  EXPECT_TRUE(tree.Children.empty());
  // With no tags folder the inputs come back unexpanded, and "WEB" is dropped as a repeat of "Web"
  // while the first spelling is kept.
  EXPECT_EQ(tree.GetTagResults({"Web", "db", "WEB"}).value(), (Strings{"Web", "db"}));
}

TEST(TagTree, Expansions) {
  testing::MemConfig cfg;
  cfg.Write("tags/web.hcl", tagsFile({"iis", "dotnet"}) + "resource \"login\" \"x\" {}\n");
  cfg.Write("tags/iis.hcl", tagsFile({"windows"}));
  cfg.Write("tags/Caps.hcl", tagsFile({"IIS"}));
  cfg.Write("tags/a.b.hcl", tagsFile({"c"}));
  cfg.Write("tags/plain", tagsFile({"p"}));
  cfg.Write("tags/empty.hcl", "tags = []\n");
  cfg.Write("tags/none.hcl", "");
  cfg.Write("tags/later.hcl", tagsFile({"first"}));
  cfg.Write("tags/later.txt", tagsFile({"second"}));
  TagTree tree = treeOf();
  // Six entries are expected: web, iis, Caps, a.b, plain and later. A file without an extension
  // still counts, and tag files with an empty or missing list add no entry.
  EXPECT_EQ(tree.Children.size(), 6u);
  EXPECT_EQ(tree.Children.at("a.b"), Strings{"c"});
  EXPECT_EQ(tree.Children.at("plain"), Strings{"p"});
  EXPECT_FALSE(tree.Children.contains("empty"));
  EXPECT_FALSE(tree.Children.contains("none"));
  EXPECT_EQ(tree.Children.at("later"), Strings{"second"});
  struct Case {
    Strings in, want;
  } cases[] = {
      {{"web"}, {"web", "iis", "windows", "dotnet"}},
      {{"web", "iis"}, {"web", "iis", "windows", "dotnet"}},
      {{"Web"}, {"Web"}},
      // Children stay as written and are looked up by their exact text.
      {{"Caps"}, {"Caps", "IIS"}},
      {{"iis", "Caps"}, {"iis", "windows", "Caps"}},
      {{"a.b", "none"}, {"a.b", "c", "none"}},
  };
  // Expansion is depth first, each tag followed by what it lists. For example, web gives web, iis,
  // windows, dotnet, and an input already reached (iis in the second case) appears only once.
  for (const auto& c : cases) EXPECT_EQ(tree.GetTagResults(c.in).value(), c.want) << ::testing::PrintToString(c.in);
}

// A tag file is parsed once in a run, however often the tree is read: the
// tree and the target's resource map share its parse.
TEST(TagTree, EachTagFileIsParsedOnce) {
  testing::MemConfig cfg;
  const std::string src = tagsFile({"iis", "parsed-once"});
  cfg.Write("tags/web.hcl", src);
  // Only the difference is checked, so parses counted before this test do not matter.
  int before = ParseCount("tags/web.hcl");
  for (int round = 0; round < 2; ++round) EXPECT_EQ(treeOf().Children.at("web"), (Strings{"iis", "parsed-once"}));
  auto parsed = ReadParsedFile("tags/web.hcl");
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)->src, src);
  // Two tree reads plus a direct read must add up to exactly one parse.
  EXPECT_EQ(ParseCount("tags/web.hcl") - before, 1);
}

TEST(TagTree, BadEntriesFailTheTree) {
  struct Case {
    const char *path, *src, *want;
  } cases[] = {
      {"tags/sub/x.hcl", "", "fs.readfile: "},
      {"tags/bad.hcl", "tags = [", "tags/bad.hcl:"},
      {"tags/var.hcl", "tags = [env]", "getresourceblocks: bad.hcl"},
      {"tags/attr.hcl", "other = 1", "tags/attr.hcl:1,1-6: Unsupported argument"},
  };
  // Each case gets its own MemConfig, so exactly one bad entry is present.
  for (const auto& c : cases) {
    testing::MemConfig cfg;
    cfg.Write(c.path, c.src);
    auto tree = GetTagTree();
    ASSERT_FALSE(tree.has_value()) << c.path;
    // This case is checked for a phrase inside the message rather than for its listed prefix.
    if (std::string_view(c.path) == "tags/var.hcl") {
      EXPECT_NE(tree.error().Message().find("Variables not allowed"), std::string::npos) << tree.error().Message();
    } else {
      EXPECT_TRUE(tree.error().Message().starts_with(c.want)) << tree.error().Message();
    }
  }
}

TEST(TagTree, CyclesAndDepth) {
  TagTree tree;
  tree.Children = {{"x", {"x"}}, {"a", {"b"}}, {"b", {"a"}}};
  // Only a and b have files, so the x cycle is named by tags and the a/b cycle by file paths.
  tree.Files = {{"a", "tags/a.hcl"}, {"b", "tags/b.hcl"}};
  // A cycle is said as one, by the files of its tags.
  EXPECT_EQ(tree.GetTagResults({"x"}).error().Message(), "tag cycle: x -> x");
  EXPECT_EQ(tree.GetTagResults({"a"}).error().Message(), "tag cycle: tags/a.hcl -> tags/b.hcl -> tags/a.hcl");
  // c and d list nothing, so b is the first cycle member reached and the cycle is reported
  // starting from it.
  EXPECT_EQ(tree.GetTagResults({"c", "b", "d"}).error().Message(),
            "tag cycle: tags/b.hcl -> tags/a.hcl -> tags/b.hcl");
  // A chain below t0: t0 -> t1 -> ... -> tN.
  auto chain = [](int n) {
    TagTree t;
    // chain(n) has entries t0 to t(n-1), and each points at the next; t(n) is a leaf. Input tags
    // stand at depth 0, so t100 is at depth 100.
    for (int i = 0; i < n; ++i) t.Children[base::Sprintf("t%d", i)] = {base::Sprintf("t%d", i + 1)};
    return t;
  };
  auto ok = chain(100).GetTagResults({"t0"});
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->size(), 101u);
  // In chain(101), t101 sits at depth 101, one past the limit.
  EXPECT_EQ(chain(101).GetTagResults({"t0"}).error().Message(), "tag depth exceeded 100: t101");
  // A finished subtree met again deeper still counts against the limit.
  TagTree deep = chain(60);
  deep.Children["top"] = {"t0", "m0"};
  for (int i = 0; i < 50; ++i) deep.Children[base::Sprintf("m%d", i)] = {i == 49 ? "t0" : base::Sprintf("m%d", i + 1)};
  // top (0) goes to m0 (1) and on to m49 (50), reaching t0 again at 51; t50 then reaches depth
  // 101, even though t0's subtree was already finished through top's first child.
  EXPECT_EQ(deep.GetTagResults({"top"}).error().Message(), "tag depth exceeded 100: t50");
  // With m0 as an input at depth 0, t0 is reached at 50 and t51 at 101.
  EXPECT_EQ(deep.GetTagResults({"t0", "m0"}).error().Message(), "tag depth exceeded 100: t51");
  TagTree fits = chain(40);
  for (int i = 0; i < 50; ++i) fits.Children[base::Sprintf("m%d", i)] = {i == 49 ? "t0" : base::Sprintf("m%d", i + 1)};
  auto both = fits.GetTagResults({"t0", "m0"});
  ASSERT_TRUE(both) << both.error().Message();
  // Through the m chain, t0 stands at 50 and t40 at 90, within the limit. The result holds 41 t
  // tags plus 50 m tags, 91 in all.
  EXPECT_EQ(both->size(), 91u);
}

TEST(TagTree, SharedChildrenFinishQuickly) {
  // 30 levels, each of two tags that both list the two tags of the next.
  TagTree tree;
  for (int i = 0; i < 30; ++i) {
    Strings next = {base::Sprintf("l%d_a", i + 1), base::Sprintf("l%d_b", i + 1)};
    tree.Children[base::Sprintf("l%d_a", i)] = next;
    tree.Children[base::Sprintf("l%d_b", i)] = next;
  }
  // A walk of every path would visit about 2^30 of them; the result has 31 levels of two tags, 62
  // in all.
  auto got = tree.GetTagResults({"l0_a", "l0_b"});
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 62u);
  EXPECT_EQ((*got)[0], "l0_a");
  EXPECT_EQ((*got)[1], "l1_a");
  EXPECT_EQ((*got)[30], "l30_a");
  EXPECT_EQ((*got)[31], "l30_b");
  // The a side is followed down to l30_a and l30_b first, and the b tags come back out in reverse
  // order, so l0_b ends the list.
  EXPECT_EQ(got->back(), "l0_b");
}

}  // namespace
}  // namespace tessaro::vorn
