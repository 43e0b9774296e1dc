/*
 * Tests MapOnto, which copies one row of Values onto a target by column name. For a record, its
 * Columns method registers each field through Fields::Add; a plain scalar target takes the row's
 * only column. Login covers the field types used, and each test checks either the filled fields or
 * the returned error's exact message.
 */
#include "ormo/lake/scan.h"

#include <gtest/gtest.h>

namespace tessaro::ormo::lake {
namespace {

struct Login {
  int ID = 0;
  std::string Name;
  bool Disabled = false;
  Bytes SID;
  std::uint8_t Level = 0;
  std::optional<std::string> Note;
  std::string Type;
  void Columns(Fields& f) {
    f.Add("principal_id", ID);
    f.Add("name", Name);
    // Only this field is marked to refuse NULL instead of being reset by it.
    f.Add("type", Type, Null::Refused);
    f.Add("is_disabled", Disabled);
    f.Add("sid", SID);
    f.Add("level", Level);
    f.Add("note", Note);
  }
};

// Every Login column except type, so rows mapped with this list never reach the NULL-refusing
// field.
const std::vector<std::string> kCols = {"principal_id", "name", "is_disabled", "sid", "level", "note"};

TEST(MapOnto, FillsFieldsByColumnName) {
  Login l;
  std::vector<Value> row = {Value(std::int64_t{7}), Value("sa"), Value(true), Value(Bytes{1, 2}), Value(150), Value()};
  ASSERT_FALSE(MapOnto(l, kCols, row, Mapping::Strict));
  EXPECT_EQ(l.ID, 7);
  EXPECT_EQ(l.Name, "sa");
  EXPECT_TRUE(l.Disabled);
  EXPECT_EQ(l.SID, (Bytes{1, 2}));
  EXPECT_EQ(l.Level, 150);
  EXPECT_FALSE(l.Note.has_value());
}

// "Principal_ID" and "NAME" still find principal_id and name.
TEST(MapOnto, ColumnNamesMatchWithoutCase) {
  Login l;
  ASSERT_FALSE(MapOnto(l, {"Principal_ID", "NAME"}, {Value(3), Value("x")}, Mapping::Strict));
  EXPECT_EQ(l.ID, 3);
  EXPECT_EQ(l.Name, "x");
}

// Only 0 and 1 map onto bool; 2 is an error.
TEST(MapOnto, IntegerIntoBoolAcceptsZeroAndOne) {
  Login l;
  ASSERT_FALSE(MapOnto(l, {"is_disabled"}, {Value(1)}, Mapping::Strict));
  EXPECT_TRUE(l.Disabled);
  EXPECT_TRUE(MapOnto(l, {"is_disabled"}, {Value(2)}, Mapping::Strict));
}

TEST(MapOnto, StrictAndLenientOnExtraColumns) {
  Login l;
  base::Error err = MapOnto(l, {"name", "extra"}, {Value("a"), Value(1)}, Mapping::Strict);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "column \"extra\" has no field in the record");
  Login m;
  EXPECT_FALSE(MapOnto(m, {"name", "extra"}, {Value("a"), Value(1)}, Mapping::Lenient));
  EXPECT_EQ(m.Name, "a");
}

// NULL resets each field to its empty or zero value instead of leaving the old one, so ID goes
// from 7 to 0. A field added with Null::Refused turns NULL into an error, and a scalar holding 5
// becomes 0.
TEST(MapOnto, NullIsNotSetUnlessTheFieldRefusesIt) {
  Login l{.ID = 7, .Name = "sa", .Disabled = true, .SID = {1}, .Level = 3, .Note = "n", .Type = "S"};
  ASSERT_FALSE(MapOnto(l, kCols, {Value(), Value(), Value(), Value(), Value(), Value()}, Mapping::Strict));
  EXPECT_EQ(l.ID, 0);
  EXPECT_EQ(l.Name, "");
  EXPECT_FALSE(l.Disabled);
  EXPECT_TRUE(l.SID.empty());
  EXPECT_EQ(l.Level, 0);
  EXPECT_FALSE(l.Note.has_value());
  base::Error err = MapOnto(l, {"type"}, {Value()}, Mapping::Strict);
  EXPECT_EQ(err.Message(), "column \"type\": cannot map NULL onto a text field");
  std::int64_t n = 5;
  ASSERT_FALSE(MapOnto(n, {"c"}, {Value()}, Mapping::Strict));
  EXPECT_EQ(n, 0);
}

// Even under Lenient, a value that does not fit its field is an error: 300 is beyond the uint8_t
// Level, an integer cannot fill text, and text cannot fill a number.
TEST(MapOnto, MappingErrors) {
  struct Case {
    std::string column;
    Value value;
    std::string want;
  } cases[] = {
      {"level", Value(300), "column \"level\": the integer 300 is out of the field's range"},
      {"name", Value(5), "column \"name\": cannot map the integer value onto a text field"},
      {"principal_id", Value("x"), "column \"principal_id\": cannot map the text value onto a number field"},
  };
  for (const Case& c : cases) {
    Login l;
    base::Error err = MapOnto(l, {c.column}, {c.value}, Mapping::Lenient);
    EXPECT_EQ(err.Message(), c.want);
  }
}

// A scalar target needs exactly one column, so two columns is an error. A Decimal maps onto a
// string as its text, keeping "12.50" as written.
TEST(MapOnto, SingleValueTakesTheOnlyColumn) {
  std::string name;
  ASSERT_FALSE(MapOnto(name, {"name"}, {Value("db1")}, Mapping::Strict));
  EXPECT_EQ(name, "db1");
  std::int64_t n = 0;
  ASSERT_FALSE(MapOnto(n, {"c"}, {Value(42)}, Mapping::Strict));
  EXPECT_EQ(n, 42);
  EXPECT_TRUE(MapOnto(n, {"a", "b"}, {Value(1), Value(2)}, Mapping::Strict));
  std::string dec;
  ASSERT_FALSE(MapOnto(dec, {"d"}, {Value(Decimal{"12.50"})}, Mapping::Strict));
  EXPECT_EQ(dec, "12.50");
}

}  // namespace
}  // namespace tessaro::ormo::lake
