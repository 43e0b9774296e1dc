#include "vorn/config/folded_list.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace tessaro::vorn {
namespace {

std::string fold(const std::string& s) { return base::Fold(s); }
using Names = FoldedList<std::string, fold>;

// Copies share their items until one is changed; each then keeps its own
// items and index.
TEST(FoldedList, CopiesAreIndependentOnceChanged) {
  Names a{"Sales"};
  Names b = a;
  b.push_back("HR");
  a.push_back("Ops");
  Names c = b;
  EXPECT_EQ(a, (std::vector<std::string>{"Sales", "Ops"}));
  EXPECT_EQ(b, (std::vector<std::string>{"Sales", "HR"}));
  EXPECT_TRUE(a.containsKey("ops"));
  EXPECT_FALSE(a.containsKey("hr"));
  EXPECT_TRUE(c.containsKey("hr"));
  EXPECT_FALSE(b.containsKey("ops"));

  Names empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_FALSE(empty.containsKey("sales"));
  Names grown = empty;
  grown.push_back("x");
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(grown.size(), 1u);
}

}  // namespace
}  // namespace tessaro::vorn
