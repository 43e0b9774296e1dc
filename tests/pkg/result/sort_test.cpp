/*
 * Tests SortInterface, which sorts rows in place by one column, ascending or descending. Also
 * tests Before, the row comparison, and KeepTop, which cuts rows to the first n. Ascending order
 * puts NULL first, then numbers by value across int and float, then texts ignoring case, then
 * dates and date-times, then truth values and bytes. Within a kind, ties and truth values and
 * bytes keep their arrival order. Descending reverses the ascending result.
 */
#include "pkg/result/sort.h"

#include <algorithm>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "pkg/result/text.h"

namespace tessaro::result {
namespace {

using namespace std::chrono;

// The texts of one column of the rows, "short" for a row without it.
std::vector<std::string> column(const std::vector<Row>& rows, size_t c) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(c < r.size() ? ValueText(r[c], "NULL") : "short");
  return out;
}

std::vector<Row> single(std::initializer_list<Value> values) {
  std::vector<Row> rows;
  for (const auto& v : values) rows.push_back({v});
  return rows;
}

TEST(SortTest, NullsComeFirstAscendingAndLastInReverseDescending) {
  // The second column tells rows with equal values apart.
  std::vector<Row> rows = {{Value(2), Value("a")}, {Value(), Value("n1")}, {Value(1), Value("b")},
                           {Value(), Value("n2")}};
  SortInterface(rows, 0, false);
  EXPECT_EQ(column(rows, 1), (std::vector<std::string>{"n1", "n2", "b", "a"}));
  // Descending reverses the whole ascending result, equal values included, so n2 now comes before
  // n1.
  SortInterface(rows, 0, true);
  EXPECT_EQ(column(rows, 1), (std::vector<std::string>{"a", "b", "n2", "n1"}));
}

TEST(SortTest, TextsIgnoreCaseAndKeepArrivalOrderWhenEqual) {
  auto rows = single({"b", "A", "a"});
  SortInterface(rows, 0, false);
  EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"A", "a", "b"}));
  rows = single({"b", "A", "a"});
  SortInterface(rows, 0, true);
  EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"b", "a", "A"}));
  rows = single({"Ärger", "zeta", "ärmel"});
  SortInterface(rows, 0, false);
  // Ä and ä do not fold into plain letters: both words starting with them sort after "zeta".
  EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"zeta", "Ärger", "ärmel"}));
}

TEST(SortTest, ValuesOfOneKindCompareByValue) {
  // The large values are 2^53+1 as an integer and 2^53 as a float; the float comes first, so the
  // integer is not compared through a double, where both would be equal. Date-times compare as
  // instants: 15:00 +0300 is 12:00 UTC, so it comes before 13:00 UTC.
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::vector<std::string> want;
  } cases[] = {
      {"integers", single({Value(10), Value(-3), Value(2)}), {"-3", "2", "10"}},
      {"floats and integers", single({Value(10), Value(2.5), Value(3), Value(-0.5)}), {"-0.5", "2.5", "3", "10"}},
      {"large integers against floats", single({Value(9007199254740993LL), Value(9007199254740992.0)}),
       {"9.007199254740992e+15", "9007199254740993"}},
      {"dates",
       single({Value(dates::Date{2024, 3, 5}), Value(dates::Date{2023, 12, 31}), Value(dates::Date{2024, 1, 9})}),
       {"2023-12-31", "2024-01-09", "2024-03-05"}},
      {"times by instant",
       single({Value(dates::At(sys_seconds(sys_days(year(2024) / 3 / 5) + 13h), dates::Zone::UTC())),
               Value(dates::At(sys_seconds(sys_days(year(2024) / 3 / 5) + 12h), dates::Zone::Fixed("", 3 * 3600)))}),
       {"2024-03-05 15:00:00 +0300", "2024-03-05 13:00:00"}},
      {"truth values keep their order", single({Value(true), Value(false), Value(true)}), {"true", "false", "true"}},
      {"bytes keep their order", single({Value(Bytes{9}), Value(Bytes{1})}), {"0x09", "0x01"}},
  };
  for (auto& c : cases) {
    SortInterface(c.rows, 0, false);
    EXPECT_EQ(column(c.rows, 0), c.want) << c.name;
  }
}

TEST(SortTest, DifferentKindsFollowTheOrderOfKinds) {
  auto rows = single({Value(Bytes{1}), Value(true), Value(dates::Date{2024, 3, 5}),
                      Value(dates::At(sys_seconds(sys_days(year(2024) / 3 / 5)), dates::Zone::UTC())), Value("x"),
                      Value(2.5), Value(7), Value()});
  SortInterface(rows, 0, false);
  EXPECT_EQ(column(rows, 0),
            (std::vector<std::string>{"NULL", "2.5", "7", "x", "2024-03-05", "2024-03-05", "true", "0x01"}));
  // The date and the midnight date-time print alike; the kind check shows the date came first.
  EXPECT_EQ(rows[4][0].kind(), Value::Kind::Time);
}

// The expected results show that rows lacking the column are not moved and rows are not swapped
// across them. By column 1, {1,c} and {3,a} swap only when no short row lies between them.
TEST(SortTest, ShortRowsKeepTheirPlace) {
  std::vector<Row> rows = {{Value(1), Value("c")}, {Value(2)}, {Value(3), Value("a")}};
  SortInterface(rows, 1, false);
  EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"1", "2", "3"}));
  rows = {{Value(1), Value("c")}, {Value(3), Value("a")}, {Value(2)}};
  SortInterface(rows, 1, false);
  EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"3", "1", "2"}));
}

TEST(SortTest, EmptyRowsComeFirstByTheFirstColumn) {
  std::vector<Row> rows = {{Value("b")}, {}, {Value("a")}, {}};
  SortInterface(rows, 0, false);
  EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"short", "short", "a", "b"}));
  EXPECT_TRUE(rows[0].empty() && rows[1].empty());
  // By another column an empty row is just short.
  rows = {{Value("b"), Value(2)}, {}, {Value("a"), Value(1)}};
  // By column 1 the empty row sits between b(2) and a(1), and they stay on their sides of it,
  // unswapped.
  SortInterface(rows, 1, false);
  EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"b", "short", "a"}));
}

// Random rows of every kind, some short and some empty: whatever order the
// comparison gives, every row comes out once, the same way on every run,
// and rows of numbers alone come out in order among themselves.
TEST(SortTest, RandomRowsOfMixedKindsAreNeverLost) {
  // A fixed seed makes the rows the same on every run.
  std::mt19937 gen(20240305);
  auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
  std::vector<Row> rows;
  for (int id = 0; id < 10000; ++id) {
    Row r;
    switch (pick(10)) {
      case 0: break;
      case 1: r.emplace_back(); break;
      case 2: r.emplace_back(pick(50) / 4.0); break;
      case 3: r.emplace_back(std::string(1, static_cast<char>('A' + pick(52)))); break;
      case 4: r.emplace_back(pick(2) == 0); break;
      case 5: r.emplace_back(dates::Date{2000 + pick(30), 1 + pick(12), 1 + pick(28)}); break;
      case 6: r.emplace_back(Bytes{static_cast<std::uint8_t>(pick(256))}); break;
      default: r.emplace_back(pick(100)); break;
    }
    // The id goes into every non-empty row and half of the empty ones, giving one-column rows that
    // hold only the id as well as truly empty rows.
    if (!r.empty() || pick(2) == 0) r.emplace_back(id);
    rows.push_back(std::move(r));
  }
  for (size_t col : {0u, 1u}) {
    for (bool desc : {false, true}) {
      // Two sorts of equal copies must agree. The counts of each printed first|second column pair
      // must match the input, so no row is lost or duplicated.
      std::vector<Row> a = rows, b = rows;
      SortInterface(a, col, desc);
      SortInterface(b, col, desc);
      ASSERT_EQ(a, b);
      ASSERT_EQ(a.size(), rows.size());
      std::map<std::string, int> seen, want;
      for (const auto& r : rows) ++want[column({r}, 0)[0] + "|" + column({r}, 1)[0]];
      for (const auto& r : a) ++seen[column({r}, 0)[0] + "|" + column({r}, 1)[0]];
      ASSERT_EQ(seen, want);
    }
  }
  std::vector<Row> numbers;
  for (const auto& r : rows)
    if (!r.empty() && (r[0].kind() == Value::Kind::Int || r[0].kind() == Value::Kind::Float)) numbers.push_back(r);
  SortInterface(numbers, 0, false);
  // Among rows of numbers alone, no row may come Before the one ahead of it.
  for (size_t i = 1; i < numbers.size(); ++i) ASSERT_FALSE(Before(numbers[i], numbers[i - 1], 0));
}

TEST(SortTest, TopKeepsTheFirstRows) {
  struct Case {
    int n;
    size_t want;
  } cases[] = {{5, 3}, {0, 3}, {3, 3}, {2, 2}, {1, 1}};
  // KeepTop returns a falsy error on success. An n of zero, or at least the row count, keeps all
  // three rows; otherwise the first n remain. A negative n is refused and leaves the rows
  // untouched.
  for (const auto& c : cases) {
    auto rows = single({Value(1), Value(2), Value(3)});
    EXPECT_FALSE(KeepTop(rows, c.n));
    EXPECT_EQ(rows.size(), c.want) << c.n;
    EXPECT_EQ(ValueText(rows[0][0], ""), "1");
  }
  auto rows = single({Value(1)});
  EXPECT_EQ(KeepTop(rows, -1).Message(), "--top must not be negative");
  EXPECT_EQ(rows.size(), 1u);
}

}  // namespace
}  // namespace tessaro::result
