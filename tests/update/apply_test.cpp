#include "update/apply.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "base/file.h"
#include "platform/crypto.h"
#include "testutil/tempdir.h"
#include "update/fileops.h"
#include "wickra/signer.h"

namespace tessaro::update {
namespace {

namespace fs = std::filesystem;

std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(base::WriteFileAtomic(target, "old bytes", 0755));
  }
  std::string read(const std::string& path) { return base::ReadFile(path).value_or("<missing>"); }
  Options options(std::string_view bytes) {
    Options o;
    o.TargetPath = target;
    o.Checksum = platform::SHA256(bytes);
    return o;
  }

  testutil::TempDir dir;
  std::string target = dir / "tessaro";
};

TEST_F(ApplyTest, ReplacesTheTargetAndLeavesNoSideFiles) {
  ::umask(077);
  ApplyError e = Apply(std::string_view("new bytes"), options("new bytes"));
  ::umask(022);
  ASSERT_FALSE(e) << e.err.Message();
  EXPECT_EQ(read(target), "new bytes");
  EXPECT_EQ(testutil::ModeOf(target), 0755);
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"tessaro"});
}

TEST_F(ApplyTest, ARunningProgramIsReplaced) {
  // A copy of cat, running and waiting on its standard input, is the target.
  auto cat = base::ReadFile("/bin/cat");
  ASSERT_TRUE(cat.has_value());
  ASSERT_FALSE(base::WriteFileAtomic(target, *cat, 0755));
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string path = target;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, target.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);

  ApplyError e = Apply(std::string_view("new bytes"), options("new bytes"));
  ::close(in[1]);  // cat ends
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(e) << e.err.Message();
  EXPECT_EQ(read(target), "new bytes");
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"tessaro"});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ApplyTest, AWrongChecksumChangesNothingInTheFolder) {
  Options o = options("other bytes");
  ApplyError e = Apply(std::string_view("new bytes"), o);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.err.Message(), "Updated file has wrong checksum. Expected: " + base::HexEncode(*o.Checksum) +
                                 ", got: " + base::HexEncode(platform::SHA256("new bytes")));
  EXPECT_EQ(read(target), "old bytes");
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"tessaro"});
}

TEST_F(ApplyTest, AnEmptyChecksumNeverMatchesAndNoneIsNotChecked) {
  Options o = options("");
  o.Checksum = std::string();
  EXPECT_TRUE(Apply(std::string_view("new bytes"), o));
  o.Checksum.reset();
  EXPECT_FALSE(Apply(std::string_view("new bytes"), o));
  EXPECT_EQ(read(target), "new bytes");
}

TEST_F(ApplyTest, StaleSideFilesAreReplaced) {
  ASSERT_FALSE(base::WriteFileAtomic(dir / ".tessaro.new", "stale new", 0600));
  ASSERT_FALSE(base::WriteFileAtomic(dir / ".tessaro.old", "stale old", 0600));
  ASSERT_FALSE(Apply(std::string_view("new bytes"), options("new bytes")));
  EXPECT_EQ(read(target), "new bytes");
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"tessaro"});
}

TEST_F(ApplyTest, AStaleNewFileThatIsALinkIsNotFollowed) {
  std::string victim = dir / "victim";
  ASSERT_FALSE(base::WriteFileAtomic(victim, "keep me", 0600));
  ASSERT_EQ(::symlink(victim.c_str(), (dir / ".tessaro.new").c_str()), 0);
  ASSERT_FALSE(Apply(std::string_view("new bytes"), options("new bytes")));
  EXPECT_EQ(read(victim), "keep me");
  EXPECT_EQ(read(target), "new bytes");
}

TEST_F(ApplyTest, OldSavePathKeepsTheOldFile) {
  Options o = options("new bytes");
  o.OldSavePath = dir / "saved";
  ASSERT_FALSE(Apply(std::string_view("new bytes"), o));
  EXPECT_EQ(read(target), "new bytes");
  EXPECT_EQ(read(o.OldSavePath), "old bytes");
}

TEST_F(ApplyTest, ReadsAStreamAndGivesTheMode) {
  std::istringstream in("streamed");
  Options o = options("streamed");
  o.TargetMode = 0700;
  ASSERT_FALSE(Apply(in, o));
  EXPECT_EQ(read(target), "streamed");
  EXPECT_EQ(testutil::ModeOf(target), 0700);
}

TEST_F(ApplyTest, AMissingTargetFailsWithoutCreatingIt) {
  Options o = options("new bytes");
  o.TargetPath = dir / "absent";
  EXPECT_TRUE(Apply(std::string_view("new bytes"), o));
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"tessaro"});
}

// Fails the n-th file operation (counting from 1) and passes the rest on.
class FailingOps : public detail::FileOps {
 public:
  explicit FailingOps(int n) : n_(n) {}
  int calls = 0;
  base::Error Remove(const std::string& p) override { return step() ? fault() : FileOps::Remove(p); }
  base::Error WriteNew(const std::string& p, std::string_view d, mode_t m) override {
    if (step()) {
      FileOps::WriteNew(p, d.substr(0, d.size() / 2), m);  // a torn write
      return fault();
    }
    return FileOps::WriteNew(p, d, m);
  }
  base::Error Link(const std::string& a, const std::string& b) override { return step() ? fault() : FileOps::Link(a, b); }
  base::Error Rename(const std::string& a, const std::string& b) override {
    return step() ? fault() : FileOps::Rename(a, b);
  }
  base::Error SyncDir(const std::string& d) override { return step() ? fault() : FileOps::SyncDir(d); }

 private:
  bool step() { return ++calls == n_; }
  static base::Error fault() { return base::New("injected fault"); }
  int n_;
};

TEST_F(ApplyTest, AFailureAtAnyStepLeavesTheOldBytes) {
  // Count the steps of a clean run first.
  FailingOps counter(0);
  ASSERT_FALSE(detail::Apply("new bytes", options("new bytes"), counter));
  ASSERT_FALSE(base::WriteFileAtomic(target, "old bytes", 0755));
  int steps = counter.calls;
  ASSERT_GE(steps, 6);
  int failures = 0;
  for (int n = 1; n <= steps; ++n) {
    FailingOps ops(n);
    ApplyError e = detail::Apply("new bytes", options("new bytes"), ops);
    std::string now = read(target);
    if (e) {
      ++failures;
      EXPECT_EQ(e.err.Message(), "injected fault") << "step " << n;
      EXPECT_FALSE(RollbackError(e));
      EXPECT_EQ(now, "old bytes") << "step " << n;
      EXPECT_FALSE(fs::exists(dir / ".tessaro.new")) << "step " << n;
    } else {
      // Only the clean-ups may fail without failing the replacement.
      EXPECT_EQ(now, "new bytes") << "step " << n;
      ASSERT_FALSE(base::WriteFileAtomic(target, "old bytes", 0755));
    }
  }
  EXPECT_GE(failures, 5);
}

TEST_F(ApplyTest, AFailedRestoreIsReportedAsARollbackError) {
  // Fail the folder sync after the swap and the rename that would undo it.
  class Ops : public detail::FileOps {
   public:
    int renames = 0;
    base::Error Rename(const std::string& a, const std::string& b) override {
      if (++renames == 2) return base::New("restore failed");
      return FileOps::Rename(a, b);
    }
    base::Error SyncDir(const std::string&) override { return base::New("sync failed"); }
  } ops;
  ApplyError e = detail::Apply("new bytes", options("new bytes"), ops);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.err.Message(), "sync failed");
  EXPECT_EQ(RollbackError(e).Message(), "restore failed");
}

TEST_F(ApplyTest, SignatureSettings) {
  wickra::testing::Signer signer;
  auto key = wickra::DecodePublicKey(signer.PublicPEM());
  ASSERT_TRUE(key.has_value());
  struct Case {
    bool key, sig;
    std::string signature, want;
  } cases[] = {
      {false, true, "x", "no public key to verify signature with"},
      {true, false, "", "No signature to verify with"},
      {true, true, "not der", "asn1: invalid ECDSA signature"},
      {true, true, signer.SignDigest(platform::SHA256("other")), "failed to verify ecsda signature"},
      {true, true, signer.SignDigest(platform::SHA256("new bytes")), ""},
  };
  for (const auto& c : cases) {
    Options o = options("new bytes");
    if (c.key) o.PublicKey = &*key;
    if (c.sig) o.Signature = c.signature;
    ApplyError e = Apply(std::string_view("new bytes"), o);
    EXPECT_EQ(e.err.Message(), c.want);
  }
}

TEST_F(ApplyTest, VerifierAndHashChoices) {
  wickra::testing::Signer signer;
  auto key = wickra::DecodePublicKey(signer.PublicPEM());
  std::string seen_hash, seen_digest;
  auto v = verifyFn([&](std::string_view digest, std::string_view, const std::string& hash, const wickra::PublicKey&) {
    seen_hash = hash;
    seen_digest = std::string(digest);
    return base::Error();
  });
  Options o = options("new bytes");
  o.Checksum.reset();
  o.PublicKey = &*key;
  o.Signature = "sig";
  o.Verifier = v.get();
  o.Hash = "SHA512";
  ASSERT_FALSE(Apply(std::string_view("new bytes"), o));
  EXPECT_EQ(seen_hash, "SHA512");
  EXPECT_EQ(seen_digest, platform::SHA512("new bytes"));

  o.Hash = "NO-SUCH-HASH";
  EXPECT_EQ(Apply(std::string_view("x"), o).err.Message(), "requested hash function not available");
}

TEST_F(ApplyTest, TheECDSAVerifierRefusesOtherKeys) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> rsa(EVP_RSA_gen(1024), EVP_PKEY_free);
  wickra::PublicKey key(rsa.release());
  EXPECT_EQ(NewECDSAVerifier()->VerifySignature("d", "s", "SHA256", key).Message(), "not a valid ECDSA public key");
}

TEST_F(ApplyTest, APatcherWorksOnTheTarget) {
  class Append : public Patcher {
   public:
    base::Error Patch(std::istream& old, std::string_view patch, std::string& out) const override {
      out.assign(std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>());
      out += patch;
      return {};
    }
  } append;
  Options o = options("old bytes+1");
  o.Patcher = &append;
  ASSERT_FALSE(Apply(std::string_view("+1"), o));
  EXPECT_EQ(read(target), "old bytes+1");
}

}  // namespace
}  // namespace tessaro::update
