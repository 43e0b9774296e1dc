#include <gtest/gtest.h>

#include "base/path.h"
#include "conhelm/connection.h"
#include "platform/exepath.h"

namespace tessaro::conhelm {
namespace {

TEST(TDSURL, EmptyRecordNamesTheExecutable) {
  auto exe = platform::ExecutablePath();
  ASSERT_TRUE(exe.has_value());
  EXPECT_EQ(Connection{}.String(), "sqlserver://localhost?app+name=" + base::Base(*exe));
  EXPECT_EQ(base::Base(*exe), "test_conhelm");
}

TEST(TDSURL, FullRecord) {
  Connection cxn{.FQDN = "tcp:db1\\SQL2019,1433",
                 .Database = "Sales",
                 .Application = "tessaro",
                 .DialTimeout = 15,
                 .ConnectTimeout = 15};
  EXPECT_EQ(cxn.String(),
            "sqlserver://db1:1433/SQL2019?app+name=tessaro&connect+timeout=15&database=Sales&dial+timeout=15"
            "&protocol=tcp");
}

TEST(TDSURL, ServerNameForms) {
  struct Case {
    std::string_view protocol, fqdn, want;
  } cases[] = {
      {"", "db1", "sqlserver://db1?app+name=t"},
      {"", "np:db1", "sqlserver://db1?app+name=t&protocol=np"},
      {"np", "db1", "sqlserver://db1?app+name=t&protocol=np"},
      {"np", "tcp:db1", "sqlserver://db1?app+name=t&protocol=tcp"},
      {"", "TCP:db1", "sqlserver://TCP/db1?app+name=t"},
      {"", "db1:1433", "sqlserver://db1:1433?app+name=t"},
      {"", "tcp:", "sqlserver://localhost?app+name=t&protocol=tcp"},
      {"", "db one\\SQL 2019?", "sqlserver://db%20one/SQL%202019%3F?app+name=t"},
  };
  for (const auto& c : cases) {
    Connection cxn{.Protocol = std::string(c.protocol), .FQDN = std::string(c.fqdn), .Application = "t"};
    EXPECT_EQ(cxn.String(), c.want) << c.fqdn;
  }
}

TEST(TDSURL, UserInformation) {
  struct Case {
    std::string_view user, password, want;
  } cases[] = {
      {"", "", "sqlserver://db1?app+name=t"},
      {"sa", "", "sqlserver://sa:@db1?app+name=t"},
      {"", "pw", "sqlserver://:pw@db1?app+name=t"},
      {"sa", "pw", "sqlserver://sa:pw@db1?app+name=t"},
      {"us@r", "p@ss:w/rd?#%", "sqlserver://us%40r:p%40ss%3Aw%2Frd%3F%23%25@db1?app+name=t"},
  };
  for (const auto& c : cases) {
    Connection cxn{.FQDN = "db1", .User = std::string(c.user), .Password = std::string(c.password), .Application = "t"};
    EXPECT_EQ(cxn.String(), c.want) << c.user << " " << c.password;
  }
}

TEST(TDSURL, QueryValuesAreEscapedAndTimeoutsAboveZeroOnly) {
  Connection cxn{.FQDN = "db1", .Database = "a&b=c d", .Application = "my app", .DialTimeout = -1, .ConnectTimeout = 0};
  EXPECT_EQ(cxn.String(), "sqlserver://db1?app+name=my+app&database=a%26b%3Dc+d");
}

}  // namespace
}  // namespace tessaro::conhelm
