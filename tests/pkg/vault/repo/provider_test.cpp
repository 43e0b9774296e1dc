/*
 * Checks choosing a vault provider. CheckProvider accepts local or repository in any case and
 * returns the spelling given, with empty meaning local. OpenVault and OpenVaultFS accept only the
 * exact lower-case names. Opening local through a view writes only into that view, and repository
 * needs a config/state folder beside the executable.
 */
#include "pkg/vault/repo/provider.h"

#include <gtest/gtest.h>

#include "base/path.h"
#include "platform/exepath.h"
#include "testutil/tempdir.h"

namespace tessaro::repo {
namespace {

TEST(Provider, SetUpAcceptsEitherNameInAnyCase) {
  struct Case {
    const char* setting;
    const char* want;
  } cases[] = {{"", "local"}, {"local", "local"}, {"Local", "Local"}, {"REPOSITORY", "REPOSITORY"}};
  for (const auto& c : cases) EXPECT_EQ(vault::CheckProvider(c.setting).value(), c.want);
  EXPECT_EQ(vault::CheckProvider("vault").error().Message(), "Invalid vault provider: vault");
}

TEST(Provider, OpeningComparesExactly) {
  testutil::UserDirs dirs;
  for (const char* p : {"Repository", "LOCAL", "vault"}) {
    EXPECT_EQ(OpenVault(p).error().Message(), std::string("invalid vault provider: ") + p);
    base::MemFS mem;
    // Both openers refuse the same names with the same lower-case message.
    EXPECT_EQ(OpenVaultFS(p, mem).error().Message(), std::string("invalid vault provider: ") + p);
  }
  auto local = OpenVault("local");
  ASSERT_TRUE(local.has_value()) << local.error().Message();
  EXPECT_EQ((*local)->FileName(), dirs.dir / "appdata/tessaro/.vault.json");
}

TEST(Provider, HandlersOpenTheLocalVaultThroughTheirView) {
  testutil::UserDirs dirs;
  base::MemFS mem;
  auto v = OpenVaultFS("local", mem);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(mem.Mode(dirs.dir / "appdata/tessaro/.vault.json"), 0600);
  // ModeOf gives -1 when the file is absent on disk.
  EXPECT_EQ(testutil::ModeOf(dirs.dir / "appdata/tessaro/.vault.json"), -1);
}

TEST(Provider, RepositoryBesideAnExecutableWithoutStateFolder) {
  // The test program's folder has no config/state, so the store cannot be
  // written there and nothing is created.
  std::string state = base::JoinPath(base::Dir(platform::ExecutablePath().value()), "config/state");
  // Skipped rather than failed when the folder exists, since the store would then be written into
  // it.
  if (testutil::ModeOf(state) != -1) GTEST_SKIP() << "a config/state folder exists beside the test program";
  auto r = OpenVault("repository");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message().rfind("repo.new: v.write: ", 0), 0u) << r.error().Message();
  EXPECT_EQ(testutil::ModeOf(state), -1);
}

}  // namespace
}  // namespace tessaro::repo
