/*
 * Checks that ParseName trims the whole input, splits it at every dot and keeps the last three
 * parts as database, schema and object, filling from the object end; brackets do not protect a
 * dot, and spaces inside parts are kept.
 */
#include "ormo/tsql/parsename.h"

#include <gtest/gtest.h>

namespace tessaro::ormo::tsql {
namespace {

TEST(ParseName, LastThreeDottedParts) {
  // In "a.b.c.d" the leading part is dropped, and "x..y" gives an empty schema between its two
  // dots.
  struct Case {
    std::string_view in, database, schema, object;
  } cases[] = {
      {"proc", "", "", "proc"},
      {"dbo.proc", "", "dbo", "proc"},
      {"db.dbo.proc", "db", "dbo", "proc"},
      {"a.b.c.d", "b", "c", "d"},
      {"x..y", "x", "", "y"},
      {"[my.schema].t", "[my", "schema]", "t"},
      {"  db . dbo .p  ", "db ", " dbo ", "p"},
      {"", "", "", ""},
      {"   ", "", "", ""},
      {".", "", "", ""},
      {"dbo.", "", "dbo", ""},
  };
  for (const auto& c : cases) {
    ObjectName got = ParseName(c.in);
    EXPECT_EQ(got.database, c.database) << c.in;
    EXPECT_EQ(got.schema, c.schema) << c.in;
    EXPECT_EQ(got.object, c.object) << c.in;
  }
}

}  // namespace
}  // namespace tessaro::ormo::tsql
