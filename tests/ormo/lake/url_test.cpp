#include "ormo/lake/url.h"

#include <gtest/gtest.h>

namespace tessaro::ormo::lake {
namespace {

TEST(ParseURL, ReadsEveryPart) {
  auto p = ParseURL(
      "sqlserver://sa:p%40ss%3Aw%2Frd@db1:1433/SQL2019?app+name=tessaro&connect+timeout=15&database=Sales+DB&dial+"
      "timeout=10&encrypt=true&protocol=tcp");
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->host, "db1");
  EXPECT_EQ(p->port, 1433);
  EXPECT_EQ(p->instance, "SQL2019");
  EXPECT_EQ(p->user, "sa");
  EXPECT_EQ(p->password, "p@ss:w/rd");
  EXPECT_EQ(p->app, "tessaro");
  EXPECT_EQ(p->database, "Sales DB");
  EXPECT_EQ(p->connect_timeout, 15);
  EXPECT_EQ(p->dial_timeout, 10);
  EXPECT_EQ(p->protocol, "tcp");
  EXPECT_EQ(p->encryption, Encryption::Require);
}

TEST(ParseURL, MinimalURLMeansIntegratedSecurity) {
  auto p = ParseURL("sqlserver://localhost?app+name=x");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->host, "localhost");
  EXPECT_EQ(p->port, 0);
  EXPECT_EQ(p->instance, "");
  EXPECT_EQ(p->user, "");
  EXPECT_EQ(p->encryption, Encryption::Request);
}

TEST(ParseURL, UserWithoutPasswordAndPasswordWithoutUser) {
  auto a = ParseURL("sqlserver://bob:@h");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->user, "bob");
  EXPECT_EQ(a->password, "");
  auto b = ParseURL("sqlserver://:pw@h");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->user, "");
  EXPECT_EQ(b->password, "pw");
}

TEST(ParseURL, EncryptValues) {
  struct Case {
    const char* text;
    Encryption want;
  } cases[] = {{"true", Encryption::Require}, {"yes", Encryption::Require}, {"strict", Encryption::Require},
               {"false", Encryption::Request}, {"optional", Encryption::Request}, {"disable", Encryption::Off}};
  for (const Case& c : cases) {
    auto p = ParseURL(std::string("sqlserver://h?encrypt=") + c.text);
    ASSERT_TRUE(p) << c.text;
    EXPECT_EQ(p->encryption, c.want) << c.text;
  }
}

TEST(ParseURL, RejectsBadInputWithoutQuotingTheURL) {
  const char* bad[] = {
      "odbc://h",                              // another scheme
      "sqlserver://secretpw@:1433",            // no host
      "sqlserver://u:secretpw@h:port",         // port not a number
      "sqlserver://u:secretpw@h:99999",        // port out of range
      "sqlserver://u:secretpw@h?dial+timeout=x",
      "sqlserver://u:secretpw@h?encrypt=maybe",
      "sqlserver://u:secret%zz@h",             // bad percent-encoding
  };
  for (const char* url : bad) {
    auto p = ParseURL(url);
    ASSERT_FALSE(p) << url;
    EXPECT_EQ(p.error().Message().find("secret"), std::string::npos) << p.error().Message();
  }
}

TEST(PercentDecode, PlusIsBlankOnlyInForms) {
  EXPECT_EQ(*PercentDecode("a+b%20c", true), "a b c");
  EXPECT_EQ(*PercentDecode("a+b", false), "a+b");
  EXPECT_FALSE(PercentDecode("%4", false));
}

}  // namespace
}  // namespace tessaro::ormo::lake
