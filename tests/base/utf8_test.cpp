#include "base/utf8.h"

#include <gtest/gtest.h>

namespace tessaro::base {
namespace {

TEST(UTF8, CaseAndNormalisation) {
  EXPECT_EQ(NFC("e\xCC\x81"), "\xC3\xA9");
  EXPECT_EQ(Lower("ÄBC"), "äbc");
  EXPECT_EQ(Upper("straße"), "STRAßE");  // simple mapping keeps ß
  EXPECT_TRUE(EqualFold("Master", "MASTER"));
  EXPECT_TRUE(EqualFold("ΣΑΣ", "σας"));
  EXPECT_FALSE(EqualFold("a", "b"));
  // Every ASCII character folds as the full mapping folds it, also next to
  // one that is not ASCII (long s and Kelvin sign fold onto ASCII letters).
  for (int c = 0; c < 0x80; ++c) {
    std::string ch(1, static_cast<char>(c));
    EXPECT_EQ(Fold(ch), Fold(ch + "\xC3\xA9").substr(0, 1)) << c;
  }
  EXPECT_EQ(Fold("SA \xC5\xBF\xE2\x84\xAA"), "sa sk");
  EXPECT_EQ(Fold("Trailing "), "trailing ");
}

// ASCII texts compare in place; one with a character beyond ASCII folds in
// full, since such a character may fold onto an ASCII one.
TEST(UTF8, EqualFoldOfASCIIAndBeyond) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Sales_2024", "sALES_2024", true}, {"ab", "abc", false}, {"a[b]", "A[B]", true}, {"a@", "A`", false},
      {"", "", true},                     {"k", "\u212a", true},  // the Kelvin sign folds onto k
      {"S", "\u017f", true},              // so does the long s onto s
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " | " << c.b;
    EXPECT_EQ(EqualFold(c.a, c.b), Fold(c.a) == Fold(c.b)) << c.a << " | " << c.b;
  }
}

TEST(UTF8, TrimWidthAndCuts) {
  EXPECT_EQ(TrimSpace("\u00a0 \t x y \r\n\u3000"), "x y");
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(DisplayWidth("ab"), 2);
  EXPECT_EQ(DisplayWidth("日本"), 4);
  EXPECT_EQ(CutBytes("aé", 2), "a");  // é is two bytes: do not split it
  EXPECT_EQ(CutBytes("aé", 3), "aé");
  EXPECT_EQ(CutRunes("äöü", 2), "äö");
  EXPECT_EQ(RuneCount("äöü"), 3u);
}

TEST(UTF8, UTF16RoundTrips) {
  struct Case {
    std::string in, back;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"é日", "é日"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // outside the BMP: a surrogate pair
      {"a\xFFz", "a\xEF\xBF\xBDz"},              // invalid byte becomes U+FFFD
      {"\xC3", "\xEF\xBF\xBD"},                  // cut sequence
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromUTF16(ToUTF16(c.in)), c.back);
    EXPECT_EQ(FromUTF16LE(ToUTF16LE(c.in)), c.back);
  }
  EXPECT_EQ(ToUTF16("\xF0\x9F\x98\x80").size(), 2u);
  EXPECT_EQ(ToUTF16LE("A"), std::string("A\0", 2));
  EXPECT_EQ(FromUTF16(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
  EXPECT_EQ(FromUTF16LE(std::string("\x00\xD8" "A\0", 4)), "\xEF\xBF\xBD" "A");  // lone surrogate
  EXPECT_EQ(FromUTF16LE(std::string("=\xD8\x11\xDDz", 5)), "\xF0\x9F\x94\x91\xEF\xBF\xBD");  // odd byte
}

TEST(UTF8, LooseFoldIgnoresWhatSomeCollationIgnores) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"App_Reader  ", "app_reader"},
      {"  lead", "  lead"},                          // only trailing blanks go
      {"Jos\u00e9", "jose"},                          // accent stripped
      {"\u00c5ngstr\u00f6m", "angstrom"},
      {"\uff21\uff42\uff43\u3000", "abc"},           // full width, ideographic space
      {"\uff76\u3099", "\u30ab"},                     // half-width katakana, mark stripped
      {"\u3042\u309d", "\u30a2\u30fd"},               // hiragana as katakana
      {"Stra\u00dfe", "strasse"},                     // full case folding
      {"Encyclop\u00e6dia \u00c6", "encyclopaedia ae"},  // expansions
      {"\u0152uvre", "oeuvre"},
      {"\u00de\u00f3r", "thor"},
      {"\u0131\u0130I", "iii"},                       // dotless and dotted i
      {"a\u200bb\u00ad", "ab"},                       // default ignorables dropped
      {"\u03a3\u03b1\u03c2", "\u03c3\u03b1\u03c3"},   // final sigma
      {"bad\xff", "bad\ufffd"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LooseFold(c.in), c.out) << c.in;
}

TEST(UTF8, CollationFoldComparesAsTheCollationDoes) {
  struct Case {
    const char* collation;
    const char* a;
    const char* b;
    bool one;
  };
  const Case cases[] = {
      {"Latin1_General_CI_AS", "Straße", "STRASSE", true},  {"Latin1_General_CI_AS", "twin", "twin  ", true},
      {"Latin1_General_CI_AS", "josé", "jose", false},      {"Latin1_General_100_CI_AI", "josé", "JOSE", true},
      {"", "Zoë", "zoë", true},                             {"", "Zoë", "Zoe", false},
      {"Latin1_General_CS_AS", "Bob", "bob", false},        {"Latin1_General_CS_AS", "straße", "strasse", true},
      {"Latin1_General_BIN2", "bob", "bob ", true},         {"Latin1_General_BIN2", "straße", "strasse", false},
      // Width and kana type count only where the collation says so.
      {"Latin1_General_CI_AS", "\uff21dmin", "Admin", true},  {"Latin1_General_CI_AS_WS", "\uff21dmin", "Admin", false},
      {"Latin1_General_CS_AS", "\uff41dmin", "Admin", false}, {"Latin1_General_CI_AS", "\uff76\uff80", "\u30ab\u30bf", true},
      {"Latin1_General_CI_AS", "\u304b\u306a", "\u30ab\u30ca", true},
      {"Japanese_XJIS_140_CI_AS_KS", "\u304b\u306a", "\u30ab\u30ca", false},
      {"Japanese_XJIS_140_CI_AS_KS", "\uff76\uff9e", "\u30ac", true},
      {"Latin1_General_CI_AS", "\uff76\uff9e", "\u304c", true},
      {"Latin1_General_CI_AS", "\uff76\uff9e", "\u304b", false},
      // Case kept, accents not.
      {"Latin1_General_100_CS_AI", "Jos\u00e9", "Jose", true}, {"Latin1_General_100_CS_AI", "Jos\u00e9", "JOSE", false},
      // Expansions in either case; one letter composed or not; no weight.
      {"Latin1_General_CI_AS", "\u00c6sir", "aesir", true},   {"Latin1_General_CS_AS", "\u00c6sir", "AEsir", true},
      {"Latin1_General_CS_AS", "\u0152uvre", "oeuvre", false}, {"SQL_Latin1_General_CP1_CS_AS", "\u00fe", "th", true},
      {"Latin1_General_CI_AS", "Jos\u00e9", "Jose\u0301", true}, {"Latin1_General_100_CI_AI", "a\u200bb", "ab", true},
      {"SQL_Latin1_General_CP850_BIN", "\uff21", "A", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CollationFold(c.a, c.collation) == CollationFold(c.b, c.collation), c.one)
        << c.collation << ": " << c.a << " / " << c.b;
}

}  // namespace
}  // namespace tessaro::base
