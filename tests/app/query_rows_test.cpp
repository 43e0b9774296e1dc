#include "pkg/result/value.h"

#include <gtest/gtest.h>

#include "ormo/handle_sim.h"
#include "pkg/result/text.h"
#include "sim/registry.h"

namespace tessaro::result {
namespace {

// A query of this test's own, answered with one column of each type a
// query command may meet, and a second row of NULLs.
constexpr const char* kTypesQuery = "SELECT * FROM result_test_types";
constexpr const char* kFailingQuery = "SELECT * FROM result_test_failing";

void registerTypes(sim::Registry& r) {
  r.Statement("result_test.types", kTypesQuery, [](sim::Call& c) {
    using sim::Column;
    using sim::Value;
    sim::ResultSet rs({Column::Int("id"), Column::NVarChar("name"), Column::Decimal("amount", 10, 2),
                       Column::DateTime("created"), Column::Bit("flag"), Column::Float("ratio"),
                       Column::VarBinary("sid", 16), Column::Guid("guid")});
    rs.Add({Value::Int(7), Value::Text("app"), Value::Decimal("12.50"), Value::DateTime("2024-03-05 14:07:09.997"),
            Value::Bool(true), Value::Float(1234567.5), Value::Bytes(std::string("\x01\xab", 2)),
            Value::Guid("6F9619FF-8B86-D011-B42D-00C04FC964FF")});
    rs.Add({Value::Null(), Value::Null(), Value::Null(), Value::Null(), Value::Null(), Value::Null(), Value::Null(),
            Value::Null()});
    c.reply.Rows(std::move(rs));
  });
  r.Statement("result_test.failing", kFailingQuery, [](sim::Call& c) {
    sim::ResultSet rs({sim::Column::Int("n")});
    rs.Add({sim::Value::Int(1)});
    c.reply.Rows(std::move(rs));
    c.reply.Error(50000, "late failure");
  });
}
SIM_RECOGNISERS(registerTypes);

class RowsTest : public ormo::testing::HandleSim {
 protected:
  void SetUp() override { Start(sim::test::DefaultState()); }

  base::WithError<Table> read(const char* query) {
    auto rows = server_->QueryDBContext({}, "master", query);
    EXPECT_TRUE(rows) << rows.error().Message();
    if (!rows) return {};
    auto table = RowsToInterface(*rows);
    base::Error closed = rows->Close();
    if (!table.err) table.err = closed;
    return table;
  }
};

TEST_F(RowsTest, ReadsEveryColumnAsItsKind) {
  auto [table, err] = read(kTypesQuery);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(table.Header,
            (std::vector<std::string>{"id", "name", "amount", "created", "flag", "ratio", "sid", "guid"}));
  ASSERT_EQ(table.Rows.size(), 2u);
  EXPECT_EQ(table.Rows[0][2].kind(), Value::Kind::Float);
  EXPECT_EQ(table.Rows[0][3].kind(), Value::Kind::Time);
  EXPECT_EQ(InterfaceToString(table.Rows, "<NULL>"),
            (std::vector<TextRow>{{"7", "app", "12.5", "2024-03-05 14:07:09", "true", "1.2345675e+06", "0x01AB",
                                   "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                                  TextRow(8, "<NULL>")}));
}

TEST_F(RowsTest, ErrorAfterTheRowsIsReturnedWithThem) {
  auto [table, err] = read(kFailingQuery);
  EXPECT_TRUE(err);
  EXPECT_NE(err.Message().find("late failure"), std::string::npos) << err.Message();
}

TEST(FromLakeTest, DateTimeIsReadAsUTC) {
  using namespace std::chrono;
  auto v = FromLake(ormo::lake::Value(ormo::lake::DateTime(sys_days(year(2024) / 3 / 5) + 1500ms)));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->AsTime().zone, "UTC");
  EXPECT_EQ(v->AsTime().nanos, 500'000'000);
  EXPECT_EQ(ValueText(*v, ""), "2024-03-05 00:00:01");
}

}  // namespace
}  // namespace tessaro::result
