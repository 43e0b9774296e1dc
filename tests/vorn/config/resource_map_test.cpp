#include "vorn/config/resource_map.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "log/capture.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/kit/reading.h"
#include "vorn/config/mem_fs.h"

namespace tessaro::vorn {
namespace {

using Strings = std::vector<std::string>;

// A map of blocks with these URNs and dependencies (nullopt: no list).
ResourceMap mapOf(std::vector<std::pair<std::string, std::optional<Strings>>> blocks) {
  ResourceMap rm;
  DSFile f;
  for (auto& [urn, deps] : blocks) {
    ResourceBlock rb = NewResourceBlock("login", urn);
    rb.Key = rb.URN = urn;
    rb.DependsOn = deps;
    f.Resources.push_back(rb);
  }
  EXPECT_FALSE(rm.AddResourceBlocks(NewParseContext(), "f.hcl", f).HasError());
  return rm;
}

TEST(ResourceMap, SortCases) {
  using D = std::optional<Strings>;
  struct Case {
    std::vector<std::pair<std::string, D>> blocks;
    Strings want;
  } cases[] = {
      {{{"a", D{{"b"}}}, {"b", {}}, {"c", {}}}, {"b", "a", "c"}},
      {{{"a", D{{"c"}}}, {"b", {}}, {"c", {}}}, {"b", "c", "a"}},
      {{{"a", D{Strings{}}}, {"b", {}}}, {"a", "b"}},
      {{{"a", D{{"/LOGIN/B"}}}, {"/login/b", {}}}, {"/login/b", "a"}},
      {{{"a", D{{"c"}}}, {"b", D{{"c"}}}, {"c", {}}, {"d", {}}}, {"c", "a", "b", "d"}},
      {{{"x", {}}, {"y", {}}}, {"x", "y"}},
  };
  for (const auto& c : cases) {
    ResourceMap rm = mapOf(c.blocks);
    ASSERT_FALSE(rm.Sort());
    EXPECT_EQ(rm.KeyOrder, c.want);
    EXPECT_EQ(rm.ObjectMap.size(), c.want.size());
  }
}

TEST(ResourceMap, SortFailuresSayEachFaultOnceAndLogNothing) {
  using D = std::optional<Strings>;
  struct Case {
    std::vector<std::pair<std::string, D>> blocks;
    const char* err;
  } cases[] = {
      {{{"a", D{{"b"}}}, {"b", D{{"a"}}}}, "depends_on cycle: login::a -> login::b -> login::a"},
      {{{"a", D{{"a"}}}, {"b", {}}}, "depends_on cycle: login::a -> login::a"},
      // One that waits on a cycle is not a member of it.
      {{{"c", D{{"a"}}}, {"a", D{{"b"}}}, {"b", D{{"a"}}}}, "depends_on cycle: login::a -> login::b -> login::a"},
      // Two cycles, each said once.
      {{{"a", D{{"b"}}}, {"b", D{{"a"}}}, {"x", D{{"y"}}}, {"y", D{{"x"}}}},
       "depends_on cycle: login::a -> login::b -> login::a; depends_on cycle: login::x -> login::y -> login::x"},
      // A misspelt URN: the dependent and the path that matches nothing; no
      // cycle is said where there is none.
      {{{"a", D{{"/login/typo", "B"}}}, {"b", {}}}, "login::a: depends_on \"/login/typo\" matches no resource"},
      {{{"a", D{{"b"}}}, {"b", D{{"/login/renamed"}}}},
       "login::b: depends_on \"/login/renamed\" matches no resource"},
  };
  for (const auto& c : cases) {
    ResourceMap rm = mapOf(c.blocks);
    Strings before = rm.KeyOrder;
    log::Capture cap;
    EXPECT_EQ(rm.Sort().Message(), c.err);
    EXPECT_EQ(cap.Text(), "");
    EXPECT_EQ(rm.KeyOrder, before);
  }
}

TEST(ResourceMap, SortFailuresNameTheFileAndLine) {
  testing::MemConfig cfg;
  cfg.Write("defaults.hcl",
            "resource \"login\" \"a\" {}\nresource \"login\" \"x\" {\n  depends_on = [\"/login/a\"]\n}\n"
            "resource \"login\" \"p\" {\n  depends_on = [\"/login/q\"]\n}\n"
            "resource \"login\" \"q\" {\n  depends_on = [\"/login/p\"]\n}\n");
  // The dependency that matches nothing is written in the second file.
  cfg.Write("nodes/n.hcl", "\nresource \"login\" \"x\" {\n  depends_on = [\"/login/typo\"]\n}\n");
  ParseContext ctx = NewParseContext();
  auto [rm, errs] = ResourceMapFromFilesContext({"defaults.hcl", "nodes/n.hcl"}, &ctx);
  ASSERT_FALSE(errs.HasError()) << errs.Error();
  EXPECT_EQ(rm.Sort().Message(),
            "login::x (defaults.hcl:2): depends_on \"/login/typo\" matches no resource (nodes/n.hcl:3); "
            "depends_on cycle: login::p (defaults.hcl:5) -> login::q (defaults.hcl:8) -> login::p (defaults.hcl:5)");
}

TEST(ResourceMap, ARedefinedJobNamesBothPlaces) {
  testing::MemConfig cfg;
  cfg.Write("defaults.hcl", "# jobs\njob \"nightly\" {\n}\n");
  cfg.Write("nodes/n.hcl", "\n\nresource \"agent_job\" \"nightly\" {}\n");
  ParseContext ctx = NewParseContext();
  EXPECT_EQ(ResourceMapFromFilesContext({"defaults.hcl", "nodes/n.hcl"}, &ctx).second.Error(),
            "not supported: redefining jobs: job: nightly (defined at defaults.hcl:2, again at nodes/n.hcl:3)");
  ParseContext ctx2 = NewParseContext();
  EXPECT_EQ(ResourceMapFromFilesContext({"nodes/n.hcl", "defaults.hcl"}, &ctx2).second.Error(),
            "not supported: redefining jobs: job: nightly (defined at nodes/n.hcl:3, again at defaults.hcl:2)");
}

// Keys keep their names as written: two that differ only in letter case
// are two resources, which the check before sending compares as the
// server's collation does; depends_on still finds them ignoring case.
TEST(ResourceMap, KeysKeepTheirCase) {
  ResourceMap rm = mapOf({{"/agent/job/X", std::optional<Strings>{{"/agent/job/x"}}}, {"/agent/job/x", {}}});
  ASSERT_FALSE(rm.Sort());
  EXPECT_EQ(rm.KeyOrder, (Strings{"/agent/job/x", "/agent/job/X"}));
  EXPECT_EQ(rm.ObjectMap.size(), 2u);
}

TEST(ResourceMap, TwoFilesMerge) {
  testing::MemConfig cfg;
  cfg.Write("defaults.hcl",
            "resource \"login\" \"x\" {\n a = 1\n b = 1\n ensure = \"absent\"\n depends_on = [\"/login/y\"]\n"
            " for_versions = [\"2019\", \"VNEXT\"]\n}\n"
            "resource \"query_store\" \"q\" { size_mb = 5 }\n"
            "resource \"login\" \"y\" {}\n");
  cfg.Write("nodes/n.hcl",
            "resource \"login\" \"x\" {\n b = 2\n depends_on = [\"/login/z\", \"/login/y\"]\n}\n"
            "resource \"query_store\" \"q\" { size_map = \"m\" }\n"
            "resource \"login\" \"z\" {}\n"
            "resource \"login\" \"newer\" { for_versions = [\"2019\", \"2022\"] }\n");
  ParseContext ctx = NewParseContext();
  ctx.ProductVersion = "vNext";
  ctx.ServerName = "SQL1";
  auto [rm, errs] = ResourceMapFromFilesContext({"defaults.hcl", "nodes/n.hcl", "defaults.hcl"}, &ctx);
  ASSERT_FALSE(errs.HasError()) << errs.Error();
  EXPECT_EQ(rm.KeyOrder, (Strings{"/login/x", "/query_store/q", "/login/y", "/login/z"}));
  const ResourceMapEntry& x = rm.ObjectMap.at("/login/x");
  EXPECT_EQ(x.FileNames, (Strings{"defaults.hcl", "nodes/n.hcl"}));
  EXPECT_EQ(x.FileName, "defaults.hcl");
  EXPECT_EQ(x.Ensure, "absent");  // the third file is defaults.hcl again
  EXPECT_EQ(ReadNumber(x, ParseContext{}, "b").value(), 1);
  EXPECT_EQ(x.DependsOn, (Strings{"/login/y", "/login/z"}));
  EXPECT_EQ(x.ForVersions, (Strings{"2019", "VNEXT"}));
  const ResourceMapEntry& q = rm.ObjectMap.at("/query_store/q");
  EXPECT_TRUE(q.Exists("size_mb"));
  EXPECT_FALSE(q.Exists("size_map"));

  // Without the third file, the node file's values and default ensure win.
  ParseContext ctx2017 = NewParseContext();
  ctx2017.ProductVersion = "2017";
  ctx2017.ServerName = "SQL2";
  log::Capture cap;
  log::SetLevel(log::TRACE);
  auto [two, errs2] = ResourceMapFromFilesContext({"defaults.hcl", "nodes/n.hcl"}, &ctx2017);
  ASSERT_FALSE(errs2.HasError()) << errs2.Error();
  EXPECT_EQ(two.KeyOrder, (Strings{"/query_store/q", "/login/y", "/login/x", "/login/z"}));
  const ResourceMapEntry& x2 = two.ObjectMap.at("/login/x");
  EXPECT_EQ(x2.FileNames, Strings{"nodes/n.hcl"});
  EXPECT_EQ(x2.Ensure, "present");
  const ResourceMapEntry& q2 = two.ObjectMap.at("/query_store/q");
  EXPECT_FALSE(q2.Exists("size_mb"));
  EXPECT_TRUE(q2.Exists("size_map"));
  EXPECT_NE(cap.Text().find("[SQL2] version filter miss for 2017; want: 2019, VNEXT"), std::string::npos) << cap.Text();
  ASSERT_FALSE(two.Sort());
  EXPECT_EQ(two.KeyOrder, (Strings{"/query_store/q", "/login/y", "/login/z", "/login/x"}));
  EXPECT_NE(cap.Text().find("dependency sort new: [/query_store/q /login/y /login/z /login/x]"), std::string::npos);
}

// A user_databases block expands over every database of the target: the
// server's and those any file of the target creates (not one its release
// skips), whichever file comes first. Its copies stand where the block
// stands, so that a later file still redefines one, and are processed after
// the database they are in.
TEST(ResourceMap, UserDatabasesExpandOverEveryFilesDatabases) {
  testing::MemConfig cfg;
  cfg.Write("defaults.hcl",
            "resource \"database\" \"Alpha\" {}\n"
            "user_databases {\n  resource \"database_role\" \"r\" { role = \"r\" }\n}\n"
            "resource \"login\" \"after\" {}\n");
  cfg.Write("nodes/n.hcl",
            "resource \"database\" \"Beta\" {}\n"
            "resource \"database\" \"Old\" { for_versions = [\"2017\"] }\n"
            "resource \"database_role\" \"mine\" {\n  database = \"Sales\"\n  role = \"r\"\n  owner = \"o\"\n}\n");
  for (const Strings& files : {Strings{"defaults.hcl", "nodes/n.hcl"}, Strings{"nodes/n.hcl", "defaults.hcl"}}) {
    ParseContext ctx = NewParseContext();
    ctx.ProductVersion = "2019";
    ctx.Databases = std::vector<database>{{"master", true}, {"Sales", false}};
    ctx.DatabasesRead = true;
    ReadCounter reads;
    auto [rm, errs] = ResourceMapFromFilesContext(files, &ctx);
    ASSERT_FALSE(errs.HasError()) << errs.Error();
    EXPECT_TRUE(reads.All().empty());  // the expansion reads no resource: the plan does, once
    Strings roles;
    for (const auto& key : rm.KeyOrder)
      if (rm.ObjectMap.at(key).ResourceType == "database_role") roles.push_back(key);
    // The server's databases, then those the files create, in file order.
    Strings want{"/database_role/db/Sales/role/r", "/database_role/db/Alpha/role/r", "/database_role/db/Beta/role/r"};
    if (files[0] != "defaults.hcl") std::swap(want[1], want[2]);
    EXPECT_EQ(roles, want) << files[0];
    ResourceMap sorted = rm;
    ASSERT_FALSE(sorted.Sort());
    auto at = [&](const std::string& key) {
      return std::find(sorted.KeyOrder.begin(), sorted.KeyOrder.end(), key) - sorted.KeyOrder.begin();
    };
    EXPECT_LT(at("/database/Alpha"), at("/database_role/db/Alpha/role/r")) << files[0];
    EXPECT_LT(at("/database/Beta"), at("/database_role/db/Beta/role/r")) << files[0];
    if (files[0] != "defaults.hcl") continue;
    EXPECT_EQ(rm.KeyOrder, (Strings{"/database/Alpha", "/database_role/db/Sales/role/r",
                                    "/database_role/db/Alpha/role/r", "/database_role/db/Beta/role/r", "/login/after",
                                    "/database/Beta"}));
    // The node file's role in Sales is the copy, redefined by the later file.
    const ResourceMapEntry& sales = rm.ObjectMap.at("/database_role/db/Sales/role/r");
    EXPECT_EQ(sales.FileNames, (Strings{"defaults.hcl", "nodes/n.hcl"}));
    EXPECT_EQ(ReadText(sales, ParseContext{}, "owner", true).value(), "o");
  }
}

// A login block's user_databases sub-block expands as a user_databases
// block does: over the databases every file of the target creates,
// whichever file comes first, its parts standing after the login's own and
// processed after the database they are in.
TEST(ResourceMap, LoginUserDatabasesExpandOverEveryFilesDatabases) {
  testing::MemConfig cfg;
  cfg.Write("defaults.hcl",
            "login \"app\" {\n  roles = [\"dbcreator\"]\n"
            "  user_databases {\n    roles = [\"reader\"]\n  }\n}\n"
            "resource \"login\" \"after\" {}\n");
  cfg.Write("nodes/n.hcl", "resource \"database\" \"Gamma\" {}\n");
  for (const Strings& files : {Strings{"defaults.hcl", "nodes/n.hcl"}, Strings{"nodes/n.hcl", "defaults.hcl"}}) {
    ParseContext ctx = NewParseContext();
    ctx.Databases = std::vector<database>{{"master", true}, {"Sales", false}};
    ctx.DatabasesRead = true;
    auto [rm, errs] = ResourceMapFromFilesContext(files, &ctx);
    ASSERT_FALSE(errs.HasError()) << errs.Error();
    Strings parts;
    for (const auto& key : rm.KeyOrder)
      if (rm.ObjectMap.at(key).Composite == "login") parts.push_back(rm.ObjectMap.at(key).ResourceID);
    EXPECT_EQ(parts, (Strings{"app", "app-role-dbcreator", "app-Sales-user", "app-Gamma-user",
                              "app-Sales-reader-role", "app-Gamma-reader-role"}))
        << files[0];
    for (const auto& key : rm.KeyOrder) {
      const ResourceMapEntry& e = rm.ObjectMap.at(key);
      if (e.Composite != "login") continue;
      // Each part names the login block as its place; those in the new
      // database wait for its resource.
      EXPECT_EQ(FileLine(e.DefRange), "defaults.hcl:1") << e.ResourceID;
      EXPECT_EQ(e.DependsOn.value_or(Strings{}),
                e.ResourceID.find("Gamma") == std::string::npos ? Strings{} : Strings{"/database/Gamma"})
          << e.ResourceID;
    }
    ResourceMap sorted = rm;
    ASSERT_FALSE(sorted.Sort());
    auto at = [&](std::string_view id) {
      return std::find_if(sorted.KeyOrder.begin(), sorted.KeyOrder.end(),
                          [&](const std::string& k) { return sorted.ObjectMap.at(k).ResourceID == id; }) -
             sorted.KeyOrder.begin();
    };
    EXPECT_LT(at("Gamma"), at("app-Gamma-user")) << files[0];
    EXPECT_LT(at("app-Gamma-user"), at("app-Gamma-reader-role")) << files[0];
    // The sub-block's parts stand with the login block's, before what the
    // file defines after it.
    EXPECT_LT(at("app-Sales-reader-role"), at("after")) << files[0];
  }
}

// A default or node file is read before any variable is known, for its
// tags: a variable in depends_on, in an attribute that names a resource or
// in a composite block stops the target, even once the variables are
// known. A tag file may use them there.
TEST(ResourceMap, DefaultAndNodeFilesNameNoResourceByAVariable) {
  struct Case {
    const char* file;
    const char* src;
    const char* part;
  } cases[] = {
      {"defaults.hcl", "resource \"login\" \"x\" { depends_on = var.d }", "Unknown variable"},
      {"defaults.hcl", "resource \"server_role_member\" \"m\" {\n login = who\n role = \"r\"\n}",
       "server_role_member::m (defaults.hcl:1): defaults.hcl:2,10-13: Unknown variable; There is no variable named "
       "\"who\". (defaults and node files are read for their tags before any variable is known)"},
      {"default.hcl", "resource \"schema\" \"stage\" {\n database = db\n schema = \"stage\"\n}",
       "schema::stage (default.hcl:1): default.hcl:2,13-15: Unknown variable; There is no variable named "
       "\"db\". (defaults and node files are read for their tags before any variable is known)"},
      {"nodes/SQL01.hcl", "login \"app\" {\n name = who\n}", "Unknown variable"},
      {"nodes/SQL01.hcl",
       "resource \"database\" \"Sales\" {}\nuser_databases {\n resource \"database_role\" \"r\" { role = who }\n}\n",
       "database_role::database_role-Sales-r (nodes/SQL01.hcl:3): nodes/SQL01.hcl:3,40-43: Unknown variable; There is no variable named "
       "\"who\". (defaults and node files are read for their tags before any variable is known)"},
  };
  for (const auto& c : cases) {
    testing::MemConfig cfg;
    cfg.Write(c.file, c.src);
    ParseContext ctx = NewParseContext();
    ctx.AddVariable("who", hcl::Value::String("app"));
    ctx.AddVariable("db", hcl::Value::String("Sales"));
    auto [rm, errs] = ResourceMapFromFilesContext({c.file}, &ctx, {c.file});
    ASSERT_TRUE(errs.HasError()) << c.src;
    EXPECT_NE(errs.Error().find(c.part), std::string::npos) << errs.Error() << "\n want: " << c.part;
    // The other attributes of the file take the variables.
    if (std::string_view(c.part) == "Unknown variable") continue;
    ParseContext tagFile = ctx;
    EXPECT_FALSE(ResourceMapFromFilesContext({c.file}, &tagFile).second.HasError()) << c.src;
  }
  testing::MemConfig cfg;
  cfg.Write("defaults.hcl", "resource \"schema\" \"stage\" {\n database = \"Sales\"\n schema = \"stage\"\n owner = who\n}");
  ParseContext ctx = NewParseContext();
  ctx.AddVariable("who", hcl::Value::String("app"));
  EXPECT_FALSE(ResourceMapFromFilesContext({"defaults.hcl"}, &ctx, {"defaults.hcl"}).second.HasError());
}

TEST(ResourceMap, BuildFailures) {
  testing::MemConfig cfg;
  cfg.Write("bad.hcl", "resource \"login\" \"a\" {\n x = \n}\n resource \"login\" {\n");
  cfg.Write("ok.hcl", "resource \"login\" \"a\" {}");
  EXPECT_EQ(ResourceMapFromFilesContext({"ok.hcl"}, nullptr).second.Error(), "empty context map");
  ParseContext ctx = NewParseContext();
  auto [rm, errs] = ResourceMapFromFilesContext({"ok.hcl", "missing.hcl", "ok.hcl"}, &ctx);
  EXPECT_TRUE(errs.Error().starts_with("fs.readfile: open missing.hcl")) << errs.Error();
  EXPECT_EQ(rm.KeyOrder, Strings{"/login/a"});
  auto [rm2, errs2] = ResourceMapFromFilesContext({"bad.hcl"}, &ctx);
  EXPECT_TRUE(errs2.HasError());
  EXPECT_TRUE(errs2[0].Message().starts_with("bad.hcl:")) << errs2.Error();
}

// A composite job block stand-in.
class FakeJob : public MetaBlocker {
 public:
  explicit FakeJob(std::string name) : name_(std::move(name)) {}
  ProcessResult Process(const ParseContext&, const ormo::Server&, bool) override { return NewProcessResult(); }
  base::Result<std::string> TypeAndLabel() const override {
    if (name_.empty()) return base::Fail(base::New("empty job label"));
    return "job: " + name_;
  }

 private:
  std::string name_;
};

ResourceBlock jobBlock(const std::string& name) {
  ResourceBlock rb = NewResourceBlock("meta", "job_" + name);
  rb.Key = rb.URN = "/agent/job/" + name;
  rb.Ensure = "present";
  rb.MetaBlock = std::make_shared<FakeJob>(name);
  return rb;
}

ResourceBlock agentJob(const std::string& name) {
  ResourceBlock rb = NewResourceBlock("agent_job", name);
  rb.Key = rb.URN = "/agent/job/" + name;
  return rb;
}

TEST(ResourceMap, JobBlocksAreNeverRedefined) {
  struct Case {
    std::vector<ResourceBlock> blocks;
    const char* want;
  } cases[] = {
      {{jobBlock("nightly"), agentJob("nightly")}, "not supported: redefining jobs: job: nightly"},
      {{agentJob("nightly"), jobBlock("nightly")}, "not supported: redefining jobs: job: nightly"},
      {{jobBlock("nightly"), jobBlock("nightly")}, "not supported: redefining jobs: job: nightly"},
      {{jobBlock(""), agentJob("")}, "typeandlabel: empty job label"},
  };
  for (const auto& c : cases) {
    ResourceMap rm;
    DSFile f;
    f.Resources = c.blocks;
    EXPECT_EQ(rm.AddResourceBlocks(NewParseContext(), "f.hcl", f).Error(), c.want);
  }
}

TEST(SkipThis, VersionFilter) {
  ParseContext ctx = NewParseContext();
  ctx.ProductVersion = "vNext";
  ResourceBlock rb = NewResourceBlock("login", "x");
  EXPECT_FALSE(SkipThis(rb, ctx).value());
  rb.ForVersions = Strings{"VNEXT"};
  EXPECT_FALSE(SkipThis(rb, ctx).value());
  rb.ForVersions = Strings{"2019"};
  EXPECT_TRUE(SkipThis(rb, ctx).value());
  rb.ForVersions = Strings{};
  EXPECT_TRUE(SkipThis(rb, ctx).value());
}

}  // namespace
}  // namespace tessaro::vorn
