#include "update/proxy.h"

#include <gtest/gtest.h>

#include "testutil/tempdir.h"

namespace tessaro::update {
namespace {

TEST(ProxyFor, FollowsTheEnvironmentRules) {
  ProxyConfig c{"http://hp:1", "sp:3128", "no.test, .sub.test,10.0.0.0/8,192.168.1.5,port.test:8443,[::2]"};
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"https://dl.example.test/x", "http://sp:3128"},
      {"http://dl.example.test/x", "http://hp:1"},
      {"https://localhost/x", ""},
      {"https://127.0.0.5:8443/x", ""},
      {"https://[::1]/x", ""},
      {"https://no.test/x", ""},
      {"https://a.no.test/x", ""},
      {"https://sub.test/x", "http://sp:3128"},
      {"https://a.sub.test/x", ""},
      {"https://10.2.3.4/x", ""},
      {"https://192.168.1.5/x", ""},
      {"https://192.168.1.6/x", "http://sp:3128"},
      {"https://port.test:8443/x", ""},
      {"https://port.test/x", "http://sp:3128"},
      {"https://[::2]:443/x", ""},
      {"https://NO.TEST/x", ""},
      {"https://user:pw@dl.example.test/", "http://sp:3128"},
  };
  for (const auto& k : cases) {
    auto p = ProxyFor(c, k.url);
    ASSERT_TRUE(p.has_value()) << k.url;
    EXPECT_EQ(*p, k.want) << k.url;
  }
  ProxyConfig all{"", "https://sp:1", "*"};
  EXPECT_EQ(*ProxyFor(all, "https://x.test/"), "");
  EXPECT_EQ(*ProxyFor(ProxyConfig{}, "https://x.test/"), "");
  EXPECT_FALSE(ProxyFor(c, "no scheme").has_value());
}

TEST(ProxyFromEnvironment, UpperCaseWins) {
  testutil::Env env;
  env.Set("HTTPS_PROXY", "upper:1");
  env.Set("https_proxy", "lower:1");
  env.Unset("HTTP_PROXY");
  env.Set("http_proxy", "lower:2");
  env.Unset("NO_PROXY");
  env.Unset("no_proxy");
  ProxyConfig c = ProxyFromEnvironment();
  EXPECT_EQ(c.https_proxy, "upper:1");
  EXPECT_EQ(c.http_proxy, "lower:2");
  EXPECT_EQ(c.no_proxy, "");
}

TEST(MaskPassword, HidesAllTheUserInformation) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"http://user:s3cret@proxy:8080", "http://xxxxx@proxy:8080"},
      {"user:s3cret@proxy:8080", "xxxxx@proxy:8080"},
      {"http://u:Secr/et1@127.0.0.1:9", "http://xxxxx@127.0.0.1:9"},
      {"http://u:a?b@proxy:1", "http://xxxxx@proxy:1"},
      {"http://u:a#b@proxy:1", "http://xxxxx@proxy:1"},
      {"http://u:p@ss@proxy:1", "http://xxxxx@proxy:1"},
      {"http://u:p:a:ss@proxy:1", "http://xxxxx@proxy:1"},
      {"https://u:/?#@:x/@proxy:1/", "https://xxxxx@proxy:1/"},
      {"http://user:p%40ss:w@rd@proxy/x", "http://xxxxx@proxy/x"},
      {"http://user@proxy:8080", "http://xxxxx@proxy:8080"},
      {"http://proxy:8080", "http://proxy:8080"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskPassword(c.in), c.want) << c.in;
}

TEST(ProxyTrace, NeverShowsThePassword) {
  ProxyConfig c{"http://u:hidden1@hp:1", "u:hidden2@sp:2", "x.test"};
  auto lines = ProxyTrace(c, "https://dl.example.test/apps/tessaro/manifest.json");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "proxy settings: HTTP_PROXY=\"http://xxxxx@hp:1\" HTTPS_PROXY=\"xxxxx@sp:2\" NO_PROXY=\"x.test\"");
  EXPECT_EQ(lines[1], "proxy: http://xxxxx@sp:2");
  EXPECT_EQ(ProxyTrace(c, "https://x.test/")[1], "proxy: none");
  auto bad = ProxyTrace(c, "nowhere");
  EXPECT_EQ(bad[1].rfind("url.parse: ", 0), 0u);
}

}  // namespace
}  // namespace tessaro::update
