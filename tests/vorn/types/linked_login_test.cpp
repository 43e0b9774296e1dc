// The linked login handler against the simulator: default and per-login
// mappings, the remote password from the vault (masked wherever it could
// show), drops, and a second test after apply that finds nothing to change.

#include <gtest/gtest.h>

#include "vorn/plan/plan.h"

#include "sim/test/fixture.h"
#include "vorn/testing/handler_runner.h"
#include "vorn/types/handlers.h"

namespace tessaro::vorn {
namespace {

using testing::HandlerRunner;
using testing::Passes;
using testing::Texts;

// The password holds a single quote, so the stored value proves the quote was doubled in the SQL
// text; NoPassword searches every pass for its R3mote part.
constexpr const char* kRemotePassword = "it's R3mote";

// REPORTS maps every login to reporter, app_reader to app_remote and sa to
// itself; LEGACY has no mappings.
class LinkedLoginTest : public HandlerRunner {
 protected:
  // Before each test: loads the catalog state from the source tree, starts on it, and stores the
  // vault credential remote for remote login appuser.
  void SetUp() override {
    HandlerRunner::SetUp();
    auto st = sim::State::Load(sim::test::SourcePath("tests/sim/states/catalog.json"));
    // An ASSERT in SetUp ends the test when the state file fails to load, before Start would move
    // from an empty result.
    ASSERT_TRUE(st) << st.error().Message();
    Start(std::move(*st));
    StoreCredential("remote", kRemotePassword, "appuser");
  }

  // The stored remote password of a mapping.
  std::string storedPassword(const char* server, const char* login) {
    std::string out = "<none>";
    WithState([&](sim::State& s) {
      const sim::Json* ls = sim::FindByName(s.Section("linked_servers", sim::Json::array()), server);
      for (const auto& m : ls ? ls->value("logins", sim::Json::array()) : sim::Json::array())
        if (m.value("local_login", "") == login) out = m.value("remote_password", "");
    });
    return out;
  }

  static void NoPassword(const Passes& p) {
    // Checks test, apply and retest alike, so the password shows in no message, SQL line or error
    // of any pass.
    for (const auto* pass : {&p.test, &p.apply, &p.retest}) EXPECT_FALSE(pass->Shows("R3mote"));
  }
};

TEST_F(LinkedLoginTest, MissingDefaultMappingUsesSelf) {
  // The default mapping of LEGACY is dropped first so the resource finds it absent; use_self then
  // adds it back with @locallogin=NULL.
  ASSERT_FALSE(server_->Execute("master", "EXEC sp_droplinkedsrvlogin  @rmtsrvname=N'LEGACY', @locallogin=NULL;"));
  Passes p = RunPasses(R"(resource "linked_login" "legacy-all" {
    server = "LEGACY"
    use_self = true
  })");
  ASSERT_FALSE(p.test.Error()) << p.test.Error().Message();
  EXPECT_EQ(p.test.Lines("Linked Server: LEGACY: Login: '(all users)' ( Use Self) is absent, should be PRESENT").size(),
            1u);
  EXPECT_EQ(p.apply.Statements(),
            (Texts{"EXEC sp_addlinkedsrvlogin @rmtsrvname=N'LEGACY', @locallogin=NULL, @useself='true';"}));
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(LinkedLoginTest, ChangedRemoteLoginCarriesTheMaskedPassword) {
  Passes p = RunPasses(R"(resource "linked_login" "app" {
    server = "REPORTS"
    login = "app_reader"
    remote_login = "appuser"
    tessaro_credential = "remote"
  })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  // The test pass names only the new remote login; the SQL line, the recorded statement and the
  // sent text all carry _redacted_, while the simulator stores the real password.
  EXPECT_EQ(p.test.Lines("Linked Server: REPORTS: Login: app_reader should be ' Remote Login: appuser'").size(), 1u);
  const std::string masked =
      "EXEC sp_addlinkedsrvlogin @rmtsrvname=N'REPORTS', @locallogin=N'app_reader', @useself='false', "
      "@rmtuser=N'appuser', @rmtpassword=N'_redacted_';";
  EXPECT_EQ(p.test.Lines("SQL: " + masked).size(), 1u);
  EXPECT_EQ(p.apply.Statements(), (Texts{masked}));
  EXPECT_EQ(p.apply.Sent("sp_addlinkedsrvlogin"), (Texts{masked}));
  // The quote was doubled on the way: the server keeps the password as stored.
  EXPECT_EQ(storedPassword("REPORTS", "app_reader"), kRemotePassword);
  EXPECT_FALSE(p.retest.Dirty());
  NoPassword(p);
}

TEST_F(LinkedLoginTest, NoDifference) {
  struct Case {
    const char* body;
  } cases[] = {
      // Remote names compare ignoring case.
      {"server = \"REPORTS\"\nlogin = \"app_reader\"\nremote_login = \"APP_REMOTE\""},
      // The password cannot be read, so a credential alone changes nothing.
      {"server = \"REPORTS\"\nlogin = \"app_reader\"\nremote_login = \"app_remote\"\ntessaro_credential = \"remote\""},
      {"server = \"REPORTS\"\nlogin = \"sa\"\nuse_self = true"},
      {"server = \"LEGACY\"\nlogin = \"app_reader\"\nensure = \"absent\""},
      {"server = \"LEGACY\"\nlogin = \"app_reader\"\nensure = \"alter\"\nuse_self = true"},
  };
  // Each case rewrites test.hcl and runs one pass: no error, not dirty, and no linkedsrvlogin
  // procedure sent.
  for (const auto& c : cases) {
    WriteFile("test.hcl", std::string("resource \"linked_login\" \"x\" {\n") + c.body + "\n}");
    auto pass = RunFiles({"test.hcl"}, true);
    EXPECT_FALSE(pass.Error()) << c.body << ": " << pass.Error().Message();
    EXPECT_FALSE(pass.Dirty()) << c.body;
    EXPECT_TRUE(pass.Sent("linkedsrvlogin").empty()) << c.body;
  }
}

TEST_F(LinkedLoginTest, Drops) {
  Passes p = RunPasses(R"(
    resource "linked_login" "all" {
      server = "REPORTS"
      ensure = "absent"
    }
    resource "linked_login" "app" {
      server = "REPORTS"
      login = "app_reader"
      ensure = "absent"
    })");
  // Two resources in one file: the wildcard mapping with no login, dropped with @locallogin=NULL,
  // and app_reader, dropped after it.
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.test.Lines("Linked Server: REPORTS: wildcard login is present; should be ABSENT").size(), 1u);
  EXPECT_EQ(p.test.Lines("Linked Server: REPORTS: Login: 'app_reader' is present; should be ABSENT").size(), 1u);
  EXPECT_EQ(p.apply.Statements(),
            (Texts{"EXEC sp_droplinkedsrvlogin  @rmtsrvname=N'REPORTS', @locallogin=NULL;",
                   "EXEC sp_droplinkedsrvlogin  @rmtsrvname=N'REPORTS', @locallogin=N'app_reader';"}));
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(LinkedLoginTest, Refusals) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {"server = \"REPORTS\"\nuse_self = true\ntessaro_credential = \"remote\"\nensure = \"absent\"",
       "can't set use_self and remote login information"},
      {"server = \"REPORTS\"\nuse_self = true\nremote_login = \"x\"", "can't set use_self and remote login information"},
      {"server = \"LEGACY\"\nremote_login = \"x\"\ntessaro_credential = \"nothere\"", "vault.get: "},
      {"server = \"REPORTS\"\nlogin = \"\"", "'login' cannot be empty"},
      {"server = \"REPORTS\"\nuse_self = \"yes\"", "linked_login::x @ test.hcl:3,1-17: a bool is required, got string"},
      {"server = \"REPORTS\"\npassword = \"x\"", "invalid field(s): 'password'"},
      {"server = \"NOPE\"\nuse_self = true",
       "it names linked server 'NOPE', which is neither on the server nor created by this configuration"},
  };
  // Said() is searched for a part of the message, so the cases need not spell out the position
  // prefix.
  for (const auto& c : cases) {
    WriteFile("test.hcl", std::string("resource \"linked_login\" \"x\" {\n") + c.body + "\n}");
    auto pass = RunFiles({"test.hcl"}, true);
    EXPECT_NE(pass.Said().find(c.error), std::string::npos) << c.body << ": " << pass.Error().Message();
  }
}

// The vault credential of a mapping apply would write is looked up before
// anything is sent, as a login's is.
TEST_F(LinkedLoginTest, AMissingCredentialIsRefusedBeforeAnythingIsSent) {
  auto resources = Resources(R"(resource "linked_login" "x" {
    server = "LEGACY"
    remote_login = "appuser"
    tessaro_credential = "nothere"
  })");
  ParseContext ctx = TargetContext();
  // The credential is looked up in the plan's preflight check, so the missing one shows as its
  // single fault without running a pass.
  Preflight checked = Plan::Make({&resources[0]}, ctx, *server_).check;
  ASSERT_EQ(checked.faults.size(), 1u);
  EXPECT_NE(checked.faults[0].Message().find("vault.get: vault credential: not found: 'nothere'"), std::string::npos)
      << checked.faults[0].Message();
}

TEST_F(LinkedLoginTest, InvalidVaultProvider) {
  auto resources = Resources(R"(resource "linked_login" "x" {
    server = "LEGACY"
    remote_login = "appuser"
    tessaro_credential = "remote"
  })");
  ParseContext ctx = TargetContext();
  // An unknown vault provider makes Process fail with exactly this message.
  ctx.VaultProvider = "cloud";
  ProcessResult r = Process(resources[0], ctx, *server_, false);
  EXPECT_EQ(r.Error.Message(), "invalid vault provider: cloud");
}

}  // namespace
}  // namespace tessaro::vorn
