// How the simulated instance compares names: the default collation and a
// "_CI_AI" one, over the state's look-ups.

#include "sim/collation.h"

#include <gtest/gtest.h>

#include "sim/state.h"

namespace tessaro::sim {
namespace {

TEST(Collation, ComparesNamesAsAServer) {
  struct Case {
    const char* a;
    const char* b;
    bool same_default, same_ci_ai;
  } cases[] = {
      {"App_Reader", "app_reader", true, true},
      {"sa  ", "sa", true, true},                // trailing blanks never count
      {" sa", "sa", false, false},               // leading ones do
      {"Stra\u00dfe", "STRASSE", true, true},    // expansions
      {"Encyclop\u00e6dia", "Encyclopaedia", true, true},
      {"\u0152uvre", "oeuvre", true, true},
      {"\u00deor", "thor", true, true},
      {"Jos\u00e9", "Jose", false, true},        // accents
      {"N\u00e4chtlich", "Nachtlich", false, true},
      {"\u0131stanbul", "Istanbul", true, true},   // dotless i: I in upper case
      {"\uff21bc", "abc", false, true},           // width
      {"ab", "abc", false, false},
  };
  Collation ci_as, ci_ai = Collation::Named("Latin1_General_100_CI_AI");
  for (const auto& c : cases) {
    EXPECT_EQ(ci_as.Same(c.a, c.b), c.same_default) << c.a << " / " << c.b;
    EXPECT_EQ(ci_ai.Same(c.a, c.b), c.same_ci_ai) << c.a << " / " << c.b;
  }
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
