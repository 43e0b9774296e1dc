/*
 * Checks how variable blocks are read from HCL files and merged. VariablesFromFiles reads files in
 * order, and a later file overrides a value while every defining file is kept in Files. Reading
 * stops at the first failing file but keeps what was merged before it. GetVariablesFromBytes
 * applies the rules of a single file: trimmed unique names, one literal value, nothing else.
 * Display prints every variable sorted by name.
 */
#include "vorn/config/variables.h"

#include <gtest/gtest.h>

#include "vorn/config/mem_fs.h"

namespace tessaro::vorn {
namespace {

using Strings = std::vector<std::string>;

TEST(Variables, LaterFileWinsAndFilesAreAppended) {
  testing::MemConfig cfg;
  cfg.Write("defaults.hcl", "variable \"region\" { value = \"east\" }\nvariable \"n\" { value = 1 }\n");
  // "Region" differs from "region" only in case and still counts as a separate variable, which is
  // why three are expected.
  cfg.Write("nodes/SQL01.hcl", "variable \"region\" { value = \"west\" }\nvariable \"Region\" { value = \"C:\\x\" }\n");
  auto [vars, errs] = VariablesFromFiles({"defaults.hcl", "nodes/SQL01.hcl"});
  ASSERT_FALSE(errs.HasError()) << errs.Error();
  ASSERT_EQ(vars.Vars.size(), 3u);
  const Variable& region = vars.Vars.at("region");
  EXPECT_EQ(region.Value.AsString(), "west");
  // Files lists each file that defined the name, in reading order, not just the one whose value
  // won.
  EXPECT_EQ(region.Files, (Strings{"defaults.hcl", "nodes/SQL01.hcl"}));
  EXPECT_EQ(vars.Vars.at("Region").Value.AsString(), "C:\\x");
  EXPECT_EQ(vars.Vars.at("n").Files, Strings{"defaults.hcl"});
  // The place of the value that counts.
  EXPECT_EQ(region.Place, "nodes/SQL01.hcl:1");
  // Place is file:line of the winning block, and "n" is on the second line of defaults.hcl.
  EXPECT_EQ(vars.Vars.at("n").Place, "defaults.hcl:2");
  // StringDetailed gives the name, the quoted value and every defining file.
  EXPECT_EQ(region.StringDetailed(), "region='west' (defaults.hcl, nodes/SQL01.hcl)");
  auto ctx = vars.EvalContext();
  // The evaluation context is in Variables mode and exposes the merged values by name.
  EXPECT_EQ(ctx.mode, hcl::EvalContext::Mode::Variables);
  EXPECT_EQ(ctx.variables.at("region").AsString(), "west");
  // An empty file list gives no variables and no error.
  auto [none, ok] = VariablesFromFiles({});
  EXPECT_TRUE(none.Vars.empty());
  EXPECT_FALSE(ok.HasError());
}

TEST(Variables, AFailingFileStopsAndKeepsWhatCameBefore) {
  testing::MemConfig cfg;
  cfg.Write("a.hcl", "variable \"x\" { value = 1 }");
  cfg.Write("b.hcl", "variable \"y\" {");
  cfg.Write("c.hcl", "variable \"z\" { value = 3 }");
  auto [vars, errs] = VariablesFromFiles({"a.hcl", "b.hcl", "c.hcl"});
  ASSERT_TRUE(errs.HasError());
  // The parse error is prefixed by the failing file's name.
  EXPECT_TRUE(errs[0].Message().starts_with("b.hcl:")) << errs.Error();
  // Only x is present: b.hcl failed, so c.hcl and its z were never read.
  EXPECT_EQ(vars.Vars.size(), 1u);
  EXPECT_TRUE(vars.Vars.contains("x"));
  auto [missing, merr] = VariablesFromFiles({"a.hcl", "none.hcl"});
  // A missing file reports the read error, and a.hcl's x is still kept.
  EXPECT_TRUE(merr.Error().starts_with("fs.readfile: ")) << merr.Error();
  EXPECT_EQ(missing.Vars.size(), 1u);
}

TEST(Variables, OneFilesRules) {
  struct Case {
    const char *src, *want;
  } cases[] = {
      {"variable \"a\" { value = 1 }\nvariable \"a\" { value = 1 }", "duplicate variable: a in f.hcl (f.hcl:2,1-15)"},
      {"variable \" a \" { value = 1 }\nvariable \"a\" { value = 2 }", "duplicate variable: a in f.hcl (f.hcl:2,1-15)"},
      {"variable \"  \" { value = 1 }", "empty variable name: f.hcl (f.hcl:1,1-16)"},
      {"variable \"a\" { value = b }", "f.hcl:1,24-25: Variables not allowed"},
      {"variable \"a\" {}", "f.hcl:1,15-15: Missing required argument"},
      {"variable \"a\" {\n value = 1\n other = 2\n}", "f.hcl:3,2-7: Unsupported argument"},
      {"variable {}", "f.hcl:1,10-11: Missing name for variable"},
      {"other = 1", "f.hcl:1,1-6: Unsupported argument"},
  };
  for (const auto& c : cases) {
    auto [vars, errs] = GetVariablesFromBytes(c.src, "f.hcl");
    ASSERT_TRUE(errs.HasError()) << c.src;
    EXPECT_TRUE(errs[0].Message().starts_with(c.want)) << c.src << ": " << errs[0].Message();
  }
  // A name is trimmed ("padded"), a list value with mixed element types is accepted, and blocks of
  // other types such as resource are skipped.
  auto [vars, errs] = GetVariablesFromBytes("variable \" padded \" { value = [1, \"a\"] }\nresource \"login\" \"x\" {}", "f.hcl");
  ASSERT_FALSE(errs.HasError()) << errs.Error();
  EXPECT_TRUE(vars.Vars.contains("padded"));
}

TEST(Variables, Display) {
  auto [vars, errs] = GetVariablesFromBytes(
      "variable \"b\" { value = \"2\" }\nvariable \"a\" { value = \"1\" }\nvariable \"c\" { value = [1, true] }\n"
      "variable \"d\" { value = { k = null } }\nvariable \"e\" { value = 1.5 }",
      "f.hcl");
  ASSERT_FALSE(errs.HasError()) << errs.Error();
  // Variables are sorted by name, and strings are single-quoted. Lists, objects and numbers are
  // shown as compact JSON inside the quotes.
  EXPECT_EQ(vars.Display(), "a='1', b='2', c='[1,true]', d='{\"k\":null}', e='1.5'");
  // No variables gives an empty string.
  EXPECT_EQ(NewVariables().Display(), "");
}

}  // namespace
}  // namespace tessaro::vorn
