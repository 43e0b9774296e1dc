/*
 * Tests the vault commands. The password prompt is tested on a pseudo-terminal for trimming, the
 * star count, and echo restored both on end of input and on SIGINT. list, save, test and init run
 * against the per-user local vault or the repository vault, and vault get copies a login's SID and
 * hashed password from a simulated server into state/sids.sidmap and the vault. The Vault fixture
 * empties the global settings before and after each test so that a provider set by one test does
 * not reach the next. Run captures the log and standard output around one command and checks its
 * Status, and passwords reach the commands through PasswordReader callbacks instead of a terminal.
 */
#include "app/vault_cmd.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/utf8.h"
#include "log/capture.h"
#include "ormo/handle_sim.h"
#include "pkg/settings/settings.h"
#include "pkg/vault/local/local.h"
#include "pkg/vault/wincred.h"
#include "platform/exepath.h"
#include "testutil/pty.h"
#include "testutil/tempdir.h"

namespace tessaro::app {
namespace {

using Prompt = testutil::PtyTest;

constexpr const char* kPrompt = "Enter Password (paste works; nothing pasted or typed is echoed): ";

TEST_F(Prompt, TrimsAndShowsOneStarPerCharacter) {
  log::Capture capture;
  // The typed text is trimmed at both ends, but the inner space stays, leaving five characters.
  auto got = typedInto<base::Result<std::string>>([&] { return inputPassword(slave); }, "  pa ss  \n");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, "pa ss");
  // The prompt is followed by one star per character and the count, while the terminal itself
  // echoes nothing.
  EXPECT_EQ(capture.Text(), std::string(kPrompt) + " ***** (5 characters)\r\n");
  EXPECT_EQ(echoed(), "");
  // Echo is back on after the read.
  EXPECT_TRUE(echoing());
}

TEST_F(Prompt, StarsCountCharactersNotBytes) {
  log::Capture capture;
  // Five bytes but four characters, because the two-byte sequence counts as one star.
  auto got = typedInto<base::Result<std::string>>([&] { return inputPassword(slave); }, "p\xC3\xA4ss\n");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(capture.Text(), std::string(kPrompt) + " **** (4 characters)\r\n");
}

TEST_F(Prompt, EndOfInputFailsAndRestoresEcho) {
  log::Capture capture;
  // The end-of-input control character makes the read fail, and echo is still restored.
  auto got = typedInto<base::Result<std::string>>([&] { return inputPassword(slave); }, "\x04");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "console.readpassword: EOF");
  EXPECT_TRUE(echoing());
}

TEST_F(Prompt, InterruptRestoresEcho) {
  // The read runs in a child process so that SIGINT can end it without ending the test. alarm
  // bounds a child that never returns, and setpgid puts the child in a process group of its own.
  pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    setpgid(0, 0);
    log::Capture capture;
    (void)inputPassword(slave);
    _exit(0);
  }
  ASSERT_TRUE(waitQuiet());
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The child dies of SIGINT instead of returning, and the terminal's echo is restored anyway.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(echoing());
}

TEST(PromptInput, APipeIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  log::Capture capture;
  // The read end of a pipe is not a terminal, so inputPassword refuses it.
  auto got = inputPassword(fds[0]);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "console.readpassword: not a terminal");
  ::close(fds[0]);
  ::close(fds[1]);
}

// The user's folders in a temporary folder and the settings store empty,
// so the per-user vault and the credential store are the test's own.
class Vault : public ::testing::Test {
 protected:
  void SetUp() override { settings::Global().Reset(); }
  void TearDown() override { settings::Global().Reset(); }

  // Loads the vault provider setting into the global settings, as if it came from settings.toml.
  static void Provider(const std::string& name) {
    settings::Global().Load({{"tessaro_vault_provider", name}}, "settings.toml");
  }
  // A PasswordReader that returns the given text at once, in place of the terminal prompt.
  static PasswordReader Typed(std::string text) {
    return [text] { return base::Result<std::string>(text); };
  }
  local::LocalVault Store() { return local::Open().value(); }
  // The local vault file's expected path under the temporary user folders.
  std::string VaultFile() const { return dirs.dir / "appdata/tessaro/.vault.json"; }

  // Returns the log text. Standard output, where tables go, is handed back through table when a
  // pointer is given.
  template <class F>
  std::string Run(F f, Status want = Status::Ok, std::string* table = nullptr) {
    log::Capture capture;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(f(), want);
    std::string out = ::testing::internal::GetCapturedStdout();
    if (table) *table = out;
    return capture.Text();
  }

  testutil::UserDirs dirs;
  App a;
};

TEST_F(Vault, ListOfAnEmptyStore) {
  std::string table;
  // The log names the vault file, and the empty table still prints its header and borders.
  EXPECT_EQ(Run([&] { return vaultList(a); }, Status::Ok, &table),
            "Vault File: " + VaultFile() + "\r\nCredentials in the repository:\r\n");
  EXPECT_EQ(table,
            "+------+-------+--------+\n"
            "| NAME | LOGIN | HASHED |\n"
            "+------+-------+--------+\n"
            "+------+-------+--------+\n");
}

// The names come back lower-cased, so A10 lists as a10 and sorts before a9 by bytes, since '1'
// comes before '9'.
TEST_F(Vault, ListInByteOrderWithoutPasswords) {
  auto v = Store();
  ASSERT_FALSE(v.Set("b2", "", "Secret-b2"));
  ASSERT_FALSE(v.Set("a9", "sa", "Secret-a9"));
  ASSERT_FALSE(v.Set("A10", "app", "Secret-a10"));
  std::string table;
  Run([&] { return vaultList(a); }, Status::Ok, &table);
  EXPECT_EQ(table,
            "+------+-------+--------+\n"
            "| NAME | LOGIN | HASHED |\n"
            "+------+-------+--------+\n"
            "| a10  | app   | false  |\n"
            "| a9   | sa    | false  |\n"
            "| b2   |       | false  |\n"
            "+------+-------+--------+\n");
  // No password text appears in the table.
  EXPECT_EQ(table.find("Se"), std::string::npos);
}

TEST_F(Vault, RevealShowsTheMaskedPassword) {
  // 0x0200 plus 136 characters makes a 142-character value, which is listed as hashed.
  const std::string hash = "0x0200" + std::string(136, 'a');
  ASSERT_FALSE(Store().Set("captured", "captured", hash));
  ASSERT_FALSE(Store().Set("plain", "", "Secret"));
  a.Vault.ListReveal = true;
  std::string table;
  std::string log = Run([&] { return vaultList(a); }, Status::Ok, &table);
  EXPECT_NE(table.find("| captured | captured | true   | 0x0200aaaa... (142 chars) |"), std::string::npos) << table;
  EXPECT_NE(table.find("| plain    |          | false  | Se... (6 chars)           |"), std::string::npos) << table;
  EXPECT_EQ(log.find("Secret"), std::string::npos);
  EXPECT_EQ((log + table).find(hash), std::string::npos);
}

TEST_F(Vault, ListWithAProviderOfAnotherCaseFails) {
  // The provider name keeps its case, so list refuses "Repository".
  Provider("Repository");
  EXPECT_EQ(Run([&] { return vaultList(a); }, Status::Failed), "ERROR invalid vault provider: Repository\r\n");
}

TEST_F(Vault, SaveNeedsAName) {
  // A name of only spaces is empty once trimmed.
  EXPECT_EQ(Run([&] { return vaultSave(a, {"  "}, Typed("x")); }, Status::Failed),
            "ERROR credential name is required\r\n");
}

TEST_F(Vault, SaveRefusesAnEmptyPassword) {
  std::string log = Run([&] { return vaultSave(a, {"app"}, Typed("")); }, Status::Failed);
  // The empty password is refused after the save is announced, and the vault stays empty.
  EXPECT_EQ(log, "Vault File: " + VaultFile() + "\r\nSaving credential 'app'...\r\nERROR password can't be empty\r\n");
  EXPECT_EQ(Store().Len().value(), 0u);
}

TEST_F(Vault, SaveWithAndWithoutLogin) {
  // The name is trimmed to App, and it is read back later as app, so lookup ignores case.
  EXPECT_EQ(Run([&] { return vaultSave(a, {" App ", "app_login"}, Typed("s3cret")); }),
            "Vault File: " + VaultFile() +
                "\r\nSaving credential 'App' with login='app_login'...\r\nSaved credential 'App'; len(password)=6\r\n");
  // len(password) counts bytes: five for this four-character password.
  EXPECT_EQ(Run([&] { return vaultSave(a, {"other"}, Typed("p\xC3\xA4ss")); }),
            "Vault File: " + VaultFile() +
                "\r\nSaving credential 'other'...\r\nSaved credential 'other'; len(password)=5\r\n");
  auto c = Store().Get("app").value();
  EXPECT_EQ(c.Login, "app_login");
  EXPECT_EQ(c.Password, "s3cret");
  EXPECT_EQ(Store().Get("other").value().Login, "");
}

TEST_F(Vault, TestOfAMissingName) {
  // An unknown name fails before any password is compared.
  EXPECT_EQ(Run([&] { return vaultTest(a, {"x"}, Typed("x")); }, Status::Failed),
            "Vault File: " + VaultFile() + "\r\nERROR not found: 'x': x\r\n");
}

TEST_F(Vault, TestMatchAndMismatch) {
  ASSERT_FALSE(Store().Set("app", "app_login", "s3cret"));
  std::string log = Run([&] { return vaultTest(a, {"app"}, Typed("s3cret")); });
  EXPECT_EQ(log, "Vault File: " + VaultFile() +
                     "\r\nTesting the password for 'app' (app_login)...\r\nThe passwords match.\r\n");
  // A difference only in case is a mismatch, and the stored password never appears in the log.
  log = Run([&] { return vaultTest(a, {"app"}, Typed("S3cret")); }, Status::Failed);
  EXPECT_NE(log.find("\r\nERROR The passwords DO NOT match.\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

TEST_F(Vault, MatchIsBlue) {
  ASSERT_FALSE(Store().Set("app", "", "s3cret"));
  // With colour on, the match line is wrapped in the blue escape code and a reset.
  log::Capture capture(log::Color::On);
  ::testing::internal::CaptureStdout();
  vaultTest(a, {"app"}, Typed("s3cret"));
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_NE(capture.Text().find("\x1b[34mThe passwords match.\x1b[0m"), std::string::npos);
}

TEST_F(Vault, TestOfABadHashCountsAsNoMatch) {
  // A stored value of six characters that starts with 0x0200 fails the 142-character length check.
  // That failure is logged and then reported as no match.
  ASSERT_FALSE(Store().Set("h", "", "0x0200"));
  std::string log = Run([&] { return vaultTest(a, {"h"}, Typed("x")); }, Status::Failed);
  EXPECT_NE(log.find("ERROR bad password hash length: want 142; got: 6\r\nERROR The passwords DO NOT match.\r\n"),
            std::string::npos)
      << log;
}

TEST_F(Vault, InitRefusesTheLocalVault) {
  // Both the default provider and "Repository" spelled with a capital are refused by init, and no
  // master password is stored.
  EXPECT_EQ(Run([&] { return vaultInit(a, Typed("master")); }, Status::Failed),
            "ERROR vault init only supports 'repository' vaults\r\n");
  Provider("Repository");
  EXPECT_EQ(Run([&] { return vaultInit(a, Typed("master")); }, Status::Failed),
            "ERROR vault init only supports 'repository' vaults\r\n");
  EXPECT_FALSE(vault::ReadWinCredential("repository").has_value());
}

// config/state beside the test program, where the repository vault lives;
// removed afterwards when the test made it.
class RepositoryVault : public Vault {
 protected:
  // made records whether config/state was absent before SetUp. TearDown then removes the config
  // folder only when this test created it.
  void SetUp() override {
    Vault::SetUp();
    state = base::JoinPath(base::Dir(platform::ExecutablePath().value()), "config/state");
    made = !std::filesystem::exists(state);
    ASSERT_FALSE(base::MakeDirs(state, 0700));
  }
  void TearDown() override {
    // base::Dir(state) is the config folder, so config/state and anything else inside it are
    // removed.
    if (made) std::filesystem::remove_all(base::Dir(state));
    Vault::TearDown();
  }
  std::string state;
  bool made = false;
};

TEST_F(RepositoryVault, InitStoresTheMasterPassword) {
  Provider("repository");
  // The master password goes to the credential store under repository, and only its length, 11, is
  // logged.
  std::string log = Run([&] { return vaultInit(a, Typed("m4ster pass")); });
  EXPECT_EQ(log, "Vault File: " + base::JoinPath(state, "repository.vault.json") +
                     "\r\nEnter the master password for the vault\r\n"
                     "This will be stored in the user's credential store\r\n"
                     "Saved master password: len(password)=11\r\n");
  EXPECT_EQ(vault::ReadWinCredential("repository").value(), "m4ster pass");
  // A second init with an empty password fails and leaves the stored password unchanged.
  EXPECT_NE(Run([&] { return vaultInit(a, Typed("")); }, Status::Failed).find("\r\nERROR password can't be empty\r\n"),
            std::string::npos);
  EXPECT_EQ(vault::ReadWinCredential("repository").value(), "m4ster pass");
}

// vault get's steps on a handle opened with SQL authentication.
class VaultGet : public ormo::testing::HandleSim {
 protected:
  // The simulator state gives app_reader the hash kHash. The command's config path is a folder
  // under the test's user folders, where state/sids.sidmap is written.
  void SetUp() override {
    settings::Global().Reset();
    sim::State st = LoadState("catalog.json");
    for (auto& l : st.doc()["logins"])
      if (l["name"] == "app_reader") l["password_hash"] = kHash;
    Start(std::move(st));
    a.Path = dirs.dir / "cfg";
    ASSERT_FALSE(base::MakeDirs(a.Path, 0700));
  }
  void TearDown() override {
    settings::Global().Reset();
    HandleSim::TearDown();
  }
  std::string Run(const std::string& login, Status want) {
    log::Capture capture;
    EXPECT_EQ(getLoginOn(a, *server_, login), want);
    return capture.Text();
  }
  std::string SIDs() { return base::ReadFile(a.Path + "/state/sids.sidmap").value_or("<none>"); }

  // 0x0200 followed by 136 hex characters makes 142 in all, the length the vault test requires of
  // a hash.
  static inline const std::string kHash = "0x0200" + std::string(8, 'A') + std::string(128, 'F');
  testutil::UserDirs dirs;
  App a;
};

TEST_F(VaultGet, AWindowsLoginIsRefused) {
  // A name with a domain part is refused before any state folder is created.
  EXPECT_EQ(Run("SIMDOM\\dba", Status::Failed), "ERROR Please choose a SQL Server login\r\n");
  EXPECT_FALSE(std::filesystem::exists(a.Path + "/state"));
}

TEST_F(VaultGet, AMissingLogin) {
  EXPECT_EQ(Run("nobody", Status::Failed), "ERROR Invalid login: 'nobody'\r\n");
}

TEST_F(VaultGet, TwiceForTheSameLogin) {
  const std::string want =
      "Login 'App_Reader' SID written to state/sids.sidmap\r\n"
      "Login 'App_Reader' hashed password written the password vault\r\n";
  // The login is found regardless of case, and a second run leaves a single SID line keyed by the
  // lower-case name. The vault keeps the login as typed and the hash lower-cased, and marks it as
  // hashed.
  EXPECT_EQ(Run("App_Reader", Status::Ok), want);
  EXPECT_EQ(Run("App_Reader", Status::Ok), want);
  EXPECT_EQ(SIDs(), "app_reader,0x5a01\n");
  auto c = local::Open().value().Get("app_reader").value();
  EXPECT_EQ(c.Login, "App_Reader");
  EXPECT_EQ(c.Password, base::Lower(kHash));
  EXPECT_TRUE(c.Hashed());
}

TEST_F(VaultGet, AVaultFailureKeepsTheSID) {
  // An invalid provider stops the vault step, but the SID written before it stays.
  settings::Global().Load({{"tessaro_vault_provider", "vault"}}, "settings.toml");
  std::string log = Run("app_reader", Status::Failed);
  EXPECT_EQ(log,
            "Login 'app_reader' SID written to state/sids.sidmap\r\n"
            "ERROR Invalid vault provider: vault\r\n");
  EXPECT_EQ(SIDs(), "app_reader,0x5a01\n");
}

TEST(VaultGetCommand, NeedsTwoArguments) {
  App a;
  log::Capture capture;
  // With only one argument the command prints its usage and fails.
  EXPECT_EQ(a.GetLogin({"server"}), Status::Failed);
  EXPECT_EQ(capture.Text(), "ERROR usage: tessaro vault get server_name login\r\n");
}

TEST(VaultGetCommand, IntegratedLoginRefusedByTheServer) {
  // The simulator starts with an empty state. The command uses integrated authentication here,
  // which fails with a message naming what it needs.
  auto sim = sim::test::StartServer(sim::State());
  ASSERT_NE(sim, nullptr);
  App a;
  log::Capture capture;
  EXPECT_EQ(a.GetLogin({base::Sprintf("127.0.0.1,%d", sim->port()), "app_reader"}), Status::Failed);
  std::string log = capture.Text();
  // It says what integrated authentication needs here.
  EXPECT_EQ(log.rfind(base::Sprintf("[127.0.0.1,%d] Login: 'app_reader': Getting SID and hashed password...\r\nERROR "
                                    "integrated authentication needs a Kerberos ticket (kinit USER@REALM gets one, "
                                    "klist shows it): ",
                                    sim->port()),
                      0),
            0u)
      << log;
  // No SID is written when the connection fails.
  EXPECT_EQ(log.find("SID written"), std::string::npos);
}

}  // namespace
}  // namespace tessaro::app
