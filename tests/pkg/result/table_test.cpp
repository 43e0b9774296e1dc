/*
 * Checks the text table renderer. HeaderTitle turns column names into upper-case titles.
 * FormatTable lays out header and text rows in boxed columns, wrapping words to a width.
 * ArrayToConsole prints the same table to standard output with control characters escaped.
 */
#include "pkg/result/table.h"

#include <gtest/gtest.h>

namespace tessaro::result {
namespace {

// Underscores and points become blanks, except a point between digits. Blanks at either end are
// dropped, a doubled point leaves two blanks, and ß stays ß when upper-cased.
TEST(TableTest, HeaderTitles) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"row_count", "ROW COUNT"}, {"db.name", "DB NAME"}, {"v1.5", "V1.5"},      {"1.x", "1 X"},
      {"_id_", "ID"},             {" Name ", "NAME"},     {"größe", "GRÖßE"},    {".5", "5"},
      {"a..b", "A  B"},           {"1..2", "1  2"},
  };
  for (const auto& c : cases) EXPECT_EQ(HeaderTitle(c.name), c.want) << c.name;
}

TEST(TableTest, GoldenTable) {
  std::vector<std::string> header = {"name", "row_count", "note"};
  std::vector<TextRow> rows = {
      {"日本", "1,234", "short"},
      {"x", "-7.5", "a long note that wraps"},
      {"y"},
  };
  // Width 10 wraps "a long note that wraps" into lines of at most 10, and the column is as wide as
  // its longest line, 9. 日本 counts as 4 columns, matching NAME. Titles are centred and numbers
  // pushed right.
  EXPECT_EQ(FormatTable(header, rows, 10),
            "+------+-----------+-----------+\n"
            "| NAME | ROW COUNT |   NOTE    |\n"
            "+------+-----------+-----------+\n"
            "| 日本 |     1,234 | short     |\n"
            "| x    |      -7.5 | a long    |\n"
            "|      |           | note that |\n"
            "|      |           | wraps     |\n"
            "| y    |           |           |\n"
            "+------+-----------+-----------+\n");
}

TEST(TableTest, LongWordWidensItsColumnAndHeadersWrapToo) {
  std::vector<std::string> header = {"row_count", "n"};
  std::vector<TextRow> rows = {{"abcdefghij k", "1"}};
  // A word longer than the width is not broken; it widens its column to 10. The title wraps into
  // ROW and COUNT, centred with the odd blank on the right.
  EXPECT_EQ(FormatTable(header, rows, 5),
            "+------------+---+\n"
            "|    ROW     | N |\n"
            "|   COUNT    |   |\n"
            "+------------+---+\n"
            "| abcdefghij | 1 |\n"
            "| k          |   |\n"
            "+------------+---+\n");
}

TEST(TableTest, WrappedLinesNeitherStartNorEndEmpty) {
  EXPECT_EQ(FormatTable({}, {{" aaa  bbb "}}, 3),
            "+-----+\n"
            "| aaa |\n"
            "| bbb |\n"
            "+-----+\n");
}

TEST(TableTest, NumbersAlignRightOtherTextsLeft) {
  std::vector<TextRow> rows = {{"12"}, {"-1,234,567.25"}, {"1234,5"}, {"1,23"}, {"1."}, {"-"}, {"1e5"}, {"0.5"}};
  // Only digits with optional sign, commas grouping threes and a point followed by digits count as
  // numbers, so "1234,5", "1,23", "1." and "1e5" stay left.
  EXPECT_EQ(FormatTable({"v"}, rows, 0),
            "+---------------+\n"
            "|       V       |\n"
            "+---------------+\n"
            "|            12 |\n"
            "| -1,234,567.25 |\n"
            "| 1234,5        |\n"
            "| 1,23          |\n"
            "| 1.            |\n"
            "| -             |\n"
            "| 1e5           |\n"
            "|           0.5 |\n"
            "+---------------+\n");
}

TEST(TableTest, LineBreaksBecomeBlanksAndDefaultWidthIsThirty) {
  std::string thirty(30, 'a');
  std::vector<TextRow> rows = {{"one\ntwo\r\nthree"}, {thirty + " b"}};
  EXPECT_EQ(FormatTable({"c"}, rows, 0),
            "+--------------------------------+\n"
            "|               C                |\n"
            "+--------------------------------+\n"
            "| one two three                  |\n"
            "| " + thirty + " |\n"
            "| b                              |\n"
            "+--------------------------------+\n");
}

TEST(TableTest, HeaderAloneAndNoColumns) {
  EXPECT_EQ(FormatTable({"target", "tags"}, {}, 0),
            "+--------+------+\n"
            "| TARGET | TAGS |\n"
            "+--------+------+\n"
            "+--------+------+\n");
  // No header and no rows gives no output at all. A row wider than the header adds a column with
  // an empty title.
  EXPECT_EQ(FormatTable({}, {}, 0), "");
  EXPECT_EQ(FormatTable({"a"}, {{"1", "extra"}}, 0),
            "+---+-------+\n"
            "| A |       |\n"
            "+---+-------+\n"
            "| 1 | extra |\n"
            "+---+-------+\n");
}

TEST(TableTest, ConsoleGetsTheTable) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ArrayToConsole({"a"}, {{"1"}}, 0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), FormatTable({"a"}, {{"1"}}, 0));
}

// Cells hold names from servers: their control characters reach the
// console escaped; a line feed only breaks the cell.
TEST(TableTest, ConsoleCellsShowControlCharactersEscaped) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ArrayToConsole({"a"}, {{"SIM1\x1b[2J\x07"}, {"x\ny"}}, 0));
  // ESC and BEL turn into four-character \x escapes before layout, so the output equals a table
  // built from the escaped text; the line feed is not escaped.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), FormatTable({"a"}, {{"SIM1\\x1b[2J\\x07"}, {"x\ny"}}, 0));
}

}  // namespace
}  // namespace tessaro::result
