#include "update/http.h"

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "testutil/tempdir.h"
#include "update/connect_proxy.h"
#include "update/https_server.h"

namespace tessaro::update {
namespace {

using testing::HTTPSServer;

class HTTPTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()); }
  HTTPOptions trusting() {
    HTTPOptions o;
    o.ca_file = server.ca_file();
    o.proxy = "";
    return o;
  }
  testutil::TempDir dir;
  HTTPSServer server{dir.path()};
};

TEST_F(HTTPTest, GetsABodyFromATrustedServer) {
  server.Route("/a?x=1", {200, "hello", ""});
  auto r = Get(server.URL() + "/a?x=1", trusting());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hello");
  EXPECT_FALSE(CheckStatus(*r));
}

TEST_F(HTTPTest, AnyStatusIsAResponseThatCheckStatusRefuses) {
  auto r = Get(server.URL() + "/missing", trusting());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(CheckStatus(*r).Message(), "unexpected HTTP status 404");
}

TEST_F(HTTPTest, AnUntrustedCertificateFails) {
  HTTPOptions o = trusting();
  o.ca_file = dir / "nothing.pem";  // trusts nobody
  EXPECT_FALSE(Get(server.URL() + "/", o).has_value());
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HTTPTest, ACertificateForAnotherHostFails) {
  HTTPSServer other(dir / ".", "DNS:other.test");
  ASSERT_TRUE(other.ok());
  HTTPOptions o = trusting();
  o.ca_file = other.ca_file();
  auto r = Get(other.URL() + "/", o);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(other.Requests().empty());
}

TEST_F(HTTPTest, RedirectsAreFollowedOnlyToHTTPS) {
  server.Route("/moved", {302, "", server.URL() + "/here"});
  server.Route("/here", {200, "arrived", ""});
  server.Route("/downgrade", {302, "", "http://127.0.0.1:1/plain"});
  auto r = Get(server.URL() + "/moved", trusting());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->body, "arrived");
  EXPECT_FALSE(Get(server.URL() + "/downgrade", trusting()).has_value());
  EXPECT_FALSE(Get("http://127.0.0.1:1/plain", trusting()).has_value());
}

TEST_F(HTTPTest, BodiesAreCapped) {
  server.Route("/big", {200, std::string(100, 'x'), ""});
  HTTPOptions o = trusting();
  o.max_body = 10;
  auto r = Get(server.URL() + "/big", o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "response body larger than 10 bytes");
}

TEST_F(HTTPTest, TunnelsThroughTheProxyWithItsCredentials) {
  testing::ConnectProxy proxy;
  ASSERT_TRUE(proxy.ok());
  server.Route("/via", {200, "tunnelled", ""});
  HTTPOptions o = trusting();
  o.proxy = proxy.URL("ann:s3cret");
  auto r = Get(server.URL() + "/via", o);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->body, "tunnelled");
  auto tunnels = proxy.Tunnels();
  ASSERT_EQ(tunnels.size(), 1u);
  EXPECT_EQ(tunnels[0].first, "CONNECT " + server.URL().substr(8));
  EXPECT_EQ(tunnels[0].second, "Basic " + base::Base64Encode("ann:s3cret"));
}

TEST_F(HTTPTest, AProxyThatRefusesFailsTheRequest) {
  testing::ConnectProxy proxy;
  ASSERT_TRUE(proxy.ok());
  HTTPOptions o = trusting();
  o.proxy = proxy.URL();
  o.ca_file = server.ca_file();
  auto r = Get("https://localhost.invalid:1/x", o);
  EXPECT_FALSE(r.has_value());
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace tessaro::update
