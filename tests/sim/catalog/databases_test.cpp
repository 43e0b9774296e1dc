// Databases: rows of one or all, owners, and the statements that create,
// give away and drop a database.

#include <gtest/gtest.h>

#include "sim/catalog/answer.h"

namespace tessaro::sim::test {
namespace {

class DatabaseCatalog : public ::testing::Test {
 protected:
  ResultSet one(const std::string& name, bool azure = false) {
    // The name is passed as the text parameter @p1 of the registered query.
    return Rows(Answer(state_, QueryOf(azure ? "databases.get_azure" : "databases.get"), {Text("@p1", name)}));
  }
  std::vector<std::string> all(bool azure = false) {
    std::vector<std::string> names;
    for (const auto& row : Rows(Answer(state_, QueryOf(azure ? "databases.all_azure" : "databases.all"))).rows)
      names.push_back(row[1].AsText());
    return names;
  }
  State state_ = CatalogState();
};

TEST_F(DatabaseCatalog, OneDatabaseWithOwnerAndOptions) {
  // "SALES" finds the database stored as "Sales", so names are looked up without case.
  ResultSet sales = one("SALES");
  ASSERT_EQ(sales.rows.size(), 1u);
  EXPECT_EQ(Cell(sales, 0, "database_id").AsInt(), 5);
  EXPECT_EQ(Cell(sales, 0, "name").AsText(), "Sales");
  EXPECT_EQ(Cell(sales, 0, "owner_name").AsText(), "app_reader");
  EXPECT_EQ(Cell(sales, 0, "owner_sid").AsText(), "0x5A01");
  EXPECT_EQ(Cell(sales, 0, "compatibility_level").AsInt(), 150);
  EXPECT_EQ(Cell(sales, 0, "is_read_committed_snapshot_on"), Value::Bool(true));
  EXPECT_EQ(Cell(sales, 0, "recovery_model_desc").AsText(), "FULL");
  EXPECT_EQ(Cell(sales, 0, "writable"), Value::Bool(true));

  EXPECT_EQ(Cell(one("tempdb"), 0, "recovery_model_desc").AsText(), "SIMPLE");
  // An owner sid that matches no login shows as "*** Unknown Account ***".
  EXPECT_EQ(Cell(one("Orphaned"), 0, "owner_name").AsText(), "*** Unknown Account ***");
  EXPECT_EQ(Cell(one("Archive"), 0, "writable"), Value::Bool(false));
  EXPECT_EQ(Cell(one("Legacy"), 0, "writable"), Value::Bool(false));
  // Neither Sales_snap nor a name that does not exist gives a row.
  EXPECT_TRUE(one("Sales_snap").rows.empty());
  EXPECT_TRUE(one("nope").rows.empty());
}

TEST_F(DatabaseCatalog, AllListsOnlyWritableDatabases) {
  // Archive and Legacy, which are not writable, are left out of both lists.
  std::vector<std::string> want = {"master", "tempdb", "model", "msdb", "Sales", "Orphaned", "NoLog"};
  EXPECT_EQ(all(), want);
  EXPECT_EQ(all(true), want);
}

TEST_F(DatabaseCatalog, AzureOwnerIsTheDatabaseUserFirst) {
  Json* master = state_.FindDatabase("master");
  (*master)["users"] = Json::array({Json{{"name", "dbo"}}, Json{{"name", "owner_user"}, {"sid", "0x0105AA"}}});
  // With the users set on master, the Azure query names Orphaned's owner owner_user, while the
  // plain query still reports an unknown account.
  EXPECT_EQ(Cell(one("Orphaned", true), 0, "owner_name").AsText(), "owner_user");
  EXPECT_EQ(Cell(one("Orphaned"), 0, "owner_name").AsText(), "*** Unknown Account ***");
}

TEST_F(DatabaseCatalog, CreateGiveAwayAndDrop) {
  // The number of the first error of the reply (0 for none), read while the
  // reply is still alive.
  auto error = [this](std::string_view text) {
    Reply r = Answer(state_, text);
    return r.FirstError() ? r.FirstError()->number : 0;
  };
  // Inside brackets, "]]" stands for one "]", so the database is named a]b. Its owner is the
  // session login, sa.
  EXPECT_EQ(error("CREATE DATABASE [a]]b];"), 0);
  ResultSet made = one("a]b");
  ASSERT_EQ(made.rows.size(), 1u);
  EXPECT_EQ(Cell(made, 0, "owner_name").AsText(), "sa");

  EXPECT_EQ(error("ALTER AUTHORIZATION ON DATABASE::[a]]b] TO [app_reader];"), 0);
  EXPECT_EQ(Cell(one("a]b"), 0, "owner_name").AsText(), "app_reader");

  // Creating a name equal apart from case gives 1801, and giving it to an unknown principal gives
  // 15151.
  EXPECT_EQ(error("CREATE DATABASE [A]]B]"), 1801);
  EXPECT_EQ(error("ALTER AUTHORIZATION ON DATABASE::[a]]b] TO [ghost]"), 15151);

  EXPECT_EQ(error("DROP DATABASE [a]]b];"), 0);
  EXPECT_TRUE(one("a]b").rows.empty());
  // Dropping a database that no longer exists gives 3701.
  EXPECT_EQ(error("DROP DATABASE [a]]b]"), 3701);
}

}  // namespace
}  // namespace tessaro::sim::test
