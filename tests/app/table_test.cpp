/*
 * Tests queryMatchColumn, which turns a sort argument into a column index, and HandleTable, which
 * prints rows as a boxed table on standard output or writes them to a CSV file. A column can be
 * named by a number counting from one, by its header compared without regard to case or to spaces
 * versus underscores, or by an alternate name. The handle helper captures the log and standard
 * output around a single HandleTable call, so each test checks the table, the log and the returned
 * error separately. Options are set on App before the call: Query.Sort, Descending, Top and Null,
 * and also ColumnWidth and CSVFile.
 */
#include "app/table.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "base/file.h"
#include "log/capture.h"
#include "testutil/tempdir.h"

namespace tessaro::app {
namespace {

TEST(QueryMatchColumn, NumbersNamesAndBlanks) {
  const std::vector<std::string> three = {"name", "Row_Count", "size"};
  // An empty argument picks the first column, and numbers count from one, so "2" gives index 1.
  EXPECT_EQ(queryMatchColumn(three, "").value(), 0u);
  EXPECT_EQ(queryMatchColumn(three, "2").value(), 1u);
  EXPECT_EQ(queryMatchColumn(three, "SIZE").value(), 2u);
  // Each header differs from the argument only in case or in an underscore for a space, and each
  // resolves to index 1.
  for (const char* header : {"ROW_COUNT", "row_count", "Row Count"})
    EXPECT_EQ(queryMatchColumn({"a", header}, "row count").value(), 1u) << header;
  EXPECT_EQ(queryMatchColumn({"a", "row count"}, "row_count").value(), 1u);
  // Out of range, a number is tried as a name.
  EXPECT_EQ(queryMatchColumn({"a", "4"}, "4").value(), 1u);
  // "4" is past the three columns and names none of them, while "0" and "-1" fall below one; each
  // error repeats the text as given.
  for (const char* text : {"4", "0", "-1", "nope"})
    EXPECT_EQ(queryMatchColumn(three, text).error().Message(), std::string("sort: no match: ") + text);
}

// An alternate name counts after the header's own names, compared alike.
TEST(QueryMatchColumn, AlternateNames) {
  const std::vector<std::string> header = {"server", "changes", "count_of"};
  const std::vector<std::pair<std::string, std::string>> alternates = {{"count", "changes"}, {"row count", "gone"}};
  // "COUNT" matches no header name, so the alternate count → changes resolves it to index 1.
  EXPECT_EQ(queryMatchColumn(header, "COUNT", alternates).value(), 1u);
  // The header's own name wins here: "count of" matches count_of by treating the space as an
  // underscore.
  EXPECT_EQ(queryMatchColumn(header, "count of", alternates).value(), 2u);
  // An alternate for a column the header lacks matches nothing.
  EXPECT_EQ(queryMatchColumn(header, "row_count", alternates).error().Message(), "sort: no match: row_count");
  // Without alternates, "count" matches neither changes nor count_of, because only a whole name
  // counts.
  EXPECT_EQ(queryMatchColumn(header, "count").error().Message(), "sort: no match: count");
}

// HandleTable with the console table captured from standard output.
struct Printed {
  std::string log, table;
  base::Error err;
};

// The log capture and the stdout capture both wrap only the HandleTable call. The rows are moved
// in because HandleTable takes them by value.
Printed handle(const App& a, const std::vector<std::string>& header, std::vector<result::Row> rows) {
  log::Capture capture;
  ::testing::internal::CaptureStdout();
  Printed p;
  p.err = a.HandleTable(header, std::move(rows));
  p.table = ::testing::internal::GetCapturedStdout();
  p.log = capture.Text();
  return p;
}

// The null in the second row exercises Query.Null. "A" and "a" check that sorting by the first
// column ignores case and keeps equal rows in order.
std::vector<result::Row> sample() { return {{"b", 2}, {"A", nullptr}, {"a", 10}}; }

TEST(HandleTable, WithoutOptionsPrintsTheRowsAsTheyCame) {
  App a;
  a.Query.Null = "<NULL>";
  auto p = handle(a, {"name", "n"}, sample());
  EXPECT_FALSE(p.err);
  EXPECT_EQ(p.log, "");
  // Headers are upper-cased. The number column is right-aligned and is as wide as the
  // six-character placeholder.
  EXPECT_EQ(p.table,
            "+------+--------+\n"
            "| NAME |   N    |\n"
            "+------+--------+\n"
            "| b    |      2 |\n"
            "| A    | <NULL> |\n"
            "| a    |     10 |\n"
            "+------+--------+\n");
}

TEST(HandleTable, SortDescendingAndTop) {
  App a;
  a.Query.Sort = "n";
  a.Query.Descending = true;
  // Sorting n descending puts 10 before 2 and the null row after both, so Top 2 keeps a and b.
  a.Query.Top = 2;
  a.Query.Null = "-";
  auto p = handle(a, {"name", "n"}, sample());
  EXPECT_FALSE(p.err);
  EXPECT_EQ(p.table,
            "+------+----+\n"
            "| NAME | N  |\n"
            "+------+----+\n"
            "| a    | 10 |\n"
            "| b    |  2 |\n"
            "+------+----+\n");
}

TEST(HandleTable, NoMatchWarnsAndSortsByTheFirstColumn) {
  App a;
  a.Query.Sort = "4";
  auto p = handle(a, {"name", "n", "x"}, sample());
  EXPECT_FALSE(p.err);
  // An unmatched sort argument is only logged as a warning, not returned, and sorting falls back
  // to column 0.
  EXPECT_EQ(p.log, "WARN  sort: no match: 4\r\n");
  // A and a compare equal and keep their order; b comes last.
  EXPECT_LT(p.table.find("| A "), p.table.find("| a "));
  EXPECT_LT(p.table.find("| a "), p.table.find("| b "));
}

TEST(HandleTable, DescendingAloneSortsByTheFirstColumn) {
  App a;
  a.Query.Descending = true;
  // Descending without Sort still sorts by the first column, giving c, b, a.
  auto p = handle(a, {"name"}, {{"a"}, {"c"}, {"b"}});
  EXPECT_LT(p.table.find("| c "), p.table.find("| b "));
  EXPECT_LT(p.table.find("| b "), p.table.find("| a "));
}

TEST(HandleTable, NegativeTopIsRefused) {
  App a;
  a.Query.Top = -1;
  auto p = handle(a, {"name"}, {{"a"}});
  // The refusal comes back as the error, and no table is printed.
  EXPECT_EQ(p.err.Message(), "--top must not be negative");
  EXPECT_EQ(p.table, "");
}

TEST(HandleTable, WidthWrapsCells) {
  App a;
  a.ColumnWidth = 5;
  // The eight-character cell is broken at a space so that no line passes 5 characters, giving "ab
  // cd" and "ef". The border is the width plus one space of padding on each side.
  auto p = handle(a, {"t"}, {{"ab cd ef"}});
  EXPECT_EQ(p.table,
            "+-------+\n"
            "|   T   |\n"
            "+-------+\n"
            "| ab cd |\n"
            "| ef    |\n"
            "+-------+\n");
}

TEST(HandleTable, CSVFileInsteadOfTheTable) {
  testutil::TempDir dir;
  App a;
  a.CSVFile = dir / "out.csv";
  a.Query.Null = "";
  // The comma in x,y forces quotes, and the null becomes Query.Null, here empty, so the data line
  // ends in an empty field. The log announces the file, and nothing goes to the console.
  auto p = handle(a, {"name", "n"}, {{"x,y", nullptr}});
  EXPECT_FALSE(p.err);
  EXPECT_EQ(p.log, "Writing to " + a.CSVFile + "...\r\n");
  EXPECT_EQ(p.table, "");
  EXPECT_EQ(base::ReadFile(a.CSVFile).value(), "name,n\r\n\"x,y\",\r\n");
}

TEST(HandleTable, UnwritableCSVPrintsNoTable) {
  testutil::TempDir dir;
  App a;
  a.CSVFile = dir / "missing/out.csv";
  auto p = handle(a, {"name"}, {{"x"}});
  // The parent folder does not exist, so the write fails with an array2file: error and no console
  // table is printed instead.
  EXPECT_EQ(p.err.Message().rfind("array2file: ", 0), 0u) << p.err.Message();
  EXPECT_EQ(p.table, "");
}

}  // namespace
}  // namespace tessaro::app
