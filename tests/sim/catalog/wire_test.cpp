// The catalog recognisers through a real client (FreeTDS ODBC): batches of
// change statements and a parameterised catalog query.

#include <gtest/gtest.h>

#include "sim/catalog/answer.h"
#include "sim/test/fixture.h"
#include "sim/test/odbc_client.h"

namespace tessaro::sim::test {
namespace {

class CatalogWire : public ::testing::Test {
 protected:
  // Each test starts its own server from CatalogState and logs in as sa. An ASSERT failure in
  // SetUp skips the test body.
  void SetUp() override {
    server_ = StartServer(CatalogState());
    ASSERT_NE(server_, nullptr);
    ASSERT_TRUE(client_.Connect(server_->port(), "sa", "Simulat0r!").ok);
  }
  // The catalog query of a recogniser with its @p1 as an ODBC marker.
  static std::string marked(const std::string& recogniser) {
    std::string q = QueryOf(recogniser);
    // Only the first @p1 becomes an ODBC marker. If find returns npos, std::string::replace throws
    // std::out_of_range, so the recogniser's query must contain @p1.
    q.replace(q.find("@p1"), 3, "?");
    return q;
  }
  std::unique_ptr<Server> server_;
  OdbcClient client_;
};

TEST_F(CatalogWire, CreatedDatabaseIsReadBackAndDropped) {
  // The name New]Db doubles its ] inside brackets, and the two statements are separated by CRLF in
  // one batch.
  auto st = client_.Query("CREATE DATABASE [New]]Db];\r\nALTER AUTHORIZATION ON DATABASE::[New]]Db] TO [app_reader];");
  ASSERT_TRUE(st.ok) << st.All();
  OdbcResult r;
  st = client_.Query(marked("databases.get"), {OdbcParam::Text("New]Db")}, &r);
  ASSERT_TRUE(st.ok) << st.All();
  ASSERT_EQ(r.rows.size(), 1u);
  // The fourth column must hold the owner set by ALTER AUTHORIZATION.
  EXPECT_EQ(r.rows[0][3], "app_reader");

  st = client_.Query("DROP DATABASE [New]]Db];");
  ASSERT_TRUE(st.ok) << st.All();
  // A second drop fails with error 3701, and the message shows the name with a single ].
  st = client_.Query("DROP DATABASE [New]]Db];");
  EXPECT_TRUE(st.Has(3701, "Cannot drop the database 'New]Db'")) << st.All();
}

TEST_F(CatalogWire, ConfigurationBatchChangesTheSetting) {
  // SET, sp_configure and RECONFIGURE in one batch with a trailing space. Afterwards columns 2 and
  // 5 of the setting both read 1.
  auto st = client_.Query("SET XACT_ABORT ON; EXEC sp_configure 'backup compression default', '1'; RECONFIGURE; ");
  ASSERT_TRUE(st.ok) << st.All();
  OdbcResult r;
  st = client_.Query(marked("configuration.get"), {OdbcParam::Text("backup compression default")}, &r);
  ASSERT_TRUE(st.ok) << st.All();
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][2], "1");
  EXPECT_EQ(r.rows[0][5], "1");
}

TEST_F(CatalogWire, LoginQueryAnswersThroughSpExecutesql) {
  OdbcResult r;
  // A Windows login found through the parameterised query: column 9 is named connect_granted, and
  // the type column reads U.
  auto st = client_.Query(marked("logins.get"), {OdbcParam::Text("SIMDOM\\dba")}, &r);
  ASSERT_TRUE(st.ok) << st.All();
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.columns.at(9), "connect_granted");
  EXPECT_EQ(r.rows[0][2], "U");
}

}  // namespace
}  // namespace tessaro::sim::test
