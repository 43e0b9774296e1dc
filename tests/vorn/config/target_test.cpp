/*
 * Tests reading a targets file into Target records. `parseTargets` works on text and `GetTargets`
 * reads the file through the configuration file system. The checks cover how target_defaults are
 * merged into each target and how tags are lower-cased, deduplicated and expanded through a
 * TagTree unless forced. They also cover how credential names are resolved from a local vault, how
 * each failure names the target and the file line, and how a Target turns into a connection
 * record.
 */
#include "vorn/config/target.h"

#include <gtest/gtest.h>

#include "log/capture.h"
#include "pkg/vault/local/local.h"
#include "testutil/tempdir.h"
#include "vorn/config/mem_fs.h"

namespace tessaro::vorn {
namespace {

using Strings = std::vector<std::string>;

// Fixture holding per-test user folders and environment (`dirs`) and the in-memory configuration
// (`cfg`); members are built in declaration order, `dirs` first.
class Targets : public ::testing::Test {
 protected:
  // The targets of a file, which must parse.
  std::vector<Target> parse(const std::string& src, const TagTree& tree = {}) {
    log::Capture quiet;
    // Parses the text directly, without the file system; on failure the test is marked failed and
    // an empty list is returned.
    auto t = parseTargets(src, "targets.hcl", tree);
    EXPECT_TRUE(t) << t.error().Message();
    return t ? *t : std::vector<Target>{};
  }
  // The error of GetTargets on a file of that text.
  std::string failure(const std::string& src, const TagTree& tree = {}) {
    // Writes the text into the in-memory configuration so that GetTargets reads it from there;
    // returns "" if it unexpectedly succeeds.
    cfg.Write("targets.hcl", src);
    log::Capture quiet;
    auto t = GetTargets("targets.hcl", tree);
    EXPECT_FALSE(t) << src;
    return t ? "" : t.error().Message();
  }
  void storeCredential(const std::string& name, const std::string& login, const std::string& password) {
    // The vault is opened on the configuration file system, the one the targets' credential
    // lookups are expected to find.
    auto v = local::OpenFS(cfg.fs());
    ASSERT_TRUE(v) << v.error().Message();
    ASSERT_FALSE(v->Set(name, login, password));
  }
  // Path of the vault file under the test user folders, used to check that no vault was created.
  std::string vaultFile() const { return dirs.dir / "appdata/tessaro/.vault.json"; }

  testutil::UserDirs dirs;
  testing::MemConfig cfg;
};

TEST_F(Targets, EmptyFileAndBareTarget) {
  EXPECT_TRUE(parse("").empty());
  auto ts = parse("target \"sql01\" {}");
  ASSERT_EQ(ts.size(), 1u);
  const Target& t = ts[0];
  EXPECT_EQ(t.Name, "sql01");
  // Without an fqdn, the name serves as the address.
  EXPECT_EQ(t.FQDN, "sql01");
  EXPECT_EQ(t.Database, "");
  EXPECT_TRUE(t.Tags.empty());
  EXPECT_FALSE(t.ForceTags || t.Skip || t.AG);
  EXPECT_FALSE(t.ConnectTimeout || t.DialTimeout || t.Credential);
  EXPECT_TRUE(t.Files.empty());
  EXPECT_EQ(t.Domain, "");
}

TEST_F(Targets, FieldsAddressAndOrder) {
  auto ts = parse(R"(
target "b" {
  fqdn = "sql01,1433"
  database = "Sales"
  skip = true
  ag = true
}
target "a" { fqdn = "tcp:host\inst,1500" }
)");
  ASSERT_EQ(ts.size(), 2u);
  EXPECT_EQ(ts[0].Name, "b");
  // A comma before the port becomes a colon: "sql01,1433" gives "sql01:1433".
  EXPECT_EQ(ts[0].FQDN, "sql01:1433");
  EXPECT_EQ(ts[0].Database, "Sales");
  EXPECT_TRUE(ts[0].Skip);
  EXPECT_TRUE(ts[0].AG);
  // Targets keep file order, b before a, not sorted by name.
  EXPECT_EQ(ts[1].Name, "a");
  EXPECT_EQ(ts[1].FQDN, "tcp:host\\inst:1500");
}

TEST_F(Targets, Tags) {
  TagTree tree;
  tree.Children = {{"web", {"IIS"}}, {"IIS", {"windows"}}, {"Prod", {"never"}}, {"a", {"a1"}}};
  struct Case {
    const char* defaults;  // the tags line of target_defaults, or ""
    const char* target;    // the target's body
    Strings want;
  } cases[] = {
      // Default tags are lower-cased and trimmed; the expansion keeps one.
      {"tags = [\" Web \", \"web\"]", "", {"web", "IIS", "windows"}},
      // The target's own tags follow the defaults, each once.
      {"tags = [\"base\"]", "tags = [\"Prod\", \"prod \", \"web\"]", {"base", "prod", "web", "IIS", "windows"}},
      // Forced tags stay exactly as written, unexpanded.
      {"tags = [\"base\"]", "tags = [\"Prod\", \"prod \"]\n force_tags = true", {"Prod", "prod "}},
      // Forced without tags: the defaults as lower-cased, repeats kept, unexpanded.
      {"tags = [\" Web \", \"web\"]", "force_tags = true", {"web", "web"}},
      {"tags = [\"base\"]", "tags = []\n force_tags = true", {}},
      // force_tags false is as if absent.
      {"", "tags = [\"A\"]\n force_tags = false", {"a", "a1"}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    // Each case wraps its defaults line in target_defaults and its body in a single target "t".
    std::string src = std::string("target_defaults {\n") + c.defaults + "\n}\ntarget \"t\" {\n" + c.target + "\n}\n";
    auto ts = parse(src, tree);
    ASSERT_EQ(ts.size(), 1u) << src;
    EXPECT_EQ(ts[0].Tags, c.want) << src;
  }
  // Each target starts from its own copy of the default tags.
  auto ts = parse("target_defaults { tags = [\"d\"] }\ntarget \"x\" { tags = [\"x\"] }\ntarget \"y\" {}\n");
  ASSERT_EQ(ts.size(), 2u);
  EXPECT_EQ(ts[0].Tags, (Strings{"d", "x"}));
  // y gets only the default d; x's own tag does not leak into the next target.
  EXPECT_EQ(ts[1].Tags, (Strings{"d"}));
}

TEST_F(Targets, EachTagKnowsWhereItIsNamed) {
  TagTree tree;
  tree.Children = {{"web", {"IIS"}}, {"IIS", {"windows"}}};
  tree.Files = {{"web", "tags/web.hcl"}, {"IIS", "tags/IIS.hcl"}};
  auto ts = parse("target_defaults {\n  tags = [\"base\"]\n}\ntarget \"t\" {\n  fqdn = \"h\"\n  tags = [\"Web\"]\n}\n", tree);
  ASSERT_EQ(ts.size(), 1u);
  // Tags written in the targets file map to the file and line of their tags attribute. Expanded
  // tags map to the tag file that listed them, such as iis from tags/web.hcl. All keys are
  // lower-cased.
  EXPECT_EQ(ts[0].TagPlaces, (std::map<std::string, std::string>{{"base", "targets.hcl:2"},
                                                                 {"web", "targets.hcl:6"},
                                                                 {"iis", "tags/web.hcl"},
                                                                 {"windows", "tags/IIS.hcl"}}));
}

TEST_F(Targets, TimeOuts) {
  auto ts = parse(R"(
target_defaults {
  connect_timeout = 30
  dial_timeout = 5
}
target "own" { connect_timeout = 10 }
target "inherits" {}
)");
  ASSERT_EQ(ts.size(), 2u);
  EXPECT_EQ(ts[0].ConnectTimeout, 10);
  // The target's own connect_timeout overrides the default, while dial_timeout is inherited.
  EXPECT_EQ(ts[0].DialTimeout, 5);
  EXPECT_EQ(ts[1].ConnectTimeout, 30);
  EXPECT_EQ(ts[1].DialTimeout, 5);
  auto none = parse("target \"x\" {}");
  // Without defaults or its own value, the timeout stays unset.
  EXPECT_FALSE(none[0].ConnectTimeout);
}

TEST_F(Targets, CredentialsComeFromTheVault) {
  storeCredential("sa_admin", "admin", "Secret-1");
  storeCredential("app", "app_login", "Secret-2");
  // The names are stored lower-case but written here as "SA_Admin" and "APP"; they still match,
  // and the error below shows the name lower-cased.
  auto ts = parse(R"(
target_defaults { tessaro_credential = "SA_Admin" }
target "a" {}
target "b" { tessaro_credential = "APP" }
)");
  ASSERT_EQ(ts.size(), 2u);
  ASSERT_TRUE(ts[0].Credential);
  EXPECT_EQ(ts[0].Credential->Login, "admin");
  EXPECT_EQ(ts[0].Credential->Password, "Secret-1");
  EXPECT_EQ(ts[1].Credential->Login, "app_login");
  // Connection carries the credential's login and password.
  EXPECT_EQ(ts[1].Connection().User, "app_login");
  EXPECT_EQ(ts[1].Connection().Password, "Secret-2");

  // A credential the vault lacks: the target (or the defaults) and the line
  // that names it, around the vault's own words.
  EXPECT_EQ(failure("target \"a\" {}\ntarget \"b\" {\n  fqdn = \"h\"\n  tessaro_credential = \"Nobody\"\n}"),
            "parseTargets: target b (targets.hcl:4): vault.get: vault credential: not found: 'nobody'");
  EXPECT_EQ(failure("\ntarget_defaults { tessaro_credential = \"x\" }"),
            "parseTargets: target_defaults (targets.hcl:2): vault.get: vault credential: not found: 'x'");
}

TEST_F(Targets, NoVaultNeededWithoutCredentials) {
  // No folder for a vault can be found, so opening one fails.
  dirs.env.Set("LOCALAPPDATA", "");
  dirs.env.Unset("XDG_DATA_HOME");
  dirs.env.Unset("HOME");
  auto ts = parse("target_defaults { tags = [\"x\"] }\ntarget \"a\" {}\n");
  EXPECT_EQ(ts.size(), 1u);
  EXPECT_FALSE(cfg.fs().Exists(vaultFile()).value());
  EXPECT_EQ(failure("target \"a\" { tessaro_credential = \"c\" }"),
            "parseTargets: target a (targets.hcl:1): secret.openfs: %LOCALAPDATA% is empty");
}

TEST_F(Targets, Failures) {
  TagTree loop;
  loop.Children = {{"x", {"x"}}};
  // Each failure names its place.
  EXPECT_EQ(failure("target \"A\" {}\n\ntarget \"a\" {}"),
            "parseTargets: hclx.parsetargetfile: targets.hcl:3: duplicate target: a (first at targets.hcl:1)");
  // "X" is lower-cased to "x" before expansion and so walks into the loop.
  EXPECT_EQ(failure("target \"a\" {\n  tags = [\"X\", \"y\"]\n}", loop),
            "parseTargets: target a (targets.hcl:2): rt.gettagresults: tag cycle: x -> x");
  EXPECT_TRUE(failure("target \"a\" { fqdn = var.x }").starts_with("parseTargets: hclx.parsetargetfile: targets.hcl:1,"));
  // A forced tag list is not expanded, so the loop is never walked.
  cfg.Write("targets.hcl", "target \"a\" {\n tags = [\"x\"]\n force_tags = true\n}");
  log::Capture quiet;
  // Forced tags are not expanded, so the loop is never walked and GetTargets succeeds.
  EXPECT_TRUE(GetTargets("targets.hcl", loop));
  auto missing = GetTargets("other.hcl", loop);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("fs.readfile: ")) << missing.error().Message();
}

TEST_F(Targets, ReadThroughTheConfigurationFileSystem) {
  cfg.Write("targets.hcl", "target \"a\" { fqdn = \"host\\inst\" }\n");
  auto ts = GetTargets("targets.hcl", {});
  ASSERT_TRUE(ts) << ts.error().Message();
  // The backslash written in the file arrives as a single backslash.
  EXPECT_EQ((*ts)[0].FQDN, "host\\inst");
}

TEST(Target, HasTagAndAddTag) {
  Target t;
  EXPECT_FALSE(t.HasTag("web"));
  t.AddTag(" Web ");
  t.AddTag("WEB");
  // AddTag trims and lower-cases, so " Web " and "WEB" both become "web", kept once.
  EXPECT_EQ(t.Tags, Strings{"web"});
  // HasTag ignores case but matches whole tags only.
  EXPECT_TRUE(t.HasTag("wEb"));
  EXPECT_FALSE(t.HasTag("we"));
  // Only an exact repeat is dropped: a forced "Prod" stays beside "prod".
  t.Tags = {"Prod"};
  t.AddTag("PROD");
  // "PROD" becomes "prod", which differs from the stored "Prod" by exact text, so both stay.
  EXPECT_EQ(t.Tags, (Strings{"Prod", "prod"}));
}

TEST(Target, ConnectionRecord) {
  Target t;
  t.FQDN = "sql01:1433";
  t.Database = "Sales";
  conhelm::Connection c = t.Connection();
  EXPECT_EQ(c.FQDN, "sql01:1433");
  EXPECT_EQ(c.Database, "Sales");
  EXPECT_EQ(c.DialTimeout, 0);
  // Without timeouts or a credential, the record's values stay zero or empty.
  EXPECT_EQ(c.ConnectTimeout, 0);
  EXPECT_EQ(c.User, "");
  EXPECT_EQ(c.Password, "");
  t.DialTimeout = 3;
  t.ConnectTimeout = 20;
  t.Credential = vault::Credential{"c", "login", "pw", ""};
  // ConnectionDB swaps only the database; the timeouts and credential carry over, and the driver,
  // application and encrypt fields stay empty.
  c = t.ConnectionDB("other");
  EXPECT_EQ(c.Database, "other");
  EXPECT_EQ(c.DialTimeout, 3);
  EXPECT_EQ(c.ConnectTimeout, 20);
  EXPECT_EQ(c.User, "login");
  EXPECT_EQ(c.Password, "pw");
  EXPECT_EQ(c.Driver, "");
  EXPECT_EQ(c.Application, "");
  EXPECT_EQ(c.Encrypt, "");
}

}  // namespace
}  // namespace tessaro::vorn
