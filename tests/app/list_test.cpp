/*
 * Checks the table that listTargets prints to stdout. Rows are sorted by the bytes of their names.
 * TARGET and TAGS columns always appear, and FQDN and DATABASE appear only when some target needs
 * them.
 */
#include <gtest/gtest.h>

#include "app/pass.h"

namespace tessaro::app {
namespace {

// An empty fqdn falls back to the name, so such a target counts as having no FQDN of its own.
vorn::Target target(std::string name, std::string fqdn = "", std::string db = "", std::vector<std::string> tags = {}) {
  vorn::Target t;
  t.Name = name;
  t.FQDN = fqdn.empty() ? name : fqdn;
  t.Database = std::move(db);
  t.Tags = std::move(tags);
  return t;
}

// Captures stdout while listTargets prints, using a default width of 100.
std::string table(const std::vector<vorn::Target>& targets, std::int64_t width = 100) {
  ::testing::internal::CaptureStdout();
  listTargets(targets, width);
  return ::testing::internal::GetCapturedStdout();
}

// Byte order puts sql10 before sql9, because '1' sorts below '9'. Tags are joined with a comma and
// a space, in their given order.
TEST(ListTargets, TargetAndTagsOnlyInByteOrder) {
  EXPECT_EQ(table({target("sql9", "", "", {"prod", "east"}), target("sql10")}),
            "+--------+------------+\n"
            "| TARGET |    TAGS    |\n"
            "+--------+------------+\n"
            "| sql10  |            |\n"
            "| sql9   | prod, east |\n"
            "+--------+------------+\n");
}

// A single target whose FQDN differs from its name is enough to add the FQDN column, and a single
// database adds the DATABASE column. Targets without them get blank cells.
TEST(ListTargets, OneDistinctFQDNAddsTheColumnAndADatabaseItsOwn) {
  EXPECT_EQ(table({target("a"), target("b", "b.corp.local", "Sales")}),
            "+--------+--------------+----------+------+\n"
            "| TARGET |     FQDN     | DATABASE | TAGS |\n"
            "+--------+--------------+----------+------+\n"
            "| a      |              |          |      |\n"
            "| b      | b.corp.local | Sales    |      |\n"
            "+--------+--------------+----------+------+\n");
}

TEST(ListTargets, NoTargetsGiveTheHeaderAlone) {
  EXPECT_EQ(table({}),
            "+--------+------+\n"
            "| TARGET | TAGS |\n"
            "+--------+------+\n"
            "+--------+------+\n");
}

}  // namespace
}  // namespace tessaro::app
