/*
 * Checks RepositoryVault, stored as config/state/repository.vault.json beside the executable. It
 * never creates that folder. It seals each password with a master password read from the Windows
 * credential store under WindowsCredentialKey and stores hex salt and ciphertext. Also checks
 * encrypt and decrypt directly: each sealing draws a new salt and nonce, and decrypt checks hex,
 * length and authentication.
 */
#include "pkg/vault/repo/repo.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "pkg/vault/wincred.h"
#include "testutil/tempdir.h"

namespace tessaro::repo {
namespace {

class RepoVaultTest : public ::testing::Test {
 protected:
  // Makes the state folder beside a made-up executable path, which openAt needs to exist.
  void SetUp() override { ASSERT_FALSE(base::MakeDirs(dirs_.dir / "bin/config/state")); }
  std::string exe() { return dirs_.dir / "bin/tessaro"; }
  std::string vaultFile() { return dirs_.dir / "bin/config/state/repository.vault.json"; }
  RepositoryVault openVault() {
    auto v = openAt(exe(), "repository.vault.json");
    EXPECT_TRUE(v.has_value()) << v.error().Message();
    return *v;
  }
  testutil::UserDirs dirs_;
};

TEST_F(RepoVaultTest, LivesInConfigStateBesideTheExecutable) {
  // The executable's own name is replaced by config/state and the file name.
  EXPECT_EQ(fullfilename("/opt/t/tessaro", "repository.vault.json"), "/opt/t/config/state/repository.vault.json");
  RepositoryVault v = openVault();
  EXPECT_EQ(v.FileName(), vaultFile());
  EXPECT_EQ(base::ReadFile(vaultFile()).value(), "{\n \"version\": 1,\n \"credentials\": {}\n}");
  EXPECT_EQ(testutil::ModeOf(vaultFile()), 0600);
}

TEST_F(RepoVaultTest, MissingStateFolderIsNotCreated) {
  auto r = openAt(dirs_.dir / "elsewhere/tessaro", "repository.vault.json");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message().rfind("v.write: ", 0), 0u) << r.error().Message();
  EXPECT_EQ(testutil::ModeOf(dirs_.dir / "elsewhere"), -1);
}

TEST_F(RepoVaultTest, RoundTripStoresHexOfTheExpectedLengths) {
  // Stores the master password that sealing and opening read.
  ASSERT_FALSE(vault::WriteWinCredential(WindowsCredentialKey, "master \xF0\x9F\x94\x91"));
  RepositoryVault v = openVault();
  std::string password = "p\xC3\xA4ssword";  // 9 bytes
  // The Salt passed in is ignored, and a new one is drawn when sealing.
  ASSERT_FALSE(v.SetCredential({"App", "Login", password, "ignored"}));
  auto c = v.Get("APP");
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  EXPECT_EQ(c->Name, "app");
  EXPECT_EQ(c->Login, "Login");
  EXPECT_EQ(c->Password, password);

  auto stored = v.List().value().at("app");
  EXPECT_EQ(stored.Salt.size(), 64u);
  // Sixty-four hex characters are the salt. A 9-byte password gives 56 + 2 × 9 = 74 characters of
  // ciphertext.
  EXPECT_EQ(stored.Password.size(), 56u + 2 * password.size());
  EXPECT_EQ(c->Salt, stored.Salt);
  EXPECT_EQ(stored.Password.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::string text = base::ReadFile(vaultFile()).value();
  EXPECT_EQ(text, "{\n \"version\": 1,\n \"credentials\": {\n  \"app\": {\n   \"name\": \"app\",\n"
                  "   \"login\": \"Login\",\n   \"password\": \"" + stored.Password + "\",\n   \"salt\": \"" +
                  stored.Salt + "\"\n  }\n }\n}");

  // Sealing the same password again gives new text, yet Test still matches.
  ASSERT_FALSE(v.Set("app", "Login", password));
  EXPECT_NE(v.List().value().at("app").Password, stored.Password);
  EXPECT_EQ(v.Test("app", password).value(), true);
}

TEST_F(RepoVaultTest, WithoutMasterPassword) {
  RepositoryVault v = openVault();
  // Set fails while the master is missing, but a missing-name Get and Len do not need it.
  EXPECT_EQ(v.Set("app", "l", "p").Message(), "vault.readwincredential: credread: Element not found.");
  EXPECT_EQ(v.Get("missing").error().Message(), "not found: 'missing'");
  EXPECT_EQ(v.Len().value(), 0u);

  ASSERT_FALSE(vault::WriteWinCredential(WindowsCredentialKey, "master"));
  ASSERT_FALSE(v.Set("app", "l", "p"));
  testutil::UserDirs otherUser;
  // Once otherUser exists, the master credential is not found, so reading the stored record fails.
  EXPECT_EQ(v.Get("app").error().Message(), "vault.readwincredential: credread: Element not found.");
}

TEST_F(RepoVaultTest, ChangedMasterPasswordFailsToOpen) {
  ASSERT_FALSE(vault::WriteWinCredential(WindowsCredentialKey, "first"));
  RepositoryVault v = openVault();
  ASSERT_FALSE(v.Set("app", "l", "p"));
  ASSERT_FALSE(vault::WriteWinCredential(WindowsCredentialKey, "second"));
  // Existing records are not re-keyed, so a changed master fails authentication.
  EXPECT_EQ(v.Get("app").error().Message(), "decrypt: gcm.open: message authentication failed");
}

TEST(RepoSeal, DecryptChecksItsInput) {
  auto sealed = encrypt("master", "value");
  ASSERT_TRUE(sealed.has_value());
  auto [password, salt] = *sealed;
  EXPECT_EQ(decrypt("master", salt, password).value(), "value");
  // An empty salt derives a key too, just not the sealing one.
  EXPECT_EQ(decrypt("master", "", password).error().Message(), "gcm.open: message authentication failed");
  struct Case {
    std::string salt, password, err;
  } cases[] = {
      {salt, std::string(22, '0'), "malformed ciphertext"},
      {salt, std::string(24, '0'), "gcm.open: message authentication failed"},
      {salt, password.substr(0, 54), "gcm.open: message authentication failed"},
      {"zz", password, "hex.salt: invalid byte: U+007A 'z'"},
      {salt, password + "x", "hex.cipher: invalid byte: U+0078 'x'"},
  };
  // Twenty-two zeros are 11 bytes, too short and called malformed. Twenty-four pass that check and
  // fail only authentication.
  for (const auto& c : cases) {
    auto r = decrypt("master", c.salt, c.password);
    ASSERT_FALSE(r.has_value()) << c.err;
    EXPECT_EQ(r.error().Message(), c.err);
  }
  EXPECT_EQ(decrypt("wrong", salt, password).error().Message(), "gcm.open: message authentication failed");
}

TEST(RepoSeal, EverySealingDrawsANewSaltAndNonce) {
  auto a = encrypt("m", "v"), b = encrypt("m", "v");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->first, b->first);
  EXPECT_NE(a->second, b->second);
  // One byte of plaintext gives 56 + 2 hex characters, matching the per-byte growth above.
  EXPECT_EQ(a->first.size(), 56u + 2);
}

}  // namespace
}  // namespace tessaro::repo
