/*
 * Checks that Strings drops any later entry equal to an earlier one ignoring case and keeps each
 * first spelling in input order. The ß cases show STRASSE counts as distinct from Straße.
 */
#include "pkg/unique/unique.h"

#include <gtest/gtest.h>

namespace tessaro::unique {
namespace {

TEST(Strings, KeepsTheFirstFormOfEachInOrder) {
  using L = std::vector<std::string>;
  struct Case {
    L in, want;
  } cases[] = {
      {{}, {}},
      {{"Web", "web", "WEB", "db"}, {"Web", "db"}},
      {{"b", "a", "B", "A", "c"}, {"b", "a", "c"}},
      {{"", "", "x"}, {"", "x"}},
      {{"Straße", "STRASSE", "straße"}, {"Straße", "STRASSE"}},
      {{"ÉCOLE", "école"}, {"ÉCOLE"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Strings(c.in), c.want) << ::testing::PrintToString(c.in);
}

}  // namespace
}  // namespace tessaro::unique
