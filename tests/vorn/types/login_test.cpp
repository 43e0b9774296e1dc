// The login handler against the simulator: SQL logins from a password or a
// hash with their SID, Windows logins and groups, the properties, the
// protections and refusals, and that no password shows anywhere but in the
// statement that reached the server.

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "log/log.h"
#include "ormo/server.h"
#include "pkg/vault/credential.h"
#include "platform/crypto.h"
#include "testutil/counting_fs.h"
#include "vorn/testing/handler_runner.h"

namespace tessaro::vorn {
namespace {

using testing::HandlerRunner;
using testing::Pass;
using testing::Passes;
using testing::Texts;

constexpr const char* kPassword = "It's-a-s3cret";
constexpr const char* kSID = "0x0123456789abcdef0123456789abcdef";

// A 0x0200 password hash of password with a fixed salt.
std::string hashOf(std::string_view password) {
  std::string salt("\x11\x22\x33\x44", 4);
  return "0x" + base::HexEncode(std::string("\x02\x00", 2) + salt +
                                platform::SHA512(vault::str2ucs2(password) + salt));
}

class LoginTest : public HandlerRunner {
 protected:
  void SetUp() override {
    HandlerRunner::SetUp();
    Start(sim::test::DefaultState());
  }

  std::string host() const { return server_->InstanceName; }

  // The login of the simulator's state (null JSON when there is none).
  sim::Json login(const std::string& name) {
    sim::Json out;
    WithState([&](sim::State& s) {
      if (sim::Json* l = s.FindLogin(name)) out = *l;
    });
    return out;
  }

  // No log line, result, message, error or recorded statement of any pass
  // holds secret, and it reached the server only in the statement of apply
  // that creates the login.
  static void expectHidden(const Passes& p, std::string_view secret) {
    for (const Pass* pass : {&p.test, &p.apply, &p.retest}) {
      Pass without_journal = *pass;
      without_journal.journal.clear();
      EXPECT_FALSE(without_journal.Shows(secret));
      for (const auto& e : pass->journal) EXPECT_EQ(e.ToJSON().dump().find("_masked_"), std::string::npos);
    }
    EXPECT_FALSE(p.test.Shows(secret));
    EXPECT_FALSE(p.retest.Shows(secret));
    // In apply it is in the CREATE LOGIN statement the server received, and
    // in no other entry (the journal keeps statements as they arrived).
    for (const auto& e : p.apply.journal) {
      if (e.ToJSON().dump().find(secret) != std::string::npos) {
        EXPECT_EQ(e.recogniser, "logins.create") << e.text;
      }
    }
  }
};

TEST_F(LoginTest, NewSQLLoginWithAQuoteInItsPassword) {
  StoreCredential("app_cred", kPassword);
  Passes p = RunPasses(R"(resource "login" "app" { tessaro_credential = "app_cred" })");
  const std::string masked = "CREATE LOGIN [app] WITH PASSWORD=N'_masked_' ;";

  ASSERT_FALSE(p.test.Error()) << p.test.Error().Message();
  EXPECT_TRUE(p.test.Dirty());
  EXPECT_EQ(p.test.Lines("Login: "), Texts{"[" + host() + "] Login: 'app' is absent; should be PRESENT"});
  EXPECT_EQ(p.test.Lines("SQL: "), Texts{"[" + host() + "] SQL: " + masked});
  EXPECT_TRUE(p.test.Statements().empty());

  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(), Texts{masked});
  // The server takes it as the first statement of the request that reads
  // the new login.
  EXPECT_EQ(p.apply.Sent("CREATE LOGIN"), Texts{"CREATE LOGIN [app] WITH PASSWORD=N'It''s-a-s3cret' "});
  EXPECT_TRUE(LogsIn("app", kPassword));
  // The new SID is kept, in lower-case hexadecimal.
  std::string sid = login("app")["sid"].get<std::string>();
  EXPECT_EQ(SIDMapText(), "app," + base::Lower(sid) + "\n");
  EXPECT_TRUE(SIDMapText().starts_with("app,0x"));

  EXPECT_FALSE(p.retest.Dirty());
  EXPECT_FALSE(p.retest.Error());
  expectHidden(p, "It's-a-s3cret");
  expectHidden(p, "It''s-a-s3cret");
}

TEST_F(LoginTest, TestModeComparesAMissingLoginAsCreatedAndKeepsTheSIDMap) {
  StoreCredential("app_cred", kPassword);
  auto p = RunPass(Resources(R"(
    resource "login" "app" {
      tessaro_credential = "app_cred"
      disabled = false
      check_policy = false
      check_expiration = false
      default_database = "Sales"
    })"),
                   false);
  EXPECT_TRUE(p.Dirty());
  std::string host = "[" + server_->InstanceName + "] ";
  EXPECT_EQ(p.Lines("Login: "), (Texts{host + "Login: 'app' is absent; should be PRESENT",
                                       host + "Login: 'app' policy checked is ON; should be OFF",
                                       host + "Login: 'app' default database is 'master'l should be 'Sales'"}));
  EXPECT_EQ(p.Lines("SQL: "), (Texts{host + "SQL: CREATE LOGIN [app] WITH PASSWORD=N'_masked_' ;",
                                     host + "SQL: ALTER LOGIN [app] WITH CHECK_POLICY = OFF;",
                                     host + "SQL: ALTER LOGIN [app] WITH DEFAULT_DATABASE = [Sales];"}));
  EXPECT_EQ(SIDMapText(), "");
  EXPECT_TRUE(login("app").is_null());
}

TEST_F(LoginTest, ApplyConvergesTheNewLoginsPropertiesInTheSameCall) {
  StoreCredential("app_cred", kPassword);
  Passes p = RunPasses(R"(
    resource "login" "app" {
      tessaro_credential = "app_cred"
      check_policy = false
      default_database = "sales"
      disabled = true
    })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(), (Texts{"CREATE LOGIN [app] WITH PASSWORD=N'_masked_' ;",
                                         "ALTER LOGIN [app] DISABLE;", "ALTER LOGIN [app] WITH CHECK_POLICY = OFF;",
                                         "ALTER LOGIN [app] WITH DEFAULT_DATABASE = [sales];"}));
  EXPECT_EQ(p.apply.Lines("Login: 'app'"),
            (Texts{"[" + host() + "] Login: 'app' is absent; should be PRESENT",
                   "[" + host() + "] Login: 'app' disabled is FALSE; should be TRUE",
                   "[" + host() + "] Login: 'app' policy checked is ON; should be OFF",
                   "[" + host() + "] Login: 'app' default database is 'master'l should be 'sales'"}));
  sim::Json l = login("app");
  EXPECT_EQ(l["disabled"], true);
  EXPECT_EQ(l["policy_checked"], false);
  EXPECT_EQ(l["default_database"], "Sales");
  // Sales against sales is no difference.
  EXPECT_FALSE(p.retest.Dirty());
  EXPECT_TRUE(p.retest.Lines("SQL: ").empty());
}

// A login's default database takes the target's variables, in a login
// resource as in a login block: one rule.
TEST_F(LoginTest, TheDefaultDatabaseTakesVariablesInTheResourceAsInTheBlock) {
  StoreCredential("app_cred", kPassword);
  SetVariable("app_db", "Sales");
  for (const char* text : {"resource \"login\" \"app\" {\n tessaro_credential = \"app_cred\"\n default_database = app_db\n}\n",
                           "login \"app\" {\n tessaro_credential = \"app_cred\"\n default_database = app_db\n}\n"}) {
    auto p = RunPass(Resources(text), false);
    ASSERT_FALSE(p.Error()) << text << p.Error().Message();
    EXPECT_EQ(p.Lines("SQL: ALTER"),
              Texts{"[" + host() + "] SQL: ALTER LOGIN [app] WITH DEFAULT_DATABASE = [Sales];"})
        << text;
  }
}

TEST_F(LoginTest, NewSQLLoginFromAHash) {
  std::string hash = hashOf("From-the-hash1");
  StoreCredential("hashed", hash);
  Passes p = RunPasses(R"(resource "login" "copied" { tessaro_credential = "hashed" })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.test.Lines("SQL: "), Texts{"[" + host() + "] SQL: CREATE LOGIN [copied] WITH PASSWORD=_masked_ HASHED ;"});
  EXPECT_EQ(p.apply.Statements(), Texts{"CREATE LOGIN [copied] WITH PASSWORD=_masked_ HASHED ;"});
  EXPECT_EQ(p.apply.Sent("CREATE LOGIN"), Texts{"CREATE LOGIN [copied] WITH PASSWORD=" + hash + " HASHED "});
  EXPECT_TRUE(LogsIn("copied", "From-the-hash1"));
  EXPECT_FALSE(p.retest.Dirty());
  expectHidden(p, hash);
  expectHidden(p, hash.substr(2));
}

TEST_F(LoginTest, TheSIDComesFromTheAttributeElseTheSIDMap) {
  StoreCredential("c", kPassword);
  WriteFile("state/sids.sidmap", "mapped,0xa1a2a3a4a5a6a7a8a9aaabacadaeafb0\nblank,0xb1b2b3b4b5b6b7b8b9babbbcbdbebfc0\n");
  Passes p = RunPasses(base::Sprintf(R"(
    resource "login" "given" {
      tessaro_credential = "c"
      sid = "%s"
    }
    resource "login" "blank" {
      tessaro_credential = "c"
      sid = ""
    }
    resource "login" "mapped" { tessaro_credential = "c" })",
                                     kSID));
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(),
            (Texts{base::Sprintf("CREATE LOGIN [given] WITH PASSWORD=N'_masked_' , SID=%s;", kSID),
                   "CREATE LOGIN [blank] WITH PASSWORD=N'_masked_' ;",
                   "CREATE LOGIN [mapped] WITH PASSWORD=N'_masked_' , SID=0xa1a2a3a4a5a6a7a8a9aaabacadaeafb0;"}));
  EXPECT_EQ(base::Lower(login("given")["sid"].get<std::string>()), kSID);
  EXPECT_EQ(base::Lower(login("mapped")["sid"].get<std::string>()), "0xa1a2a3a4a5a6a7a8a9aaabacadaeafb0");
  // An existing entry is never changed; a new login gets one.
  std::string map = SIDMapText();
  EXPECT_NE(map.find("blank,0xb1b2b3b4b5b6b7b8b9babbbcbdbebfc0\n"), std::string::npos);
  EXPECT_NE(map.find(base::Sprintf("given,%s\n", kSID)), std::string::npos);
  EXPECT_FALSE(p.retest.Dirty());
}

// A SQL login created by a run that ended before it kept the SID is found
// existing later: apply keeps its SID then, test never, and a held entry
// is never changed.
TEST_F(LoginTest, AnExistingSQLLoginGainsItsSIDInApplyOnly) {
  WithState([](sim::State& s) {
    s.doc()["logins"].push_back(sim::Json{{"name", "Early"}, {"type", "sql"}, {"password", "Pw-12345"},
                                          {"sid", "0x0A0B0C0D0E0F10111213141516171819"}});
    s.doc()["logins"].push_back(sim::Json{{"name", "held"}, {"type", "sql"}, {"password", "Pw-12345"},
                                          {"sid", "0x1A1B1C1D1E1F20212223242526272829"}});
  });
  const char* resources = R"(
    resource "login" "early" { tessaro_credential = "c" }
    resource "login" "held" {
      ensure = "alter"
      check_policy = true
    })";
  const std::string held = "held,0xffffffffffffffffffffffffffffffff\n";
  WriteFile("state/sids.sidmap", held);
  auto t = RunPass(Resources(resources), false);
  ASSERT_FALSE(t.Error()) << t.Error().Message();
  EXPECT_EQ(SIDMapText(), held);

  auto a = RunPass(Resources(resources), true);
  ASSERT_FALSE(a.Error()) << a.Error().Message();
  EXPECT_EQ(SIDMapText(), "early,0x0a0b0c0d0e0f10111213141516171819\n" + held);
}

// The login resources of a run, in both passes, work with one SID map: the
// state folder is made and the file read once, by the first login resource,
// and never by a run without one.
TEST_F(LoginTest, OneRunOpensTheSIDMapOnceForAllItsLogins) {
  auto counting = std::make_shared<testutil::CountingFS>();
  fs_ = counting;
  SetFS(fs_);
  StoreCredential("c", kPassword);
  RunSIDMap run;
  ShareRun(run);
  auto none = RunPass(Resources(R"(resource "database" "Sales" {})"), false);
  ASSERT_FALSE(none.Error()) << none.Error().Message();
  auto state = fs_->Exists("state");
  ASSERT_TRUE(state);
  EXPECT_FALSE(*state);

  WriteFile("state/sids.sidmap", "mapped,0xa1a2a3a4a5a6a7a8a9aaabacadaeafb0\n");
  counting->Reset();
  const char* resources = R"(
    resource "login" "one" { tessaro_credential = "c" }
    resource "login" "two" { tessaro_credential = "c" }
    resource "login" "mapped" { tessaro_credential = "c" }
    resource "login" "SIMDOM\ops" {}
    resource "login" "gone" { ensure = "absent" }
    resource "login" "app_reader" { check_policy = true })";
  auto t = RunPass(Resources(resources), false);
  ASSERT_FALSE(t.Error()) << t.Error().Message();
  EXPECT_EQ(counting->Reads("state/sids.sidmap"), 1);
  EXPECT_EQ(counting->Mkdirs("state"), 1);

  auto a = RunPass(Resources(resources), true);
  ASSERT_FALSE(a.Error()) << a.Error().Message();
  EXPECT_EQ(counting->Mkdirs("state"), 1);
  EXPECT_EQ(a.Statements(),
            (Texts{"CREATE LOGIN [one] WITH PASSWORD=N'_masked_' ;", "CREATE LOGIN [two] WITH PASSWORD=N'_masked_' ;",
                   "CREATE LOGIN [mapped] WITH PASSWORD=N'_masked_' , SID=0xa1a2a3a4a5a6a7a8a9aaabacadaeafb0;",
                   "CREATE LOGIN [SIMDOM\\ops] FROM WINDOWS;", "ALTER LOGIN [app_reader] WITH CHECK_POLICY = ON;"}));
  // Each SID recorded in apply is written after checking that the file is
  // still the one the run's map read or last wrote.
  std::string map = SIDMapText();
  for (const char* name : {"app_reader,0x", "mapped,0xa1a2a3a4a5a6a7a8a9aaabacadaeafb0\n", "one,0x", "two,0x"})
    EXPECT_NE(map.find(name), std::string::npos) << name << " in " << map;
}

// A map that cannot be opened fails the login resource as it always did,
// and is not remembered: a later login resource of the run opens it.
TEST_F(LoginTest, AFailedOpeningFailsTheLoginAndALaterOneOpensTheMap) {
  StoreCredential("c", kPassword);
  RunSIDMap run;
  ShareRun(run);
  WriteFile("state/sids.sidmap", "app,0x01\nAPP,0x02\n");
  const char* resources = R"(resource "login" "app" { tessaro_credential = "c" })";
  auto failed = RunPass(Resources(resources), false);
  EXPECT_EQ(failed.Error().Message(), "sidmap.open: state/sids.sidmap: duplicate key: app");

  WriteFile("state/sids.sidmap", "app,0xa1a2a3a4a5a6a7a8a9aaabacadaeafb0\n");
  auto p = RunPass(Resources(resources), true);
  ASSERT_FALSE(p.Error()) << p.Error().Message();
  EXPECT_EQ(p.Statements(),
            Texts{"CREATE LOGIN [app] WITH PASSWORD=N'_masked_' , SID=0xa1a2a3a4a5a6a7a8a9aaabacadaeafb0;"});
}

TEST_F(LoginTest, ABadSIDOrAHashLookingPasswordFailsBeforeAnyStatement) {
  struct Case {
    std::string sid_attr;  // "" for none
    std::string mapped;    // the SID map's entry for the login
    std::string password;
    std::string error;
  } cases[] = {
      {"12", "", kPassword, "login app: the SID from the sid attribute is not 0x and 1 to 85 bytes in hexadecimal: 12"},
      {"0x1", "", kPassword, "the sid attribute is not 0x and 1 to 85 bytes in hexadecimal: 0x1"},
      {"0x00; DROP LOGIN sa", "", kPassword, "the sid attribute is not 0x"},
      {"0x" + std::string(172, 'a'), "", kPassword, "the sid attribute is not 0x"},
      {"0X0102", "", kPassword, "the sid attribute is not 0x"},
      {"", "0x01,02", kPassword, ""},  // a malformed map fails when it is opened
      {"", "0xzz", kPassword, "login app: the SID from the SID map is not 0x and 1 to 85 bytes in hexadecimal: 0xzz"},
      {"", "", "0x0200abcd", "credential c: the password begins like a password hash but is not one"},
      {"", "", "0x0100zz", "credential c: the password begins like a password hash but is not one"},
      {"", "", hashOf("x") + "00", "credential c: the password begins like a password hash but is not one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sid_attr + " | " + c.mapped + " | " + c.password);
    StoreCredential("c", c.password);
    std::string map = c.mapped.empty() ? "" : "app," + c.mapped + "\n";
    WriteFile("state/sids.sidmap", map);
    std::string attr = c.sid_attr.empty() ? "" : "sid = \"" + c.sid_attr + "\"";
    auto p = RunPass(Resources(base::Sprintf("resource \"login\" \"app\" {\n tessaro_credential = \"c\"\n %s\n}", attr)),
                     true);
    ASSERT_TRUE(p.Error());
    if (!c.error.empty()) {
      EXPECT_NE(p.Error().Message().find(c.error), std::string::npos) << p.Error().Message();
    }
    EXPECT_TRUE(p.Sent("CREATE LOGIN").empty());
    EXPECT_TRUE(p.Lines("SQL: ").empty());
    EXPECT_TRUE(login("app").is_null());
    EXPECT_EQ(SIDMapText(), map);
    Pass without_journal = p;
    without_journal.journal.clear();
    if (c.password != kPassword) {
      EXPECT_FALSE(without_journal.Shows(c.password));
    }
  }
}

TEST_F(LoginTest, AMissingCredentialFailsTheTestPassToo) {
  Passes p = RunPasses(R"(resource "login" "app" { tessaro_credential = "nope" })");
  EXPECT_EQ(p.test.Refusal(), "vault.get: vault credential: not found: 'nope'");
  EXPECT_EQ(p.apply.Refusal(), "vault.get: vault credential: not found: 'nope'");
  EXPECT_TRUE(p.apply.Sent("CREATE LOGIN").empty());
  p = RunPasses(R"(resource "login" "app" {})");
  EXPECT_EQ(p.test.Refusal(), "missing attribute: tessaro_credential");
}

TEST_F(LoginTest, AnotherVaultProviderIsRefused) {
  StoreCredential("c", kPassword);
  auto rbs = Resources(R"(resource "login" "app" { tessaro_credential = "c" })");
  ParseContext ctx = TargetContext();
  ctx.VaultProvider = "Local";
  log::Capture quiet;
  ProcessResult r = Process(rbs[0], ctx, *server_, false);
  EXPECT_EQ(r.Error.Message(), "invalid vault provider: Local");
}

TEST_F(LoginTest, WindowsLoginsAndAGroupThroughConnectSQL) {
  WithState([](sim::State& s) {
    s.doc()["logins"].push_back(sim::Json{{"name", "SIMDOM\\ops"}, {"type", "group"}});
  });
  Passes p = RunPasses(R"(
    resource "login" "SIMDOM\joe" {}
    resource "login" "SIMDOM\ops" { disabled = true })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.test.Lines("SQL: "), (Texts{"[" + host() + "] SQL: CREATE LOGIN [SIMDOM\\joe] FROM WINDOWS;",
                                          "[" + host() + "] SQL: REVOKE CONNECT SQL FROM [SIMDOM\\ops];"}));
  EXPECT_EQ(p.test.Lines("Group: "), Texts{"[" + host() + "] Group: 'SIMDOM\\ops' disabled is FALSE; should be TRUE"});
  EXPECT_EQ(p.apply.Statements(),
            (Texts{"CREATE LOGIN [SIMDOM\\joe] FROM WINDOWS;", "REVOKE CONNECT SQL FROM [SIMDOM\\ops];"}));
  EXPECT_EQ(SIDMapText(), "");  // only SQL logins are kept
  EXPECT_FALSE(p.retest.Dirty());

  p = RunPasses(R"(resource "login" "SIMDOM\ops" { disabled = false })");
  EXPECT_EQ(p.test.Lines("Group: "), Texts{"[" + host() + "] Group: 'SIMDOM\\ops' disabled is TRUE; should be FALSE"});
  EXPECT_EQ(p.apply.Statements(), Texts{"GRANT CONNECT SQL TO [SIMDOM\\ops];"});
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(LoginTest, LoginsShareOneConnectionToMasterWhateverTheTargetsDatabase) {
  Start(sim::test::DefaultState(), "sa", "Simulat0r!", "sales");
  Passes p = RunPasses(R"(
    resource "login" "SIMDOM\joe" {}
    resource "login" "SIMDOM\ann" {}
    resource "login" "SIMDOM\bob" {})");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  for (const Pass* pass : {&p.test, &p.apply, &p.retest}) {
    int logins = 0;
    for (const auto& e : pass->journal) {
      if (e.kind == "login") ++logins;
      else EXPECT_EQ(e.database, "master") << e.text;
    }
    EXPECT_LE(logins, 1);
  }
  // Test mode reads the logins once and answers all three from them. The
  // passes here share one handle: apply answers each login from what test
  // read; a creation of a login with nothing to compare and no SID to keep
  // is not read back.
  EXPECT_EQ(p.test.Answered("logins.all"), 1u);
  EXPECT_EQ(p.test.Answered("logins.get"), 0u);
  EXPECT_EQ(p.apply.Answered("logins.all"), 0u);
  EXPECT_EQ(p.apply.Answered("logins.get"), 0u);
  EXPECT_EQ(p.apply.Statements(), (Texts{"CREATE LOGIN [SIMDOM\\joe] FROM WINDOWS;",
                                         "CREATE LOGIN [SIMDOM\\ann] FROM WINDOWS;",
                                         "CREATE LOGIN [SIMDOM\\bob] FROM WINDOWS;"}));
  EXPECT_FALSE(p.retest.Dirty());
}

// A new login is read back only when the handler needs its row: a
// property to compare after creation, or the SID of a SQL login the SID map
// does not hold yet.
TEST_F(LoginTest, ANewLoginIsReadBackOnlyForWhatItsHandlerNeeds) {
  StoreCredential("c", kPassword);
  WriteFile("state/sids.sidmap", "mapped,0xa1a2a3a4a5a6a7a8a9aaabacadaeafb0\n");
  struct Case {
    const char* resource;
    size_t reads;
  } cases[] = {
      {R"(resource "login" "SIMDOM\plain" {})", 0},
      {R"(resource "login" "SIMDOM\enabled" { disabled = false })", 1},
      {R"(resource "login" "mapped" { tessaro_credential = "c" })", 0},
      {R"(resource "login" "unmapped" { tessaro_credential = "c" })", 1},
      {R"(resource "login" "compared" {
        tessaro_credential = "c"
        sid = "0xb1b2b3b4b5b6b7b8b9babbbcbdbebfc0"
        default_database = "tempdb"
      })", 1},
  };
  for (const Case& c : cases) {
    Passes p = RunPasses(c.resource);
    ASSERT_FALSE(p.apply.Error()) << c.resource << ": " << p.apply.Error().Message();
    EXPECT_EQ(p.apply.Answered("logins.get"), c.reads) << c.resource;
    // What is read is read in the creating request.
    const sim::JournalEntry* created = nullptr;
    for (const auto& e : p.apply.journal) {
      if (e.recogniser.starts_with("logins.create")) created = &e;
      if (e.recogniser == "logins.get") {
        ASSERT_NE(created, nullptr) << c.resource;
        EXPECT_EQ(std::pair(e.connection, e.request), std::pair(created->connection, created->request)) << c.resource;
      }
    }
    EXPECT_FALSE(p.retest.Dirty()) << c.resource;
  }
  std::string map = SIDMapText();
  EXPECT_NE(map.find("unmapped,0x"), std::string::npos) << map;
  EXPECT_EQ(base::Lower(login("compared")["default_database"].get<std::string>()), "tempdb");
}

// A failure of the creating request may be its read's, after the login
// was made: the creation's outcome is not known then, and it is not on
// record as done.
TEST_F(LoginTest, AFailedReadInTheCreatingRequestLeavesTheCreationsOutcomeUnknown) {
  StoreCredential("c", kPassword);
  sim::Fault f;
  f.recogniser = "logins.get";
  f.number = 4060;
  f.message = "Cannot open the catalog.";
  sim_->faults().Add(f);
  auto p = RunPass(Resources(R"(resource "login" "fresh" { tessaro_credential = "c" })"), true);
  EXPECT_TRUE(p.Statements().empty());
  EXPECT_TRUE(base::Is(p.Error(), ormo::lake::ErrOutcomeUnknown)) << p.Error().Message();
  EXPECT_TRUE(p.Error().Message().starts_with("create-s.execute: db.exec: ")) << p.Error().Message();
  EXPECT_NE(p.Error().Message().find("Cannot open the catalog."), std::string::npos);
  EXPECT_FALSE(login("fresh").is_null());
}

TEST_F(LoginTest, DisablingANewWindowsLoginIsComparedAfterCreation) {
  // A group is disabled otherwise than a user, and which one a name is shows
  // only once the login exists.
  auto p = RunPass(Resources(R"(resource "login" "SIMDOM\joe" { disabled = true })"), false);
  std::string h = "[" + host() + "] ";
  EXPECT_EQ(p.Lines("Login: "), (Texts{h + "Login: 'SIMDOM\\joe' is absent; should be PRESENT",
                                       h + "Login: 'SIMDOM\\joe' disabled: compared after creation"}));
  EXPECT_EQ(p.Lines("SQL: "), Texts{h + "SQL: CREATE LOGIN [SIMDOM\\joe] FROM WINDOWS;"});
}

TEST_F(LoginTest, DropsWithTheRemovalMessageAndNothingForAMissingLogin) {
  WithState([](sim::State& s) {
    s.doc()["logins"].push_back(sim::Json{{"name", "old_app"}, {"type", "sql"}, {"password", "0ld-app!"}});
  });
  Passes p = RunPasses(R"(
    resource "login" "OLD_APP" { ensure = "absent" }
    resource "login" "never_was" { ensure = "absent" })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.test.Lines("Login: "), Texts{"[" + host() + "] Login: 'OLD_APP' is present; should be ABSENT"});
  EXPECT_EQ(p.apply.Statements(), Texts{"DROP LOGIN [OLD_APP];"});
  EXPECT_TRUE(login("old_app").is_null());
  // The server refuses to drop the owner of a database: the check says so
  // before anything is sent, also after the run's earlier changes.
  auto failed = RunPass(Resources(R"(resource "login" "app_reader" { ensure = "absent" })"), true);
  EXPECT_TRUE(failed.Error().Message().starts_with("login::app_reader (test.hcl:1): ")) << failed.Error().Message();
  EXPECT_NE(failed.Error().Message().find("owns one or more database(s)"), std::string::npos);
  EXPECT_TRUE(failed.Statements().empty());
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(LoginTest, SaAndTheConnectedLoginAreProtected) {
  auto p = RunPass(Resources(R"(resource "login" "SA" { ensure = "absent" })"), true);
  EXPECT_EQ(p.Refusal(), "Cannot use the special principal 'SA'.");
  p = RunPass(Resources(R"(resource "login" "sa" { disabled = true })"), true);
  EXPECT_EQ(p.Refusal(), "can't disable active login: sa");
  EXPECT_TRUE(p.Sent("ALTER LOGIN").empty());

  // Connected as another administrator, sa is still never dropped.
  sim::State st = sim::test::DefaultState();
  st.doc()["logins"].push_back(sim::Json{{"name", "admin"}, {"type", "sql"}, {"password", "Adm1n!pw"}, {"sysadmin", true}});
  Start(std::move(st), "admin", "Adm1n!pw");
  p = RunPass(Resources(R"(resource "login" "sa" { ensure = "absent" })"), true);
  EXPECT_EQ(p.Refusal(), "Cannot use the special principal 'sa'.");
  EXPECT_TRUE(p.Sent("DROP LOGIN").empty());
}

TEST_F(LoginTest, PropertiesOfAnExistingLoginWithAlter) {
  Passes p = RunPasses(R"(
    resource "login" "sa" {
      check_policy = true
      check_expiration = true
      default_database = "MASTER"
    }
    resource "login" "missing" {
      ensure = "alter"
      disabled = true
    })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.test.Lines("Login: "),
            (Texts{"[" + host() + "] Login: 'sa' policy checked is OFF; should be ON",
                   "[" + host() + "] Login: 'sa' expiration checked is OFF; should be ON"}));
  EXPECT_EQ(p.apply.Statements(),
            (Texts{"ALTER LOGIN [sa] WITH CHECK_POLICY = ON;", "ALTER LOGIN [sa] WITH CHECK_EXPIRATION = ON;"}));
  EXPECT_FALSE(p.retest.Dirty());
}

// The server refuses CHECK_POLICY = OFF while CHECK_EXPIRATION is ON.
TEST_F(LoginTest, ExpirationIsTurnedOffBeforeThePolicy) {
  WithState([](sim::State& s) {
    sim::Json& l = *s.FindLogin("app_reader");
    l["policy_checked"] = true;
    l["expiration_checked"] = true;
    return 0;
  });
  Passes p = RunPasses(R"(
    resource "login" "app_reader" {
      check_policy = false
      check_expiration = false
    })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Sent("ALTER LOGIN"), (Texts{"ALTER LOGIN [app_reader] WITH CHECK_EXPIRATION = OFF;",
                                                "ALTER LOGIN [app_reader] WITH CHECK_POLICY = OFF;"}));
  EXPECT_FALSE(p.retest.Dirty());
  EXPECT_FALSE(login("app_reader")["policy_checked"].get<bool>());

  // A resource that leaves expiration alone turns it off with the policy,
  // in the one statement the server takes.
  WithState([](sim::State& s) {
    sim::Json& l = *s.FindLogin("app_reader");
    l["policy_checked"] = true;
    l["expiration_checked"] = true;
    return 0;
  });
  p = RunPasses(R"(
    resource "login" "app_reader" {
      check_policy = false
    })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Sent("ALTER LOGIN"),
            Texts{"ALTER LOGIN [app_reader] WITH CHECK_POLICY = OFF, CHECK_EXPIRATION = OFF;"});
  EXPECT_FALSE(p.retest.Dirty());
  EXPECT_FALSE(login("app_reader")["expiration_checked"].get<bool>());
}

TEST_F(LoginTest, AStatementFailureIsWrappedWithItsStep) {
  // The login's policy is on, so that the check before sending passes it
  // and the failure is the statement's.
  WithState([](sim::State& s) {
    for (auto& l : s.doc()["logins"])
      if (l["name"] == "app_reader") l["policy_checked"] = true;
  });
  FailStatements("ALTER LOGIN {any} WITH CHECK_EXPIRATION = ON", 15122,
                 "The CHECK_EXPIRATION option cannot be used when CHECK_POLICY is OFF.");
  auto p = RunPass(Resources(R"(
    resource "login" "app_reader" {
      disabled = true
      check_expiration = true
    })"),
                   true);
  EXPECT_TRUE(p.Dirty());
  EXPECT_EQ(p.Statements(), Texts{"ALTER LOGIN [app_reader] DISABLE;"});
  EXPECT_TRUE(p.Error().Message().starts_with("execute-expiration-checked: ")) << p.Error().Message();
  EXPECT_NE(p.Error().Message().find("CHECK_EXPIRATION option cannot be used"), std::string::npos);
}

TEST_F(LoginTest, AzureRefusals) {
  sim::State st = sim::test::DefaultState();
  st.doc()["properties"]["engine_edition"] = 5;
  Start(std::move(st), "sa", "Simulat0r!", "Sales");
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      // No Windows login is there to drop.
      {R"(resource "login" "SIMDOM\joe" { ensure = "absent" })", ""},
      {R"(resource "login" "app_reader" { check_policy = true })",
       "login::app_reader (test.hcl:1): check_policy, check_expiration, and default_database aren't supported in "
       "Azure SQL Databases"},
      {R"(resource "login" "app_reader" { default_database = "master" })",
       "login::app_reader (test.hcl:1): check_policy, check_expiration, and default_database aren't supported in "
       "Azure SQL Databases"},
  };
  for (const auto& c : cases) {
    auto p = RunPass(Resources(c.text), false);
    EXPECT_EQ(p.Error().Message(), c.error);
  }
}

// Azure SQL Database creates a login from a password only: a credential
// holding a hash is refused before anything is sent.
TEST_F(LoginTest, AzureCreatesLoginsFromAPasswordOnly) {
  sim::State st = sim::test::DefaultState();
  st.doc()["properties"]["engine_edition"] = 5;
  Start(std::move(st), "sa", "Simulat0r!", "Sales");
  StoreCredential("hashed", hashOf("From-the-hash1"));
  StoreCredential("plain", kPassword);
  Passes p = RunPasses(R"(resource "login" "copied" { tessaro_credential = "hashed" })");
  EXPECT_EQ(p.apply.Error().Message(),
            "login::copied (test.hcl:1): credential hashed holds a password hash: Azure SQL Database creates a login "
            "from a password only (its "
            "CREATE LOGIN has no HASHED); nothing was sent");
  EXPECT_TRUE(p.apply.Sent("CREATE LOGIN").empty());
  p = RunPasses(R"(resource "login" "made" { tessaro_credential = "plain" })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(), Texts{"CREATE LOGIN [made] WITH PASSWORD=N'_masked_' ;"});
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(LoginTest, AttributeRefusals) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"(resource "login" "app_reader" { password = "x" })",
       "invalid field(s): 'password' (known attributes: check_expiration, "
       "check_policy, default_database, disabled, login, name, sid, tessaro_credential; see docs/resources.md)"},
      {R"(resource "login" "app_reader" { disabled = "yes" })",
       "login::app_reader @ test.hcl:1,33-49: a bool is required, got string"},
      {R"(resource "login" "app_reader" { check_policy = 1 })",
       "login::app_reader @ test.hcl:1,33-49: a bool is required, got number"},
  };
  for (const auto& c : cases) {
    auto p = RunPass(Resources(c.text), false);
    EXPECT_TRUE(p.Said().starts_with(c.error)) << p.Error().Message();
  }
}

}  // namespace
}  // namespace tessaro::vorn
