#include "conhelm/odbc.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "conhelm/connection.h"
#include "platform/odbcsysini.h"

namespace tessaro::conhelm {
namespace {

constexpr char kDriver17[] = "ODBC Driver 17 for SQL Server";
constexpr char kDriver18[] = "ODBC Driver 18 for SQL Server";

TEST(ODBCString, ExampleRecord) {
  Connection cxn{.Driver = "odbc",
                 .FQDN = "db1\\SQL2019",
                 .Database = "Sales",
                 .Application = "tessaro",
                 .DialTimeout = 15,
                 .ConnectTimeout = 15,
                 .ODBCDriver = kDriver17};
  EXPECT_EQ(cxn.String(),
            "Driver={ODBC Driver 17 for SQL Server}; Server=db1\\SQL2019; Trusted_Connection=Yes; Database=Sales; "
            "App=tessaro; Timeout=30;");
}

TEST(ODBCString, Pieces) {
  struct Case {
    Connection cxn;
    std::string_view want;
  } cases[] = {
      {{.FQDN = "tcp:db1\\SQL2019,1433", .User = "sa", .Password = "pw"},
       "Server=tcp:db1\\SQL2019,1433; UID=sa; PWD=pw; App=t;"},
      {{.Protocol = "np", .FQDN = "db1,1433"}, "Server=np:db1,1433; Trusted_Connection=Yes; App=t;"},
      {{.FQDN = "db1", .User = "sa"}, "Server=db1; UID=sa; PWD=; App=t;"},
      // A password without a user is not written.
      {{.FQDN = "db1", .Password = "pw"}, "Server=db1; Trusted_Connection=Yes; App=t;"},
      {{.FQDN = "db1", .DialTimeout = -5, .ConnectTimeout = 20},
       "Server=db1; Trusted_Connection=Yes; App=t; Timeout=15;"},
      {{.FQDN = "db1", .DialTimeout = INT64_MAX, .ConnectTimeout = INT64_MAX},
       "Server=db1; Trusted_Connection=Yes; App=t; Timeout=9223372036854775807;"},
      {{.FQDN = "db1", .DialTimeout = -5, .ConnectTimeout = 5}, "Server=db1; Trusted_Connection=Yes; App=t;"},
      // Values that hold ; { or } are braced so they stay one value.
      {{.FQDN = "db1", .User = "sa", .Password = "a;Database=evil", .Database = "{x}"},
       "Server=db1; UID=sa; PWD={a;Database=evil}; Database={{x}}}; App=t;"},
      {{.FQDN = "db1", .User = "a}b", .Password = "p w"}, "Server=db1; UID={a}}b}; PWD=p w; App=t;"},
  };
  for (auto& c : cases) {
    c.cxn.Driver = "odbc";
    c.cxn.Application = "t";
    c.cxn.ODBCDriver = kDriver17;
    EXPECT_EQ(c.cxn.String(), "Driver={ODBC Driver 17 for SQL Server}; " + std::string(c.want)) << c.want;
  }
}

TEST(ODBCString, DriverNameWithBraceStaysOneValue) {
  Connection cxn{.Driver = "odbc", .FQDN = "db1", .Application = "t", .ODBCDriver = "x}; PWD=y"};
  EXPECT_EQ(cxn.String(), "Driver={x}}; PWD=y}; Server=db1; Trusted_Connection=Yes; App=t;");
}

TEST(Encrypt, BothForms) {
  struct Case {
    std::string_view encrypt, driver, url_query, odbc_piece;
  } cases[] = {
      {"", kDriver17, "", ""},
      {"", kDriver18, "", " Encrypt=Optional;"},
      {"No", kDriver17, "&encrypt=false", " Encrypt=No;"},
      {"No", kDriver18, "&encrypt=false", " Encrypt=No;"},
      {"Yes", kDriver17, "&encrypt=true", " Encrypt=Yes;"},
      {"Mandatory", kDriver17, "&encrypt=true", " Encrypt=Mandatory;"},
      {"Strict", kDriver17, "&encrypt=true", " Encrypt=Strict;"},
      {"Optional", kDriver17, "", " Encrypt=Optional;"},
      {"yes", kDriver17, "&encrypt=yes", " Encrypt=yes;"},
      {" Yes ", kDriver17, "&encrypt=+Yes+", " Encrypt=Yes;"},
      {"  ", kDriver18, "&encrypt=++", " Encrypt=Optional;"},
  };
  for (const auto& c : cases) {
    Connection cxn{
        .FQDN = "db1", .Application = "t", .ODBCDriver = std::string(c.driver), .Encrypt = std::string(c.encrypt)};
    EXPECT_EQ(cxn.String(), "sqlserver://db1?app+name=t" + std::string(c.url_query)) << c.encrypt;
    cxn.Driver = "odbc";
    EXPECT_EQ(cxn.String(),
              base::Sprintf("Driver={%s}; Server=db1; Trusted_Connection=Yes; App=t;%s", c.driver, c.odbc_piece))
        << c.encrypt;
  }
}

TEST(PickDriver, FirstPreferredInstalledDriver) {
  struct Case {
    std::vector<std::string> installed;
    std::string_view want;  // empty: none
  } cases[] = {
      {{}, ""},
      {{"FreeTDS"}, ""},
      {{"SQL Server", "odbc driver 17 for sql server"}, "ODBC Driver 17 for SQL Server"},
      {{"SQL Server Native Client 11.0", "ODBC Driver 13 for SQL Server"}, "ODBC Driver 13 for SQL Server"},
      {{"FreeTDS", "sql server"}, "SQL Server"},
      {{"ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server"}, "ODBC Driver 18 for SQL Server"},
  };
  for (const auto& c : cases) {
    auto got = PickDriver(c.installed);
    if (c.want.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(base::Is(got.error(), ErrNoDrivers));
      EXPECT_EQ(got.error().Message(), "no drivers found");
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

using BestDriverTest = testutil::ODBCSysIniTest;

TEST_F(BestDriverTest, ReadsTheInstalledDrivers) {
  ASSERT_FALSE(ini_.WriteDrivers({"FreeTDS", "odbc driver 18 for sql server"}));
  auto got = BestDriver();
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, kDriver18);

  // The ODBC form picks it when the record names no driver.
  Connection cxn{.Driver = "odbc", .FQDN = "db1", .Application = "t"};
  EXPECT_EQ(cxn.String(),
            "Driver={ODBC Driver 18 for SQL Server}; Server=db1; Trusted_Connection=Yes; App=t; "
            "Encrypt=Optional;");
}

TEST_F(BestDriverTest, OnlyFreeTDSInstalled) {
  ASSERT_FALSE(ini_.WriteDrivers({"FreeTDS"}));
  auto got = BestDriver();
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(base::Is(got.error(), ErrNoDrivers));
  Connection cxn{.Driver = "odbc", .FQDN = "db1", .Application = "t"};
  EXPECT_EQ(cxn.String(), "Driver={}; Server=db1; Trusted_Connection=Yes; App=t;");
}

TEST_F(BestDriverTest, UnreadableListIsLabelled) {
  ASSERT_FALSE(ini_.WriteDrivers(testutil::ODBCSysIni::TooManyDrivers()));
  auto got = BestDriver();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "getDrivers: readvaluenames: ODBC driver list too long");
}

}  // namespace
}  // namespace tessaro::conhelm
