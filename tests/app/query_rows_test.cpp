/*
 * Checks RowsToInterface and FromLake, which turn query results into rows of result::Value. The
 * test registers three statements with the simulator, runs them through the HandleSim server,
 * converts the rows and renders them as text. The read helper closes the rows after converting
 * them and passes on the close error only when conversion had none. That is how a failure sent
 * after the rows still reaches the test.
 */
#include "app/query_rows.h"

#include <gtest/gtest.h>

#include "ormo/handle_sim.h"
#include "pkg/result/sort.h"
#include "pkg/result/text.h"
#include "sim/registry.h"

namespace tessaro::app {
namespace {

using result::InterfaceToString;
using result::Table;
using result::TextRow;
using result::Value;

// Queries of this test's own: one column of each type a query command may
// meet and a second row of NULLs; a late failure; and datetimeoffset values
// with equal wall times at different offsets.
constexpr const char* kTypesQuery = "SELECT * FROM result_test_types";
constexpr const char* kFailingQuery = "SELECT * FROM result_test_failing";
constexpr const char* kOffsetsQuery = "SELECT * FROM result_test_offsets";

// Each statement is matched by its exact query text, and its handler fills a result set and
// replies with it.
void registerTypes(sim::Registry& r) {
  r.Statement("result_test.types", kTypesQuery, [](sim::Call& c) {
    using sim::Column;
    using sim::Value;
    sim::ResultSet rs({Column::Int("id"), Column::NVarChar("name"), Column::Decimal("amount", 10, 2),
                       Column::DateTime("created"), Column::Bit("flag"), Column::Float("ratio"),
                       Column::VarBinary("sid", 16), Column::Guid("guid"), Column::DateTimeOffset("changed")});
    rs.Add({Value::Int(7), Value::Text("app"), Value::Decimal("12.50"), Value::DateTime("2024-03-05 14:07:09.997"),
            Value::Bool(true), Value::Float(1234567.5), Value::Bytes(std::string("\x01\xab", 2)),
            Value::Guid("6F9619FF-8B86-D011-B42D-00C04FC964FF"), Value::DateTime("2024-03-05 14:07:09.5 +01:00")});
    // A row of nine NULLs, one for each column, matching the nine-cell NULL text row the test
    // expects.
    rs.Add(sim::Row(9, Value::Null()));
    c.reply.Rows(std::move(rs));
  });
  r.Statement("result_test.failing", kFailingQuery, [](sim::Call& c) {
    sim::ResultSet rs({sim::Column::Int("n")});
    rs.Add({sim::Value::Int(1)});
    c.reply.Rows(std::move(rs));
    // The error is sent after the rows, so reading succeeds and the failure only surfaces when the
    // rows are closed.
    c.reply.Error(50000, "late failure");
  });
  r.Statement("result_test.offsets", kOffsetsQuery, [](sim::Call& c) {
    sim::ResultSet rs({sim::Column::DateTimeOffset("at", 0)});
    // The wall times are equal, but the instants differ: the midnight value at +14:00 is the
    // earliest of them.
    for (const char* at : {"2024-03-05 12:00:00 +00:00", "2024-03-05 12:00:00 +01:00", "2024-03-05 12:00:00 -05:30",
                           "2024-03-05 00:00:00 +14:00"})
      rs.Add({sim::Value::DateTime(at)});
    c.reply.Rows(std::move(rs));
  });
}
SIM_RECOGNISERS(registerTypes);

class RowsTest : public ormo::testing::HandleSim {
 protected:
  void SetUp() override { Start(sim::test::DefaultState()); }

  base::WithError<Table> read(const char* query) {
    // Runs the query on the simulated server against master.
    auto rows = server_->QueryDBContext({}, "master", query);
    EXPECT_TRUE(rows) << rows.error().Message();
    if (!rows) return {};
    auto table = RowsToInterface(*rows);
    base::Error closed = rows->Close();
    // A conversion error takes precedence over a close error.
    if (!table.err) table.err = closed;
    return table;
  }
};

TEST_F(RowsTest, ReadsEveryColumnAsItsKind) {
  auto [table, err] = read(kTypesQuery);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(table.Header, (std::vector<std::string>{"id", "name", "amount", "created", "flag", "ratio", "sid",
                                                     "guid", "changed"}));
  ASSERT_EQ(table.Rows.size(), 2u);
  // A decimal column comes back as Float, and both datetime and datetimeoffset come back as Time.
  EXPECT_EQ(table.Rows[0][2].kind(), Value::Kind::Float);
  EXPECT_EQ(table.Rows[0][3].kind(), Value::Kind::Time);
  EXPECT_EQ(table.Rows[0][8].kind(), Value::Kind::Time);
  // The text form drops trailing decimal zeros and fractional seconds. It prints bytes as
  // uppercase hex after 0x, floats in exponent form, and an offset as +hhmm.
  EXPECT_EQ(InterfaceToString(table.Rows, "<NULL>"),
            (std::vector<TextRow>{{"7", "app", "12.5", "2024-03-05 14:07:09", "true", "1.2345675e+06", "0x01AB",
                                   "6F9619FF-8B86-D011-B42D-00C04FC964FF", "2024-03-05 14:07:09 +0100"},
                                  TextRow(9, "<NULL>")}));
}

TEST_F(RowsTest, ADateTimeOffsetKeepsItsOffsetAndSortsByInstant) {
  auto [table, err] = read(kOffsetsQuery);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(table.Rows.size(), 4u);
  const dates::Time& t = table.Rows[2][0].AsTime();
  // The -05:30 offset is kept as -19800 seconds, and the instant is the wall time plus 5h30, which
  // is 17:30 UTC.
  EXPECT_EQ(t.offset, -(5 * 3600 + 30 * 60));
  EXPECT_EQ(t.utc, std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + std::chrono::hours(17) +
                       std::chrono::minutes(30));
  // Sorting on column 0 with false orders by instant, not by wall time: midnight at +14:00 first,
  // then noon at +01:00, +00:00 and -05:30. A time at midnight prints without its clock part.
  result::SortInterface(table.Rows, 0, false);
  EXPECT_EQ(InterfaceToString(table.Rows, "<NULL>"),
            (std::vector<TextRow>{{"2024-03-05 +1400"},
                                  {"2024-03-05 12:00:00 +0100"},
                                  {"2024-03-05 12:00:00 +0000"},
                                  {"2024-03-05 12:00:00 -0530"}}));
}

TEST_F(RowsTest, ErrorAfterTheRowsIsReturnedWithThem) {
  auto [table, err] = read(kFailingQuery);
  EXPECT_TRUE(err);
  EXPECT_NE(err.Message().find("late failure"), std::string::npos) << err.Message();
}

TEST(FromLakeTest, Values) {
  using namespace std::chrono;
  namespace lake = ormo::lake;
  // An instant 1.5 s after midnight; the half second is kept in nanos but not shown in the text.
  auto at = lake::DateTime(sys_days(year(2024) / 3 / 5) + 1500ms);
  struct Case {
    const char* name;
    lake::Value in;
    const char* want;
  } cases[] = {
      {"decimal", lake::Value(lake::Decimal{"12.50"}), "12.5"},
      {"negative money", lake::Value(lake::Decimal{"-3.2500"}), "-3.25"},
      {"null", lake::Value(), "<NULL>"},
      {"date-time in UTC", lake::Value(at), "2024-03-05 00:00:01"},
      {"offset kept", lake::Value(lake::DateTimeOffset{at, 60}), "2024-03-05 01:00:01 +0100"},
      {"zero offset shown", lake::Value(lake::DateTimeOffset{at, 0}), "2024-03-05 00:00:01 +0000"},
  };
  for (const auto& c : cases) {
    auto v = FromLake(c.in);
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(result::ValueText(*v, "<NULL>"), c.want) << c.name;
  }
  auto utc = FromLake(lake::Value(at));
  // A plain DateTime is taken as UTC.
  EXPECT_EQ(utc->AsTime().zone, "UTC");
  EXPECT_EQ(utc->AsTime().nanos, 500'000'000);
}

TEST(FromLakeTest, DecimalThatIsNoNumberFails) {
  // Empty text, a comma as the decimal mark and trailing letters all fail, with a message that
  // quotes the text.
  for (const char* text : {"", "12,5", "abc", "1.5x"}) {
    auto v = FromLake(ormo::lake::Value(ormo::lake::Decimal{text}));
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().Message(), "parsing \"" + std::string(text) + "\": invalid syntax");
  }
}

}  // namespace
}  // namespace tessaro::app
