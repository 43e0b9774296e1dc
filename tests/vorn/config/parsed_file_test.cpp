#include "vorn/config/parsed_file.h"

#include <gtest/gtest.h>

#include "mem_fs.h"
#include "vorn/config/resource_map.h"
#include "vorn/config/variables.h"

namespace tessaro::vorn {
namespace {

TEST(ParsedFile, OneParsePerNameAndBytes) {
  testing::MemConfig cfg;
  cfg.Write("defaults.hcl", "tags = [\"web\"]\n");
  auto first = ReadParsedFile("defaults.hcl");
  auto again = ReadParsedFile("defaults.hcl");
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->get(), again->get());
  EXPECT_EQ(ParseConfigFileOnce("tags = [\"web\"]\n", "defaults.hcl").get(), first->get());

  // Other bytes under the name are read as they now stand.
  cfg.Write("defaults.hcl", "tags = [\"web\", \"iis\"]\n");
  auto changed = ReadParsedFile("defaults.hcl");
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->get(), first->get());
  EXPECT_EQ((*changed)->src, "tags = [\"web\", \"iis\"]\n");
  EXPECT_EQ((*first)->src, "tags = [\"web\"]\n");  // a holder keeps what it read

  auto missing = ReadParsedFile("nodes/none.hcl");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("fs.readfile: ")) << missing.error().Message();
}

// The tag pass, the variables and the resource map read one parse: each
// still takes its own blocks and values from it, with its own context.
TEST(ParsedFile, ReadersShareTheParseAndKeepTheirResults) {
  testing::MemConfig cfg;
  cfg.Write("defaults.hcl",
            "tags = [\"web\"]\n"
            "variable \"owner\" {\n  value = \"sa\"\n}\n"
            "resource \"database\" \"Sales\" {\n  owner = owner\n}\n"
            "resource \"login\" \"app\" {\n  ensure = \"absent\"\n}\n");
  for (int round = 0; round < 2; ++round) {
    ParseContext tagPass = NewParseContext();
    DSFile ds;
    ASSERT_FALSE(GetTagsFileContext(tagPass, "defaults.hcl", ds).HasError());
    EXPECT_EQ(ds.Tags, std::vector<std::string>{"web"});
    EXPECT_TRUE(ds.Resources.empty());
    EXPECT_TRUE(tagPass.ConfiguredDatabases.empty());

    auto [vars, verrs] = VariablesFromFiles({"defaults.hcl"});
    ASSERT_FALSE(verrs.HasError());
    ASSERT_TRUE(vars.Vars.contains("owner"));

    ParseContext target = NewParseContext();
    target.Context = vars.EvalContext();
    auto [rm, errs] = ResourceMapFromFilesContext({"defaults.hcl"}, &target);
    ASSERT_FALSE(errs.HasError()) << errs.Error();
    EXPECT_EQ(rm.KeyOrder.size(), 2u) << "round " << round;
    EXPECT_EQ(target.ConfiguredDatabases, std::vector<std::string>{"Sales"});
  }
}

}  // namespace
}  // namespace tessaro::vorn
