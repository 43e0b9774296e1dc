// How the simulated instance compares names: a table of name pairs under
// collations of each flag, and the state's look-ups.

#include "sim/collation.h"

#include <gtest/gtest.h>

#include <iterator>

#include "sim/state.h"

namespace tessaro::sim {
namespace {

TEST(Collation, ComparesNamesAsAServer) {
  // The columns: each collation, and whether it takes a and b as one name.
  const char* collations[] = {"",  // the default, SQL_Latin1_General_CP1_CI_AS
                              "Latin1_General_100_CI_AI", "Latin1_General_CS_AS", "Latin1_General_100_CS_AI",
                              "Japanese_XJIS_140_CI_AS_KS", "Latin1_General_100_CI_AS_WS", "Latin1_General_BIN2",
                              "SQL_Latin1_General_CP850_BIN"};
  struct Case {
    const char* a;
    const char* b;
    const char* one;  // per column: 1 one name, 0 two
  } cases[] = {
      {"App_Reader", "app_reader", "11001100"},
      {"sa  ", "sa", "11111111"},                      // trailing blanks never count
      {" sa", "sa", "00000000"},                       // leading ones do
      {"Stra\u00dfe", "STRASSE", "11001100"},           // expansions
      {"stra\u00dfe", "strasse", "11111100"},
      {"Encyclop\u00e6dia", "Encyclopaedia", "11111100"},
      {"\u0152uvre", "oeuvre", "11001100"},
      {"\u0152uvre", "OEuvre", "11111100"},
      {"\u00deor", "thor", "11001100"},
      {"Jos\u00e9", "Jose", "01010000"},                // accents
      {"Jos\u00e9", "JOSE", "01000000"},                // accents and case
      {"Jos\u00e9", "Jose\u0301", "11111100"},          // one letter, composed or not
      {"N\u00e4chtlich", "Nachtlich", "01010000"},
      {"\u0131stanbul", "Istanbul", "11001100"},        // dotless i: I in upper case
      {"\uff21dmin", "Admin", "11111000"},              // full width
      {"\uff41dmin", "Admin", "11001000"},              // full width and case
      {"\uff76\uff80", "\u30ab\u30bf", "11111000"},      // half-width katakana
      {"\u304b\u306a", "\u30ab\u30ca", "11110100"},      // hiragana and katakana
      {"\uff76\uff9e", "\u304c", "11110000"},            // half-width katakana and hiragana, voiced
      {"a\u200bb\u00ad", "ab", "01010000"},             // characters of no weight
      {"ab", "abc", "00000000"},
  };
  for (const auto& c : cases)
    for (size_t i = 0; i < std::size(collations); ++i)
      EXPECT_EQ(Collation::Named(collations[i]).Same(c.a, c.b), c.one[i] == '1')
          << collations[i] << ": " << c.a << " / " << c.b;
  EXPECT_EQ(Collation().Kind(), Collation::Named("SQL_Latin1_General_CP1_CI_AS").Kind());
  EXPECT_EQ(Collation(Collation::Accents::Insensitive).Kind(), Collation::Named("latin1_general_ci_ai").Kind());
  EXPECT_NE(Collation::Named("Latin1_General_CI_AS_KS").Kind(), Collation().Kind());
  EXPECT_FALSE(Collation::Named("SQL_Latin1_General_CP1_CI_AS").AccentInsensitive());
  EXPECT_TRUE(Collation::Named("latin1_general_ci_ai").AccentInsensitive());
}

TEST(Collation, StateLooksUpByItsCollation) {
  auto st = State::Parse(R"({"properties": {}, "logins": [{"name": "Jos\u00e9"}, {"name": "Stra\u00dfe"}]})", "t");
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_NE(st->FindLogin("strasse  "), nullptr);
  EXPECT_EQ(st->FindLogin("Jose"), nullptr);
  st->doc()["properties"]["collation"] = "Latin1_General_100_CI_AI";
  EXPECT_NE(st->FindLogin("Jose"), nullptr);
  // A case-sensitive or binary server finds a name only in its own case.
  for (const char* strict : {"Latin1_General_CS_AS", "Latin1_General_BIN2"}) {
    st->doc()["properties"]["collation"] = strict;
    EXPECT_EQ(st->FindLogin("jos\u00e9"), nullptr) << strict;
    EXPECT_NE(st->FindLogin("Jos\u00e9 "), nullptr) << strict;
  }
}

}  // namespace
}  // namespace tessaro::sim
