// One configuration with a resource of every type of databases, Query
// Store, principals, schemas, memberships and permissions: the apply pass
// brings them all about, and the test pass after it finds nothing to change.

#include <gtest/gtest.h>

#include "vorn/testing/sales_runner.h"

namespace tessaro::vorn {
namespace {

using testing::Passes;

// ConvergenceTest adds nothing of its own; it exists so that TEST_F can reach the runner's Start,
// SalesState and RunPasses.
class ConvergenceTest : public testing::SalesRunner {};

TEST_F(ConvergenceTest, SecondTestAfterApplyFindsNothing) {
  Start(SalesState());
  // This gives the three passes of one run (test, apply, retest) over eleven resources, one of
  // each type this test covers.
  Passes p = RunPasses(R"(
    resource "database" "shop" {
      owner = "sa"
      recovery_model = "simple"
      rcsi = true
      compatibility_level = -1
    }
    resource "query_store" "shop" { size_mb = 256 }
    resource "database_user" "app" {
      database = "shop"
      user = "app"
      default_schema = "dbo"
    }
    resource "schema" "sales" {
      database = "shop"
      schema = "sales"
      owner = "app"
    }
    resource "database_role" "readers" {
      database = "shop"
      role = "readers"
      owner = "dbo"
    }
    resource "database_role_member" "app_readers" {
      database = "shop"
      role = "readers"
      user = "app"
    }
    resource "server_role_member" "app_dbcreator" {
      login = "app"
      role = "dbcreator"
    }
    resource "server_permission" "app_state" {
      login = "app"
      permission = "VIEW SERVER STATE"
    }
    resource "database_permission" "app_exec" {
      database = "shop"
      user = "app"
      permission = "exec"
    }
    resource "schema_permission" "readers_select" {
      database = "shop"
      schema = "sales"
      user = "readers"
      permission = "select"
    }
    resource "object_permission" "app_view" {
      database = "Sales"
      schema = "s"
      object = "t"
      user = "app"
      permission = "view definition"
    }
  )");
  // The test pass is asserted first so that a configuration that fails to parse or plan stops here
  // with its own message rather than showing up later as a wrong count.
  ASSERT_FALSE(p.test.Error()) << p.test.Error().Message();
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  // There is one result per resource, so 11 matches the eleven blocks, and every one being dirty
  // means the starting state held none of them as configured.
  EXPECT_EQ(p.apply.results.size(), 11u);
  for (const auto& r : p.apply.results) EXPECT_TRUE(r.Dirty);
  ASSERT_FALSE(p.retest.Error()) << p.retest.Error().Message();
  EXPECT_EQ(p.retest.results.size(), 11u);
  // Convergence holds only if all eleven come back clean, and no "SQL: " line means the retest
  // would show the user nothing to run.
  EXPECT_FALSE(p.retest.Dirty()) << p.retest.log;
  EXPECT_TRUE(p.retest.Lines("SQL: ").empty()) << p.retest.log;
}

}  // namespace
}  // namespace tessaro::vorn
