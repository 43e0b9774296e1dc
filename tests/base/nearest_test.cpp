#include "base/nearest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaro::base {
namespace {

TEST(Nearest, CountsEditsIgnoringCase) {
  EXPECT_EQ(EditDistance("", ""), 0u);
  EXPECT_EQ(EditDistance("role", "ROLE"), 0u);
  EXPECT_EQ(EditDistance("rol", "role"), 1u);
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(EditDistance("abc", ""), 3u);
}

TEST(Nearest, SuggestsOnlyALikelyMisspelling) {
  const std::vector<std::string> known = {"cost threshold for parallelism", "max degree of parallelism",
                                          "max server memory (MB)"};
  EXPECT_EQ(Nearest("cost treshold for parallelism", known), "cost threshold for parallelism");
  EXPECT_EQ(Nearest("max server memory", known), "max server memory (MB)");
  EXPECT_EQ(Nearest("fill factor (%)", known), "");
  EXPECT_EQ(Nearest("max degree of parallelism", known), "");  // the name itself is no suggestion
  EXPECT_EQ(Nearest("x", {}), "");
}

TEST(Nearest, OrdersNearestFirstKeepingTies) {
  EXPECT_EQ(NearestFirst("prd", {"test", "prod", "dev", "pre"}),
            (std::vector<std::string>{"prod", "pre", "dev", "test"}));
}

}  // namespace
}  // namespace tessaro::base
