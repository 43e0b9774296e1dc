/*
 * Checks ReadCSV and WriteCSV: reading with an optional comment character and a required field
 * count, the exact texts of the errors for bad records, and writing that quotes only where needed
 * and reads back unchanged.
 */
#include "base/csv.h"

#include <gtest/gtest.h>

namespace tessaro::base {
namespace {

using Records = std::vector<CSVRecord>;

TEST(CSV, ReadsCommentsBlankLinesQuotesAndLineBreaks) {
  std::string text =
      "# a comment\n"
      "\n"
      "plain, kept blanks ,x\r\n"
      "\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\"\n"
      ",,\n"
      "last,row,end";
  // Comment and blank lines are skipped, blanks inside unquoted fields are kept, doubled quotes
  // become one, and a CRLF inside a quoted field reads as a lone LF.
  auto r = ReadCSV(text, {.comment = '#'});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  Records want = {{"plain", " kept blanks ", "x"}, {"a,b", "say \"hi\"", "two\nlines"}, {"", "", ""},
                  {"last", "row", "end"}};
  EXPECT_EQ(*r, want);
  // A lone carriage return at the very end is an empty last line.
  EXPECT_EQ(ReadCSV("a,b\n\r", {.fields_per_record = 2}).value(), (Records{{"a", "b"}}));
}

TEST(CSV, ReportsMalformedRecordsAsGoDoes) {
  struct Case {
    const char* in;
    int fields;
    // With fields set to 0, the first record fixes the count, so a shorter second record fails.
    const char* err;
  } cases[] = {
      {"a,b\nc,d,e\n", 2, "record on line 2: wrong number of fields"},
      {"a,b,c\n", 2, "record on line 1: wrong number of fields"},
      {"a,b\nc\n", 0, "record on line 2: wrong number of fields"},
      {"a\"b,c\n", 2, "parse error on line 1, column 2: bare \" in non-quoted-field"},
      {"\"a\"b,c\n", 2, "parse error on line 1, column 3: extraneous or missing \" in quoted-field"},
      {"x,y\n\"open,c\nmore\n", 2,
       "record on line 2; parse error on line 3, column 6: extraneous or missing \" in quoted-field"},
  };
  // An unclosed quote runs on over the lines that follow, so its error names the line the record
  // began on and the line and column where parsing stopped.
  for (const auto& c : cases) {
    auto r = ReadCSV(c.in, {.fields_per_record = c.fields});
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().Message(), c.err) << c.in;
  }
}

TEST(CSV, WritesQuotesOnlyWhereNeeded) {
  // A leading blank, comma, quote, line feed, leading backslash or leading no-break space forces
  // quotes, while a trailing blank alone does not.
  Records in = {{"app1", "0x01"},      {"a,b", "say \"hi\""}, {" lead", "x\ny"},
                {"\\.", ""},           {"trail ", "\xc2\xa0nbsp"}};
  std::string want =
      "app1,0x01\n"
      "\"a,b\",\"say \"\"hi\"\"\"\n"
      "\" lead\",\"x\ny\"\n"
      "\"\\.\",\n"
      "trail ,\"\xc2\xa0nbsp\"\n";
  EXPECT_EQ(WriteCSV(in), want);
  // Reading the output again must give the same records, so quoting loses nothing.
  auto back = ReadCSV(want);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, in);
}

}  // namespace
}  // namespace tessaro::base
