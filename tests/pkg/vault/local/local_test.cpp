/*
 * Checks LocalVault, a JSON credential store in the user's local app-data folder. It is created
 * empty at version 1, mode 0600, in a 0700 folder. Names fold to lower case. Passwords are stored
 * in a form that dpapi::Decrypt turns back into the original. Every call rereads the file, so a
 * damaged file fails each one and is left as found. Concurrent Set calls lose no record.
 */
#include "pkg/vault/local/local.h"

#include <thread>

#include <gtest/gtest.h>

#include "base/file.h"
#include "dpapi/dpapi.h"
#include "testutil/tempdir.h"

namespace tessaro::local {
namespace {

using testutil::ModeOf;

class LocalVaultTest : public ::testing::Test {
 protected:
  testutil::UserDirs dirs_;
  std::string vaultFile() { return dirs_.dir / "appdata/tessaro/.vault.json"; }
  LocalVault openVault() {
    auto v = Open();
    EXPECT_TRUE(v.has_value()) << v.error().Message();
    return *v;
  }
};

TEST_F(LocalVaultTest, OpenWritesAnEmptyPrivateStore) {
  LocalVault v = openVault();
  EXPECT_EQ(v.FileName(), vaultFile());
  // The empty store uses one-space indentation and no trailing newline.
  EXPECT_EQ(base::ReadFile(vaultFile()).value(), "{\n \"version\": 1,\n \"credentials\": {}\n}");
  EXPECT_EQ(ModeOf(vaultFile()), 0600);
  EXPECT_EQ(ModeOf(dirs_.dir / "appdata/tessaro"), 0700);
  EXPECT_EQ(v.Len().value(), 0u);
}

TEST_F(LocalVaultTest, OpenLeavesAnExistingFileButMakesItPrivate) {
  ASSERT_FALSE(base::MakeDirs(dirs_.dir / "appdata/tessaro"));
  std::string text = "{\"version\": 3, \"credentials\": {}}";
  // Mode 0644 shows that Open tightens the mode without rewriting the content.
  ASSERT_FALSE(base::WriteFileAtomic(vaultFile(), text, 0644));
  LocalVault v = openVault();
  EXPECT_EQ(base::ReadFile(vaultFile()).value(), text);
  EXPECT_EQ(ModeOf(vaultFile()), 0600);
  // The version read is not kept: a change writes version 1.
  ASSERT_FALSE(v.Set("a", "", "p"));
  EXPECT_EQ(base::ReadFile(vaultFile())->rfind("{\n \"version\": 1,\n", 0), 0u);
}

TEST_F(LocalVaultTest, FolderComesFromLocalAppDataThenTheUserDataFolder) {
  // Without LOCALAPPDATA the data folder is used. With it empty and XDG_DATA_HOME and HOME gone,
  // Open fails.
  dirs_.env.Unset("LOCALAPPDATA");
  EXPECT_EQ(openVault().FileName(), dirs_.dir / "data/tessaro/.vault.json");
  dirs_.env.Set("LOCALAPPDATA", "");
  dirs_.env.Unset("XDG_DATA_HOME");
  dirs_.env.Unset("HOME");
  auto r = Open();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "%LOCALAPDATA% is empty");
}

TEST_F(LocalVaultTest, GoldenFileAfterSave) {
  LocalVault v = openVault();
  // Characters that JSON encoders often escape must come back unchanged after decryption.
  ASSERT_FALSE(v.Set("SQLAdmin", "sa", "P@ss<&>"));
  std::string stored = v.List().value().at("sqladmin").Password;
  EXPECT_EQ(dpapi::Decrypt(stored).value(), "P@ss<&>");
  EXPECT_EQ(base::ReadFile(vaultFile()).value(),
            "{\n"
            " \"version\": 1,\n"
            " \"credentials\": {\n"
            "  \"sqladmin\": {\n"
            "   \"name\": \"sqladmin\",\n"
            "   \"login\": \"sa\",\n"
            "   \"password\": \"" + stored + "\"\n"
            "  }\n"
            " }\n"
            "}");
  // The plain password must appear nowhere in the file.
  EXPECT_EQ(base::ReadFile(vaultFile())->find("P@ss"), std::string::npos);
}

TEST_F(LocalVaultTest, NamesMatchWithoutRegardToCase) {
  LocalVault v = openVault();
  // SetCredential keeps the salt it is given, while a later Set stores an empty one.
  ASSERT_FALSE(v.SetCredential({"SQLAdmin", "sa", "first", "salt-kept"}));
  for (const char* name : {"sqladmin", "SQLADMIN", "SqlAdmin"}) {
    auto c = v.Get(name);
    ASSERT_TRUE(c.has_value()) << c.error().Message();
    EXPECT_EQ(*c, (vault::Credential{"sqladmin", "sa", "first", "salt-kept"}));
  }
  // Another case of the same name updates the one record rather than adding a second.
  ASSERT_FALSE(v.Set("SQLADMIN", "admin2", "second"));
  EXPECT_EQ(v.Len().value(), 1u);
  EXPECT_EQ(v.Get("sqladmin").value(), (vault::Credential{"sqladmin", "admin2", "second", ""}));
  EXPECT_EQ(v.Test("SqlAdmin", "second").value(), true);
  EXPECT_EQ(v.Test("SqlAdmin", "Second").value(), false);
}

TEST_F(LocalVaultTest, MissingAndRefusedNames) {
  LocalVault v = openVault();
  auto r = v.Get("X");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "not found: 'x'");
  // Test wraps Get's error in its own prefix.
  EXPECT_EQ(v.Test("X", "p").error().Message(), "v.get: not found: 'x'");
  std::string before = base::ReadFile(vaultFile()).value();
  // Refused writes leave the file byte for byte as before.
  EXPECT_EQ(v.Set("", "l", "p").Message(), "empty credential names aren't allowed");
  EXPECT_EQ(v.Set("n", "l", "").Message(), "empty passwords aren't allowed");
  EXPECT_EQ(base::ReadFile(vaultFile()).value(), before);
}

TEST_F(LocalVaultTest, DamagedFileFailsEveryOperationAndIsKept) {
  LocalVault v = openVault();
  // The file is damaged behind the open vault, and every later call reads it again.
  ASSERT_FALSE(base::WriteFileAtomic(vaultFile(), "{damaged", 0600));
  // Get and Set report through r.read, while Len and List report through v.read.
  EXPECT_EQ(v.Get("x").error().Message().rfind("r.read: json.unmarshal: ", 0), 0u);
  EXPECT_EQ(v.Len().error().Message().rfind("v.read: json.unmarshal: ", 0), 0u);
  EXPECT_EQ(v.List().error().Message().rfind("v.read: json.unmarshal: ", 0), 0u);
  EXPECT_EQ(v.Set("x", "l", "p").Message().rfind("r.read: json.unmarshal: ", 0), 0u);
  EXPECT_EQ(base::ReadFile(vaultFile()).value(), "{damaged");
}

TEST_F(LocalVaultTest, AnotherUsersVaultListsButDoesNotOpen) {
  ASSERT_FALSE(openVault().Set("app", "login", "pw"));
  std::string text = base::ReadFile(vaultFile()).value();
  // With other in scope, the vault opened next is a different user's. The copied file lists its
  // logins, but its password does not decrypt.
  testutil::UserDirs other;
  LocalVault v = openVault();
  ASSERT_FALSE(base::WriteFileAtomic(v.FileName(), text, 0600));
  EXPECT_EQ(v.List().value().at("app").Login, "login");
  auto r = v.Get("app");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message().rfind("dpapi.decrypt: decryptbytes: procdecryptdata: ", 0), 0u)
      << r.error().Message();
}

TEST_F(LocalVaultTest, OpenFSUsesTheDiskForARootedViewAndMemoryOtherwise) {
  // A DiskFS rooted at the user folder writes the real file, which a plain Open then reads.
  base::DiskFS rooted(dirs_.dir.path());
  auto onDisk = OpenFS(rooted);
  ASSERT_TRUE(onDisk.has_value());
  ASSERT_FALSE(onDisk->Set("a", "", "p"));
  EXPECT_EQ(openVault().Get("a").value().Password, "p");

  base::MemFS mem;
  auto inMemory = OpenFS(mem);
  ASSERT_TRUE(inMemory.has_value());
  // The in-memory vault has the same path and mode but shares no data with the disk.
  EXPECT_EQ(inMemory->FileName(), vaultFile());
  EXPECT_EQ(mem.Mode(vaultFile()), 0600);
  EXPECT_FALSE(inMemory->Get("a").has_value());
}

TEST_F(LocalVaultTest, ConcurrentWritersLoseNothing) {
  LocalVault v = openVault();
  std::vector<std::thread> workers;
  for (int t = 0; t < 6; ++t)
    workers.emplace_back([&v, t] {
      // Six threads write four distinct names each, 24 in all, and none may drop another's record.
      for (int i = 0; i < 4; ++i) EXPECT_FALSE(v.Set("n" + std::to_string(t * 10 + i), "", "p"));
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(v.Len().value(), 24u);
}

}  // namespace
}  // namespace tessaro::local
