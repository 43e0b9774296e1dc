// The table area of a database: what scripts create and fill, and what
// their test queries count.

#include <gtest/gtest.h>

#include "ormo/schemas.h"
#include "sim/catalog/answer.h"
#include "sim/changes/changes.h"

namespace tessaro::sim::test {
namespace {

class TableChanges : public Changes {
 protected:
  int64_t count(const std::string& query, const char* database = "Sales") {
    auto n = srv().CountRows(database, query);
    EXPECT_TRUE(n.has_value()) << query << ": " << (n ? "" : n.error().Message());
    return n.value_or(-1);
  }
};

TEST_F(TableChanges, CreatedTablesAreFilledAndCounted) {
  ASSERT_FALSE(Run("CREATE TABLE dbo.marker (id INT NOT NULL, [note text] NVARCHAR(100), amount DECIMAL(10, 2));",
                   "Sales"));
  ASSERT_FALSE(Run("INSERT INTO dbo.marker (id, [note text]) VALUES (1, N'it''s, here'), (2, NULL);", "Sales"));
  ASSERT_FALSE(Run("INSERT INTO marker VALUES (3, 'three', 4)", "Sales"));
  EXPECT_EQ(count("SELECT * FROM dbo.marker"), 3);
  EXPECT_EQ(count("SELECT 1 FROM [dbo].[marker] WHERE [note text] = N'IT''S, HERE'"), 1);
  EXPECT_EQ(count("SELECT id FROM dbo.marker WHERE id = 3 AND [note text] = 'three'"), 1);
  EXPECT_EQ(count("SELECT id FROM dbo.marker WHERE [note text] = 'absent'"), 0);
  // Another database has tables of its own.
  Refused("SELECT * FROM dbo.marker", 50000, "NoLog");
  // The table is an object of its schema.
  EXPECT_TRUE(ormo::GetObject(srv(), "Sales", "dbo", "marker").value.Exists);

  ResultSet rs = Rows(sim_->WithState([](State& s) {
    return Answer(s, "SELECT id, [note text] FROM dbo.marker WHERE id = 1", {}, "Sales");
  }));
  ASSERT_EQ(rs.rows.size(), 1u);
  EXPECT_EQ(Cell(rs, 0, "id"), Value::Int(1));
  EXPECT_EQ(Cell(rs, 0, "note text"), Value::Text("it's, here"));

  ASSERT_FALSE(Run("DROP TABLE dbo.marker;", "Sales"));
  EXPECT_FALSE(ormo::GetObject(srv(), "Sales", "dbo", "marker").value.Exists);
  ASSERT_FALSE(Run("DROP TABLE IF EXISTS dbo.marker;", "Sales"));
}

// sys.tables lists the tables of the current database, as a script's test
// query asks whether the script has run.
TEST_F(TableChanges, SysTablesListsTheDatabasesTables) {
  const char* query = "SELECT 1 FROM sys.tables WHERE name = 'audit'";
  const char* all = "SELECT name, object_id, schema_id FROM sys.tables";
  EXPECT_EQ(count(query), 0);
  const int before = count(all);
  ASSERT_FALSE(Run("CREATE TABLE [dbo].[audit] (id INT, note NVARCHAR(200))", "Sales"));
  ASSERT_FALSE(Run("CREATE TABLE sales.other (a INT)", "Sales"));
  EXPECT_EQ(count(query), 1);
  EXPECT_EQ(count("SELECT name FROM sys.tables WHERE name = N'AUDIT' AND schema_id = 1"), 1);
  EXPECT_EQ(count(all), before + 2);
  EXPECT_EQ(count(query, "master"), 0);
  ASSERT_FALSE(Run("DROP TABLE dbo.audit", "Sales"));
  EXPECT_EQ(count(query), 0);
  // It is no table of the area: nothing is inserted into it.
  Refused("INSERT INTO sys.tables VALUES (1)", 50000, "Sales");
}

TEST_F(TableChanges, Refusals) {
  ASSERT_FALSE(Run("CREATE TABLE sales.t2 (a INT)", "Sales"));
  Refused("CREATE TABLE sales.t2 (a INT)", 2714, "Sales");
  Refused("CREATE TABLE nope.t (a INT)", 2760, "Sales");
  Refused("INSERT INTO sales.t2 VALUES (1, 2)", 213, "Sales");
  Refused("INSERT INTO sales.t2 (b) VALUES (1)", 207, "Sales");
  Refused("SELECT b FROM sales.t2", 207, "Sales");
  // A table the area does not hold is no table of its own.
  EXPECT_NE(Refused("SELECT 42 FROM nowhere", 50000, "Sales").find("unrecognised statement: SELECT 42 FROM nowhere"),
            std::string::npos);
  Refused("DROP TABLE dbo.nothing", 50000, "Sales");
  // A schema holding a table cannot be dropped.
  ASSERT_FALSE(Run("CREATE SCHEMA [work] AUTHORIZATION [dbo];", "Sales"));
  ASSERT_FALSE(Run("CREATE TABLE work.items (a INT)", "Sales"));
  Refused("DROP SCHEMA [work];", 3729, "Sales");
}

}  // namespace
}  // namespace tessaro::sim::test
