#include "conhelm/connection.h"

#include <gtest/gtest.h>

namespace tessaro::conhelm {
namespace {

TEST(StripProtocol, SplitsOnlyTheExactLowerCasePrefixes) {
  struct Case {
    std::string_view in, protocol, rest;
  } cases[] = {
      {"tcp:db1", "tcp", "db1"}, {"np:db1", "np", "db1"},      {"lpc:db1", "lpc", "db1"},
      {"tcp:", "tcp", ""},       {"TCP:db1", "", "TCP:db1"},   {"Np:db1", "", "Np:db1"},
      {"db1", "", "db1"},        {"tcpx:db1", "", "tcpx:db1"}, {"tcp:np:db1", "tcp", "np:db1"},
  };
  for (const auto& c : cases) {
    ProtocolSplit got = StripProtocol(c.in);
    EXPECT_EQ(got.protocol, c.protocol) << c.in;
    EXPECT_EQ(got.rest, c.rest) << c.in;
  }
}

TEST(Connection, ServerNameGrammar) {
  struct Case {
    std::string_view fqdn, server, computer, instance;
    int port;
  } cases[] = {
      {"", "localhost", "localhost", "", 0},
      {"db1", "db1", "db1", "", 0},
      {"tcp:db1", "db1", "db1", "", 0},
      {"np:db1", "db1", "db1", "", 0},
      {"lpc:db1", "db1", "db1", "", 0},
      {"TCP:db1", "TCP:db1", "TCP", "db1", 0},
      {"db1\\SQL2019", "db1\\SQL2019", "db1", "SQL2019", 0},
      {"db1,1433", "db1,1433", "db1", "", 1433},
      {"db1:1433", "db1:1433", "db1", "", 1433},
      {"db1,abc", "db1,abc", "db1", "abc", 0},
      {"tcp:db1\\SQL2019,1433", "db1\\SQL2019,1433", "db1", "SQL2019", 1433},
      {"db1\\SQL2019,abc", "db1\\SQL2019,abc", "db1", "SQL2019", 0},
      {"a,b,c,d", "a,b,c,d", "a", "", 0},
      {"db1,,1433", "db1,,1433", "db1", "", 1433},
      {"\\db1\\", "\\db1\\", "db1", "", 0},
      // Only 1..65535 in plain decimal digits is a port.
      {"db1,65535", "db1,65535", "db1", "", 65535},
      {"db1,65536", "db1,65536", "db1", "65536", 0},
      {"db1,0", "db1,0", "db1", "0", 0},
      {"db1,+1433", "db1,+1433", "db1", "+1433", 0},
      {"db1,-1", "db1,-1", "db1", "-1", 0},
      {"db1,99999999999999999999", "db1,99999999999999999999", "db1", "99999999999999999999", 0},
      {"db1\\i\\99999999999999999999", "db1\\i\\99999999999999999999", "db1", "i", 0},
      // No computer left: the local machine.
      {"tcp:", "", "localhost", "", 0},
      {":,\\", ":,\\", "localhost", "", 0},
  };
  for (const auto& c : cases) {
    Connection cxn{.FQDN = std::string(c.fqdn)};
    EXPECT_EQ(cxn.ServerName(), c.server) << c.fqdn;
    EXPECT_EQ(cxn.Computer(), c.computer) << c.fqdn;
    EXPECT_EQ(cxn.Instance(), c.instance) << c.fqdn;
    EXPECT_EQ(cxn.Port(), c.port) << c.fqdn;
  }
}

TEST(Connection, UnknownDriverIsReportedInTheString) {
  Connection cxn{.Driver = "oracle", .FQDN = "db1"};
  EXPECT_EQ(cxn.String(), "invalid driver: oracle");
  EXPECT_EQ(cxn.Redacted(), "invalid driver: oracle");
}

TEST(Connection, RedactedHidesEveryPasswordCharacter) {
  // A one-character password that also occurs in the host and user name
  // must be replaced in its place, never searched for in the text.
  for (std::string_view driver : {DriverMSSQL, DriverODBC}) {
    Connection cxn{.Driver = std::string(driver),
                   .FQDN = "db1",
                   .User = "dd",
                   .Password = "d",
                   .Application = "t",
                   .ODBCDriver = "ODBC Driver 17 for SQL Server"};
    std::string got = cxn.Redacted();
    if (driver == DriverMSSQL) {
      EXPECT_EQ(got, "sqlserver://dd:redacted@db1?app+name=t");
    } else {
      EXPECT_EQ(got, "Driver={ODBC Driver 17 for SQL Server}; Server=db1; UID=dd; PWD=redacted; App=t;");
    }
    EXPECT_EQ(cxn.Password, "d");
    EXPECT_NE(cxn.String(), got);
  }
}

TEST(Connection, RedactedWithoutPasswordEqualsString) {
  for (std::string_view driver : {DriverMSSQL, DriverODBC}) {
    for (std::string_view fqdn : {"db1", "tcp:np:db1", "tcp:"}) {
      Connection cxn{.Driver = std::string(driver),
                     .FQDN = std::string(fqdn),
                     .User = "sa",
                     .Application = "t",
                     .ODBCDriver = "X"};
      EXPECT_EQ(cxn.Redacted(), cxn.String()) << driver << " " << fqdn;
    }
  }
}

}  // namespace
}  // namespace tessaro::conhelm
