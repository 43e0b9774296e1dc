#include "ormo/lake/open.h"

#include <gtest/gtest.h>

#include "ormo/lake/scan.h"
#include "sim/test/fixture.h"

namespace tessaro::ormo::lake {
namespace {

TEST(Open, ConnectsWithTheRecordsTDSURL) {
  auto server = sim::test::StartServer(sim::test::DefaultState());
  ASSERT_NE(server, nullptr);
  conhelm::Connection conn;
  conn.FQDN = base::Sprintf("127.0.0.1,%d", server->port());
  conn.User = "sa";
  conn.Password = "Simulat0r!";
  conn.ConnectTimeout = 10;
  auto pool = Open(conn);
  ASSERT_TRUE(pool) << pool.error().Message();
  auto rows = (*pool)->Query("SELECT @@SERVERNAME");
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_TRUE(rows->Next()) << rows->Err().Message();
  EXPECT_EQ(rows->Row().size(), 1u);
}

TEST(Open, RefusesADriverItDoesNotSpeak) {
  conhelm::Connection conn;
  conn.Driver = std::string(conhelm::DriverODBC);
  auto pool = Open(conn);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().Message(), "sql: unknown driver \"odbc\"");
}

}  // namespace
}  // namespace tessaro::ormo::lake
