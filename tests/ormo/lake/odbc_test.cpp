#include "ormo/lake/odbc.h"

#include <gtest/gtest.h>

namespace tessaro::ormo::lake {
namespace {

Params Base() {
  Params p;
  p.host = "db1";
  p.port = 1433;
  p.user = "sa";
  p.password = "pw";
  p.app = "tessaro";
  p.database = "Sales";
  return p;
}

TEST(ConnectString, CarriesDriverOptions) {
  auto cs = ConnectString(Base(), "FreeTDS");
  ASSERT_TRUE(cs) << cs.error().Message();
  EXPECT_EQ(*cs,
            "DRIVER={FreeTDS};SERVER={db1};PORT=1433;UID={sa};PWD={pw};DATABASE={Sales};APP={tessaro};"
            "TDS_Version=7.4;ClientCharset=UTF-8;TextSize=2147483647;Encryption=request;");
}

TEST(ConnectString, ValuesGoInBracesAsWritten) {
  Params p = Base();
  p.password = "a;b={c}}";
  p.database = "a;b";
  auto cs = ConnectString(p, "FreeTDS");
  ASSERT_TRUE(cs);
  EXPECT_NE(cs->find(";PWD={a;b={c}}};"), std::string::npos) << *cs;  // no doubling
  EXPECT_NE(cs->find(";DATABASE={a;b};"), std::string::npos) << *cs;
}

TEST(ConnectString, RefusesValuesThatWouldEndEarly) {
  struct Case {
    const char* what;
    std::string Params::*field;
    std::string value;
  };
  for (const Case& c : {Case{"password", &Params::password, "x};DATABASE={master"},
                        Case{"password", &Params::password, "x}FILEDSN=/tmp/a.dsn"},
                        Case{"login name", &Params::user, "u}x;y"}, Case{"database name", &Params::database, "d}="},
                        Case{"application name", &Params::app, std::string("a\0b", 3)},
                        Case{"server name", &Params::host, "h};PORT={1"}}) {
    Params p = Base();
    p.*c.field = c.value;
    auto cs = ConnectString(p, "FreeTDS");
    ASSERT_FALSE(cs) << c.value;
    EXPECT_EQ(cs.error().Message(), std::string("the ") + c.what +
                                        " holds a \"}\" followed by \";\" or \"=\", or a NUL character, which the "
                                        "driver's connection string cannot carry");
  }
}

TEST(ConnectString, IntegratedSecurityInstanceAndEncryption) {
  Params p;
  p.host = "db1";
  p.instance = "SQL2019";
  p.encryption = Encryption::Require;
  auto cs = ConnectString(p, "FreeTDS");
  ASSERT_TRUE(cs);
  EXPECT_NE(cs->find("SERVER={db1\\SQL2019};"), std::string::npos);
  EXPECT_NE(cs->find("Trusted_Connection=Yes;"), std::string::npos);
  EXPECT_EQ(cs->find("UID="), std::string::npos);
  EXPECT_NE(cs->find("Encryption=require;"), std::string::npos);
  p.port = 2000;  // a port wins over the instance lookup
  EXPECT_NE(ConnectString(p, "FreeTDS")->find("SERVER={db1};PORT=2000;"), std::string::npos);
}

TEST(ConnectString, SectionNamesTheServer) {
  Params p = Base();
  p.encryption = Encryption::Require;
  auto cs = ConnectString(p, "FreeTDS", "tessaro_3");
  ASSERT_TRUE(cs);
  EXPECT_NE(cs->find("DRIVER={FreeTDS};SERVERNAME={tessaro_3};UID={sa};"), std::string::npos) << *cs;
  EXPECT_EQ(cs->find("SERVER="), std::string::npos);
  EXPECT_EQ(cs->find("PORT="), std::string::npos);
}

TEST(ConnectString, ProtocolsThisPlatformLacks) {
  for (const char* proto : {"np", "lpc"}) {
    Params p = Base();
    p.protocol = proto;
    auto cs = ConnectString(p, "FreeTDS");
    ASSERT_FALSE(cs);
    EXPECT_EQ(cs.error().Message(), std::string("protocol \"") + proto + "\" is not available on this platform");
  }
  Params p = Base();
  p.protocol = "tcp";
  EXPECT_TRUE(ConnectString(p, "FreeTDS"));
}

TEST(ParamDeclarations, PositionalAndNamed) {
  Args args{Value("x"), Named("user", 5), Named("@flag", true), Value(), Value(Bytes{1, 2})};
  auto d = ParamDeclarations(args);
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(*d, "@p1 nvarchar(max),@user bigint,@flag bit,@p4 nvarchar(max),@p5 varbinary(max)");
}

TEST(ParamDeclarations, RejectsNamesThatAreNotIdentifiers) {
  for (const char* name : {"a b", "x)--", "1x", ""}) {
    Args args{Named(name, 1)};
    if (std::string(name).empty()) continue;  // an empty name is positional
    EXPECT_FALSE(ParamDeclarations(args)) << name;
  }
}

}  // namespace
}  // namespace tessaro::ormo::lake
