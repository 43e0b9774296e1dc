// Logging level, configuration root, proxy and the set-up of the data
// commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/select.h"
#include "base/fs.h"
#include "log/capture.h"
#include "ormo/server.h"
#include "pkg/dmap/dmap.h"
#include "pkg/settings/settings.h"
#include "testutil/tempdir.h"
#include "vorn/config/fs.h"

namespace tessaro::app {
namespace {

void Touch(const std::string& path) { std::ofstream(path) << ""; }

class SettingsReset {
 public:
  SettingsReset() { settings::Global().Reset(); }
  ~SettingsReset() { settings::Global().Reset(); }
};

TEST(SetLogging, HighestLevelWinsAndTheFilterIsCopied) {
  struct Case {
    bool verbose, debug;
    const char* trace;
    log::Level want;
    const char* line;  // the trace line, when shown
  };
  const Case cases[] = {
      {false, false, "", log::INFO, nullptr},
      {true, false, "", log::VERBOSE, nullptr},
      {true, true, "", log::DEBUG, nullptr},
      {false, true, "nofilter", log::TRACE, "trace filter: '' (nofilter)"},
      {false, false, "abc", log::TRACE, "trace filter: 'abc' (abc)"},
  };
  for (const auto& c : cases) {
    SettingsReset s;
    log::Capture cap;
    log::TraceFilter.clear();
    App a;
    a.Verbose = c.verbose;
    a.Debug = c.debug;
    a.TraceFilter = c.trace;
    a.SetLogging();
    EXPECT_EQ(log::GetLevel(), c.want) << c.trace;
    EXPECT_EQ(a.Trace, *c.trace != '\0');
    if (c.line) {
      EXPECT_TRUE(cap.Text().starts_with(c.line)) << cap.Text();
    }
  }
  log::TraceFilter.clear();
}

TEST(SetLogging, NeverLowersTheLevel) {
  log::Capture cap;
  log::SetLevel(log::DEBUG);
  App a;
  a.Verbose = true;
  a.SetLogging();
  EXPECT_EQ(log::GetLevel(), log::DEBUG);
}

TEST(SetupFS, MissingDirectoryNamesConfig) {
  testutil::TempDir d;
  App a;
  a.Path = d / "nosuch";
  // The text names 'config' whatever the path: the folder looked for follows.
  const std::string text = "'config' directory not found.  Please run 'tessaro init' or see the docs";
  EXPECT_EQ(a.setupFS().Message(), text + " (looked for " + (d / "nosuch") + ")");
  // A relative path is shown from the working folder, in its clean form.
  a.Path = "no-such-config/./x/..";
  EXPECT_EQ(a.setupFS().Message(),
            text + " (looked for " + std::filesystem::current_path().string() + "/no-such-config)");
  a.Path = d.path();
  EXPECT_FALSE(a.setupFS());
  Touch(d / "targets.hcl");
  EXPECT_TRUE(*vorn::FS().Exists("targets.hcl"));
  EXPECT_FALSE(*vorn::FS().Exists(d / "targets.hcl"));  // absolute paths lie outside the root
}

TEST(SetProxy, SetsTheEnvironmentAndMasksThePassword) {
  SettingsReset s;
  testutil::Env env;
  {
    log::Capture cap;
    env.Set("HTTPS_PROXY", "http://old:secret1@proxy:1");
    App a;
    a.Portal.HTTPProxy = "http://ann:secret2@proxy:8080";
    a.SetProxy();
    EXPECT_STREQ(std::getenv("HTTPS_PROXY"), "http://ann:secret2@proxy:8080");
    EXPECT_EQ(cap.Text(), "Overriding HTTPS_PROXY from http://xxxxx@proxy:1 to http://xxxxx@proxy:8080\r\n");
  }
  {
    log::Capture cap;
    log::SetLevel(log::TRACE);
    App a;
    a.Portal.HTTPProxy = "http://ann:secret2@proxy:8080";  // equal: set again, no INFO line
    a.SetProxy();
    EXPECT_EQ(cap.Text().find("Overriding"), std::string::npos);
    EXPECT_EQ(cap.Text().find("secret"), std::string::npos) << cap.Text();
    EXPECT_NE(cap.Text().find("a.portal.httpproxy: http://xxxxx@proxy:8080"), std::string::npos);
  }
  {
    log::Capture cap;
    env.Unset("HTTPS_PROXY");
    App a;
    a.SetProxy();  // nothing configured: the environment stays as it is
    EXPECT_EQ(std::getenv("HTTPS_PROXY"), nullptr);
    EXPECT_EQ(cap.Text(), "");
  }
}

TEST(GetTargetFile, DomainFilterThenUserDomainThenPlain) {
  testutil::TempDir d;
  testutil::Env env;
  env.Unset("USERDOMAIN");
  vorn::SetFS(std::make_shared<base::DiskFS>(d.path()));
  App a;
  EXPECT_EQ(a.getTargetFile().error().Message(), "missing targets.hcl");
  Touch(d / "targets.hcl");
  EXPECT_EQ(a.getTargetFile()->file, "targets.hcl");
  EXPECT_EQ(a.getTargetFile()->prefix, "");
  a.DomainFilter = "CORP";
  EXPECT_EQ(a.getTargetFile()->file, "targets.hcl");  // no CORP file: the search goes on
  env.Set("USERDOMAIN", "HOME");
  Touch(d / "HOME.targets.hcl");
  EXPECT_EQ(a.getTargetFile()->prefix, "HOME");
  Touch(d / "CORP.targets.hcl");
  EXPECT_EQ(a.getTargetFile()->file, "CORP.targets.hcl");
  EXPECT_EQ(a.getTargetFile()->prefix, "CORP");
}

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Unset("USERDOMAIN");
    env_.Unset("HTTPS_PROXY");
    std::filesystem::create_directory(dir_ / "config");
    app_.Path = dir_ / "config";
    app_.SQLMaxConns = ormo::MaxOpenConns;
    app_.SQLMaxLifetime = ormo::ConnMaxLifetime;
  }
  SettingsReset settings_;
  log::Capture cap_;
  testutil::TempDir dir_;
  testutil::Env env_;
  App app_;
};

TEST_F(SetupTest, CreatesTheRepositoryFileAndOpensTheDomainMap) {
  Touch(dir_ / "config/CORP.targets.hcl");
  app_.DomainFilter = "CORP";
  settings::Global().Load({{"threads", "-3"}, {"parallel", "true"}}, "tessaro.settings.json");
  ASSERT_FALSE(app_.Setup()) << cap_.Text();
  EXPECT_EQ(app_.Threads, 0);
  EXPECT_TRUE(app_.Parallel);
  EXPECT_EQ(app_.SettingsFile, "tessaro.settings.json");
  EXPECT_EQ(app_.Vault.Provider, "local");
  EXPECT_FALSE(app_.Portal.RepositoryID.empty());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "config/state/repository.toml"));
  ASSERT_NE(app_.DomainMap, nullptr);
  EXPECT_EQ(app_.DomainMap->Path(), "state/CORP.domain_map.ndjson");
}

TEST_F(SetupTest, PoolLimitsChangeOnlyWhenAsked) {
  Touch(dir_ / "config/targets.hcl");
  int before = ormo::MaxOpenConns;
  log::SetLevel(log::DEBUG);
  app_.SQLMaxConns = 8;
  ASSERT_FALSE(app_.Setup());
  EXPECT_EQ(ormo::MaxOpenConns, 8);
  EXPECT_NE(cap_.Text().find("sql max conns: 8\r\n"), std::string::npos);
  EXPECT_EQ(cap_.Text().find("sql max lifetime"), std::string::npos);  // unchanged: traced only
  ormo::MaxOpenConns = before;
}

TEST_F(SetupTest, FailuresInStepOrder) {
  EXPECT_EQ(app_.Setup().Message(), "gettargetfile: missing targets.hcl");
  settings::Global().Load({{"tessaro_vault_provider", "vault"}}, "s.json");
  EXPECT_EQ(app_.Setup().Message(), "Invalid vault provider: vault");
  settings::Global().Load({{"threads", "abc"}}, "s.json");
  EXPECT_EQ(app_.Setup().Message(), "settings file s.json: setting threads: \"abc\" is not an integer");
  settings::Global().Reset();
  app_.Path = dir_ / "missing";
  EXPECT_EQ(app_.Setup().Message(),
            "'config' directory not found.  Please run 'tessaro init' or see the docs (looked for " +
                (dir_ / "missing") + ")");
}

}  // namespace
}  // namespace tessaro::app
