// The update command end to end: the test copy of the program runs from a
// temporary folder (so it replaces only itself) against a loopback HTTPS
// server with a certificate made in the test and a manifest signed in the
// test.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/file.h"
#include "pkg/build/build.h"
#include "pkg/semver/semver.h"
#include "platform/crypto.h"
#include "testutil/tempdir.h"
#include "update/connect_proxy.h"
#include "update/https_server.h"
#include "wickra/manifest.h"
#include "wickra/signer.h"

// The process environment is copied, with some entries dropped, to build each child's environment
// in run.
extern char** environ;

namespace tessaro::app {
namespace {

using update::testing::HTTPSServer;
using wickra::testing::Signer;

// Bodies served for the beta and newer releases. After an install, the executable must equal one
// of them byte for byte.
const std::string kBeta = "#!beta build\n";
const std::string kNewer = "#!newer build\n";

// Parses the document with an empty signature only to get its canonical payload. It then signs
// that payload and wraps the same payload with the signature.
std::string signedManifest(const Signer& signer, const std::string& payload) {
  auto doc = wickra::parseManifest(wickra::testing::Document(payload, ""));
  return wickra::testing::Document(payload, signer.Sign(*doc->manifest.CanonicalPayload()));
}

// One release entry as JSON. The checksum is the hex SHA-256 of body, so the entry fails its check
// whenever the served file differs from body.
std::string release(const std::string& channel, const std::string& version, const std::string& file,
                    const std::string& body) {
  return "{\"channel\": \"" + channel + "\", \"version\": \"" + version + "\", \"app\": \"tessaro\", \"file\": \"" +
         file + "\", \"checksum\": \"" + base::HexEncode(platform::SHA256(body)) +
         "\", \"date\": \"2024-03-05T14:07:09Z\"}";
}

// code stays -1 when the spawn fails or when the child does not exit normally.
struct Outcome {
  int code = -1;
  std::string out;  // standard output and standard error together
};

class UpdateCommandTest : public ::testing::Test {
 protected:
  // The program under test: the test copy with the hooks by default.
  virtual const char* program() const { return TESSARO_UPDATE_TESTCOPY; }

  void SetUp() override {
    ASSERT_TRUE(server.ok());
    // The copy lives in the temporary folder, so an update replaces the copy and not the built
    // program.
    std::filesystem::copy_file(program(), exe);
    original = base::ReadFile(exe).value_or("");
    ASSERT_FALSE(original.empty());
    ASSERT_FALSE(base::WriteFileAtomic(dir / "key.pem", signer.PublicPEM(), 0644));

    // Versions around this build's own.
    semver::Version current = build::Semver();
    semver::Version newer = current;
    newer.minor += 1;
    newer.patch = 0;
    newer.pre.clear();
    this->current = current.String();
    this->newer = newer.String();
    std::string beta = newer.String() + "-beta.1";
    // The 0.0.1 checksum is of "tampered? no: old", but the server serves "tampered", so
    // installing 0.0.1 must fail the checksum.
    payload_.push_back(release("stable", "0.0.1", "apps/tessaro/0.0.1/tessaro", "tampered? no: old"));
    // The current version's entry describes the running copy. With no newer stable entry, there is
    // nothing to install.
    payload_.push_back(release("stable", this->current, "apps/tessaro/" + this->current + "/tessaro", original));
    payload_.push_back(release("beta", beta, "apps/tessaro/beta/tessaro", kBeta));
    server.Route("/base/apps/tessaro/0.0.1/tessaro", {200, "tampered", ""});
    server.Route("/base/apps/tessaro/beta/tessaro", {200, kBeta, ""});
    // The newer file is always served, but it is listed in the manifest only by tests that append
    // its entry.
    server.Route("/base/apps/tessaro/" + this->newer + "/tessaro", {200, kNewer, ""});
    publish();
  }

  // Serves the manifest of payload_, signed by signer (or by);
  void publish(const Signer* by = nullptr) {
    std::string list = "[";
    // Entries are joined into a JSON array with commas. A test that appends to payload_ must call
    // publish again.
    for (size_t i = 0; i < payload_.size(); ++i) list += (i ? "," : "") + payload_[i];
    list += "]";
    server.Route("/base/apps/tessaro/manifest.json", {200, signedManifest(by ? *by : signer, list), ""});
  }

  // Runs the copy with args, answer on its standard input and the extra
  // environment, in the temporary folder.
  Outcome run(const std::vector<std::string>& args, const std::string& answer = "",
          const std::vector<std::string>& extra = {}) {
    EXPECT_FALSE(base::WriteFileAtomic(dir / "answer", answer, 0600));
    std::vector<std::string> env;
    // Proxy, home and config-folder variables and every TESSARO_TEST_UPDATE_ variable are dropped
    // from the inherited environment. Only the values pushed below then apply.
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      for (const char* drop : {"HTTPS_PROXY=", "https_proxy=", "HTTP_PROXY=", "http_proxy=", "NO_PROXY=",
                               "no_proxy=", "HOME=", "LOCALAPPDATA=", "XDG_CONFIG_HOME=", "TESSARO_TEST_UPDATE_"}) {
        if (v.rfind(drop, 0) == 0) v.clear();
      }
      if (!v.empty()) env.push_back(v);
    }
    // HOME points at the temporary folder. NO_COLOR keeps colour codes out of the output so that
    // text checks match.
    env.push_back("HOME=" + dir.path());
    env.push_back("NO_COLOR=1");
    env.push_back("TESSARO_TEST_UPDATE_URL=" + server.URL() + "/base/");
    env.push_back("TESSARO_TEST_UPDATE_KEY_FILE=" + dir / "key.pem");
    env.push_back("TESSARO_TEST_UPDATE_CA_FILE=" + server.ca_file());
    // extra comes last, so a test can add back a proxy variable that was dropped above.
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<std::string> argv{exe, "update"};
    argv.insert(argv.end(), args.begin(), args.end());

    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard input comes from the answer file. Standard output goes to out, standard error is
    // joined onto it, and the child starts in the temporary folder.
    posix_spawn_file_actions_addopen(&fa, 0, (dir / "answer").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());
    pid_t pid = -1;
    Outcome r;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0);
    // If the spawn fails, r keeps code -1 and no output.
    if (rc != 0) return r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal also gives -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = base::ReadFile(dir / "out").value_or("");
    return r;
  }

  std::string binary() { return base::ReadFile(exe).value_or(""); }
  // True when the server's request log holds a GET of the file under /base/apps/tessaro/.
  bool downloaded(const std::string& file) {
    for (const auto& r : server.Requests())
      if (r == "GET /base/apps/tessaro/" + file) return true;
    return false;
  }

  testutil::TempDir dir;
  HTTPSServer server{dir.path()};
  Signer signer;
  std::string exe = dir / "tessaro";
  std::string original, current, newer;
  std::vector<std::string> payload_;
};

// On failure, both macros print the whole text being searched.
#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << (text)
#define EXPECT_LACKS(text, part) EXPECT_EQ((text).find(part), std::string::npos) << (text)

TEST_F(UpdateCommandTest, OnTheNewestVersionAsksNothing) {
  // The newest stable entry is the current version, so no prompt appears even though an answer is
  // waiting.
  Outcome r = run({}, "confirm\n");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_HAS(r.out, "Current Version: " + std::string(build::versionFlag) + " (Built: ");
  EXPECT_HAS(r.out, "Checking updates: " + server.URL() + "/base/ ('stable' channel)");
  EXPECT_HAS(r.out, "You are on the latest version");
  EXPECT_LACKS(r.out, "Type 'confirm'");
  EXPECT_TRUE(binary() == original) << "unexpected executable";
}

TEST_F(UpdateCommandTest, ListsTheReleasesOfAChannel) {
  Outcome stable = run({"list"});
  EXPECT_EQ(stable.code, 0) << stable.out;
  EXPECT_HAS(stable.out, "Available Releases");
  EXPECT_HAS(stable.out, "version: 0.0.1");
  EXPECT_HAS(stable.out, "version: " + current);
  // The stable list leaves out the beta entry.
  EXPECT_LACKS(stable.out, "beta");

  Outcome beta = run({"list", "beta"});
  EXPECT_EQ(beta.code, 0) << beta.out;
  EXPECT_HAS(beta.out, "version: " + newer + "-beta.1");
  EXPECT_LACKS(beta.out, "version: 0.0.1");

  Outcome none = run({"list", "nightly"});
  EXPECT_EQ(none.code, 0) << none.out;
  EXPECT_HAS(none.out, "No releases found");
  EXPECT_TRUE(binary() == original) << "unexpected executable";
}

TEST_F(UpdateCommandTest, InstallsTheBetaAfterConfirmation) {
  // The answer Confirm is accepted although its case differs from the prompt's.
  Outcome r = run({"beta"}, "Confirm\n");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_HAS(r.out, "Update available: ");
  EXPECT_HAS(r.out, "Type 'confirm' to continue and apply changes: ");
  EXPECT_HAS(r.out, "Downloading: " + server.URL() + "/base/apps/tessaro/beta/tessaro...");
  EXPECT_HAS(r.out, "Applying update (often slow due to anti-virus)...");
  EXPECT_HAS(r.out, "Updated to " + newer + "-beta.1 (Released 2024-03-05 14:07:09 +0000 UTC)");
  EXPECT_HAS(r.out, "*** Please see What's New at ");
  EXPECT_TRUE(binary() == kBeta) << "unexpected executable";
  // The replaced file has mode 0755, and the temporary .tessaro.new no longer exists.
  EXPECT_EQ(testutil::ModeOf(exe), 0755);
  EXPECT_FALSE(std::filesystem::exists(dir / ".tessaro.new"));
}

TEST_F(UpdateCommandTest, AnOlderVersionWarnsAndABadChecksumLeavesTheBinary) {
  // Asking for 0.0.1 is a rollback. It is confirmed and downloaded, then refused because the
  // served bytes do not match the manifest checksum, with exit code 1.
  Outcome r = run({"stable", "0.0.1"}, "confirm\n");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_HAS(r.out, "ROLLING BACK: " + current + " => 0.0.1");
  EXPECT_HAS(r.out, "Type 'confirm'");
  EXPECT_HAS(r.out, "Rolling back:Updated file has wrong checksum. Expected: ");
  EXPECT_HAS(r.out, "Errors often happen if a firewall or proxy intercept or block dowloading the executable.");
  EXPECT_HAS(r.out, "upd.apply: Updated file has wrong checksum. Expected: " +
                        base::HexEncode(platform::SHA256("tampered? no: old")) +
                        ", got: " + base::HexEncode(platform::SHA256("tampered")));
  EXPECT_TRUE(binary() == original) << "unexpected executable";
}

TEST_F(UpdateCommandTest, AMissingVersionFails) {
  // An unknown version fails before any prompt.
  Outcome r = run({"stable", "9.9.9"}, "confirm\n");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_HAS(r.out, "no matching release found: not found: channel: stable version: 9.9.9");
  EXPECT_LACKS(r.out, "Type 'confirm'");
}

TEST_F(UpdateCommandTest, ARefusalDownloadsNothing) {
  // Any answer other than confirm refuses with exit code 1, and the beta file is never requested.
  Outcome r = run({"beta"}, "no\n");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_HAS(r.out, "confirm: apply changes was not confirmed");
  EXPECT_FALSE(downloaded("beta/tessaro"));
  EXPECT_TRUE(binary() == original) << "unexpected executable";
}

TEST_F(UpdateCommandTest, AMissingReleaseFileNamesTheStatus) {
  // A newer stable entry whose file has no route on the server. The download reports 404, and
  // nothing is applied.
  payload_.push_back(release("stable", newer, "apps/tessaro/gone/tessaro", kNewer));
  publish();
  Outcome r = run({}, "confirm\n");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_HAS(r.out, "unexpected HTTP status 404");
  EXPECT_LACKS(r.out, "Applying update");
  EXPECT_TRUE(binary() == original) << "unexpected executable";
}

TEST_F(UpdateCommandTest, InstallsTheLatestStable) {
  payload_.push_back(release("stable", newer, "apps/tessaro/" + newer + "/tessaro", kNewer));
  publish();
  Outcome r = run({}, "confirm\n");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_HAS(r.out, "Updated to " + newer);
  EXPECT_TRUE(binary() == kNewer) << "unexpected executable";
}

TEST_F(UpdateCommandTest, AManifestSignedByAnotherKeyIsRefused) {
  Signer other;
  // The manifest is signed by a key other than the one in key.pem, so it is refused before any
  // release is listed.
  publish(&other);
  Outcome r = run({"list"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_HAS(r.out, "getmanifest: wickra.parsemanifest: invalid payload signature");
  EXPECT_LACKS(r.out, "Available Releases");
}

TEST_F(UpdateCommandTest, TheProxyPasswordIsMaskedInTheTrace) {
  update::testing::ConnectProxy proxy;
  ASSERT_TRUE(proxy.ok());
  // The proxy URL carries a user and password. The trace must show the proxy with them replaced by
  // xxxxx.
  Outcome r = run({"list", "--trace"}, "", {"HTTPS_PROXY=" + proxy.URL("ann:s3cret")});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_HAS(r.out, "proxy: ");
  EXPECT_HAS(r.out, "//xxxxx@");
  EXPECT_LACKS(r.out, "s3cret");
}

// The program itself reads no address, key or CA file from the
// environment: without build settings it refuses the command.
class ProgramUpdateTest : public UpdateCommandTest {
 protected:
  // The real program is spawned with the same test environment and hooks.
  const char* program() const override { return TESSARO_PROGRAM; }
};

TEST_F(ProgramUpdateTest, IgnoresTheTestHooks) {
  Outcome r = run({}, "confirm\n");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_HAS(r.out, "ERROR update is not available: this build has no download address or public key");
  // The server sees no request at all, so the program read none of the hook variables.
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(binary() == original) << "unexpected executable";
}

}  // namespace
}  // namespace tessaro::app
