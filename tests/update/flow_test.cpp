#include "update/flow.h"

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "base/file.h"
#include "platform/crypto.h"
#include "testutil/tempdir.h"
#include "update/https_server.h"
#include "wickra/signer.h"

namespace tessaro::update {
namespace {

using testing::HTTPSServer;
using wickra::testing::Signer;

const std::string kNew = "#!new build\n";

// A manifest document for payload, signed by signer.
std::string signedManifest(const Signer& signer, const std::string& payload) {
  auto doc = wickra::parseManifest(wickra::testing::Document(payload, ""));
  return wickra::testing::Document(payload, signer.Sign(*doc->manifest.CanonicalPayload()));
}

std::string release(const char* channel, const char* version, const char* file, const std::string& body) {
  return std::string("{\"channel\": \"") + channel + "\", \"version\": \"" + version +
         "\", \"app\": \"tessaro\", \"file\": \"" + file + "\", \"checksum\": \"" +
         base::HexEncode(platform::SHA256(body)) + "\", \"date\": \"2024-03-05T14:07:09Z\"}";
}

class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    client.ca_file = server.ca_file();
    client.proxy = ProxyConfig{};
    std::string payload = "[" + release("stable", "1.2.0", "apps/tessaro/1.2.0/tessaro", "old") + "," +
                          release("stable", "1.10.0", "apps/tessaro/1.10.0/tessaro", kNew) + "," +
                          release("beta", "2.0.0-beta.1", "/apps/tessaro/beta/tessaro", "beta") + "]";
    server.Route("/base/apps/tessaro/manifest.json", {200, signedManifest(signer, payload), ""});
    server.Route("/base/apps/tessaro/1.10.0/tessaro", {200, kNew, ""});
    server.Route("/base/apps/tessaro/1.2.0/tessaro", {200, "tampered", ""});
    ASSERT_FALSE(base::WriteFileAtomic(target, "running build", 0755));
  }
  std::string base() { return server.URL() + "/base/"; }
  wickra::Manifest manifest() {
    auto m = GetManifest(client, base(), signer.PublicPEM());
    EXPECT_TRUE(m.has_value()) << m.error().Message();
    return m.value_or(wickra::Manifest{});
  }

  testutil::TempDir dir;
  HTTPSServer server{dir.path()};
  Signer signer;
  Client client;
  std::string target = dir / "tessaro";
};

TEST_F(FlowTest, ManifestURLIsUnderTheBase) {
  EXPECT_EQ(*ManifestURL("https://dl.test/base"), "https://dl.test/base/apps/tessaro/manifest.json");
  EXPECT_EQ(ManifestURL("::").error().Message().rfind("url.parse: ", 0), 0u);
}

TEST_F(FlowTest, FetchesAndVerifiesTheManifest) {
  wickra::Manifest m = manifest();
  EXPECT_EQ(m.GetReleases("stable").size(), 2u);
  EXPECT_EQ(server.Requests(), std::vector<std::string>{"GET /base/apps/tessaro/manifest.json"});
}

TEST_F(FlowTest, AManifestSignedByAnotherKeyIsRefused) {
  Signer other;
  auto m = GetManifest(client, base(), other.PublicPEM());
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().Message(), "wickra.parsemanifest: invalid payload signature");
}

TEST_F(FlowTest, AMissingManifestNamesTheStatus) {
  auto m = GetManifest(client, server.URL() + "/elsewhere", signer.PublicPEM());
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().Message(), "unexpected HTTP status 404");
}

TEST_F(FlowTest, AnUntrustedServerFailsTheGet) {
  Client untrusting = client;
  untrusting.ca_file = dir / "none.pem";
  auto m = GetManifest(untrusting, base(), signer.PublicPEM());
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().Message().rfind("http.get: ", 0), 0u);
}

TEST_F(FlowTest, ChoosesTheRelease) {
  wickra::Manifest m = manifest();
  struct Case {
    std::string channel, version, current;
    bool up_to_date, rolling_back;
    std::string want;
  } cases[] = {
      {"stable", "", "1.9.0", false, false, "1.10.0"},
      {"stable", "", "1.10.0", true, false, "1.10.0"},
      {"stable", "", "not a version", false, false, "1.10.0"},
      {"beta", "", "1.10.0", false, false, "2.0.0-beta.1"},
      {"stable", "1.2", "1.10.0", false, true, "1.2.0"},
      {"stable", "1.10.0", "1.10.0", false, false, "1.10.0"},
  };
  for (const auto& c : cases) {
    auto plan = Choose(m, c.channel, c.version, CurrentVersion(c.current));
    ASSERT_TRUE(plan.has_value()) << plan.error().Message();
    EXPECT_EQ(plan->up_to_date, c.up_to_date) << c.current;
    EXPECT_EQ(plan->rolling_back, c.rolling_back) << c.version;
    EXPECT_EQ(plan->release.Version.String(), c.want);
  }
  EXPECT_EQ(Choose(m, "stable", "9.9", {}).error().Message(),
            "no matching release found: not found: channel: stable version: 9.9.0");
  EXPECT_EQ(Choose(m, "stable", "x", {}).error().Message(), "invalid version: version \"x\": major number \"x\" is not a number");
  EXPECT_EQ(Choose(m, "nightly", "", {}).error().Message(), "m.getlatest: no releases: channel: nightly");
}

TEST_F(FlowTest, DownloadsAndInstallsTheLatestRelease) {
  auto plan = Choose(manifest(), "stable", "", CurrentVersion("1.0.0"));
  ASSERT_TRUE(plan.has_value());
  auto url = ReleaseURL(plan->release, base());
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(*url, server.URL() + "/base/apps/tessaro/1.10.0/tessaro");
  auto body = client.Download(*url);
  ASSERT_TRUE(body.has_value()) << body.error().Message();
  auto sum = DecodeChecksum(plan->release);
  ASSERT_TRUE(sum.has_value());
  ApplyError e = Install(*body, *sum, target);
  ASSERT_FALSE(e) << e.err.Message();
  EXPECT_EQ(base::ReadFile(target).value_or(""), kNew);
}

TEST_F(FlowTest, ABadDownloadLeavesTheTarget) {
  auto plan = Choose(manifest(), "stable", "1.2.0", CurrentVersion("1.10.0"));
  ASSERT_TRUE(plan.has_value());
  auto body = client.Download(*ReleaseURL(plan->release, base()));
  ASSERT_TRUE(body.has_value());
  ApplyError e = Install(*body, *DecodeChecksum(plan->release), target);
  ASSERT_TRUE(e);
  EXPECT_EQ(InstallFailure(e).Message(), "upd.apply: Updated file has wrong checksum. Expected: " +
                                             base::HexEncode(platform::SHA256("old")) +
                                             ", got: " + base::HexEncode(platform::SHA256("tampered")));
  EXPECT_EQ(base::ReadFile(target).value_or(""), "running build");

  wickra::Release none = plan->release;
  none.Checksum.clear();
  EXPECT_TRUE(Install(*body, *DecodeChecksum(none), target));
  none.Checksum = "xyz";
  EXPECT_EQ(DecodeChecksum(none).error().Message().rfind("hex.decodestring: ", 0), 0u);
}

TEST_F(FlowTest, AMissingReleaseFileIsAFailedDownload) {
  auto plan = Choose(manifest(), "beta", "", {});
  ASSERT_TRUE(plan.has_value());
  auto body = client.Download(*ReleaseURL(plan->release, base()));
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().Message(), "unexpected HTTP status 404");
}

TEST_F(FlowTest, LoopbackIsReachedDirectlyWhateverTheProxy) {
  Client proxied = client;
  proxied.proxy = ProxyConfig{"", "http://u:pw@127.0.0.1:1", ""};
  EXPECT_TRUE(GetManifest(proxied, base(), signer.PublicPEM()).has_value());
}

TEST_F(FlowTest, RollbackErrorsAreLabelled) {
  ApplyError e{base::New("swap"), base::New("restore")};
  EXPECT_EQ(InstallFailure(e).Message(), "upd.rollback: swap");
}

}  // namespace
}  // namespace tessaro::update
