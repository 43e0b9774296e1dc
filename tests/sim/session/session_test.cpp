// The session model through a real client (FreeTDS ODBC): the transaction
// count and the SET options a connection keeps from one batch to the next.

#include <gtest/gtest.h>

#include "sim/test/fixture.h"
#include "sim/test/odbc_client.h"

namespace tessaro::sim::test {
namespace {

class SessionModel : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = StartServer(DefaultState());
    ASSERT_NE(server_, nullptr);
    ASSERT_TRUE(client_.Connect(server_->port(), "sa", "Simulat0r!").ok);
  }
  // The single value a query answers, as text ("" on failure).
  std::string Scalar(const std::string& sql) {
    OdbcResult r;
    auto st = client_.Query(sql, {}, &r);
    EXPECT_TRUE(st.ok) << sql << ": " << st.All();
    return r.rows.size() == 1 && r.rows[0].size() == 1 ? r.rows[0][0].value_or("NULL") : "";
  }
  std::unique_ptr<Server> server_;
  OdbcClient client_;
};

TEST_F(SessionModel, TransactionCountFollowsBeginCommitAndRollback) {
  EXPECT_EQ(Scalar("SELECT @@TRANCOUNT"), "0");
  ASSERT_TRUE(client_.Query("BEGIN TRANSACTION; BEGIN TRAN inner_one").ok);
  EXPECT_EQ(Scalar("SELECT @@TRANCOUNT"), "2");
  ASSERT_TRUE(client_.Query("COMMIT").ok);
  EXPECT_EQ(Scalar("SELECT @@TRANCOUNT"), "1");
  ASSERT_TRUE(client_.Query("BEGIN TRAN; ROLLBACK TRANSACTION").ok);  // a rollback ends every level
  EXPECT_EQ(Scalar("SELECT @@TRANCOUNT"), "0");
  auto st = client_.Query("COMMIT TRANSACTION");
  EXPECT_TRUE(st.Has(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.")) << st.All();
  st = client_.Query("ROLLBACK");
  EXPECT_TRUE(st.Has(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.")) << st.All();
  // The guarded form never fails, with or without a transaction.
  ASSERT_TRUE(client_.Query("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION").ok);
  ASSERT_TRUE(client_.Query("BEGIN TRAN; IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION").ok);
  EXPECT_EQ(Scalar("SELECT @@TRANCOUNT"), "0");
}

TEST_F(SessionModel, OptionsShowInTheirBits) {
  EXPECT_EQ(Scalar("SELECT @@OPTIONS"), "0");
  ASSERT_TRUE(client_.Query("SET XACT_ABORT ON; SET NOCOUNT ON").ok);
  EXPECT_EQ(Scalar("SELECT @@OPTIONS"), std::to_string(16384 + 512));
  ASSERT_TRUE(client_.Query("SET NOCOUNT OFF").ok);
  EXPECT_EQ(Scalar("SELECT @@OPTIONS"), "16384");
}

TEST_F(SessionModel, EverySessionStartsWithoutTransactionOrOptions) {
  ASSERT_TRUE(client_.Query("SET XACT_ABORT ON; BEGIN TRANSACTION").ok);
  OdbcClient other;
  ASSERT_TRUE(other.Connect(server_->port(), "sa", "Simulat0r!").ok);
  OdbcResult r;
  ASSERT_TRUE(other.Query("SELECT @@TRANCOUNT", {}, &r).ok);
  EXPECT_EQ(r.rows.at(0).at(0), "0");
  ASSERT_TRUE(other.Query("SELECT @@OPTIONS", {}, &r).ok);
  EXPECT_EQ(r.rows.at(0).at(0), "0");
}

}  // namespace
}  // namespace tessaro::sim::test
