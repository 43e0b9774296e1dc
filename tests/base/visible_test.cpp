#include "base/visible.h"

#include <gtest/gtest.h>

namespace tessaro::base {
namespace {

TEST(Visible, ControlCharactersBecomeEscapes) {
  struct Case {
    std::string in;
    std::string names;  // KeepLines::no
    std::string lines;  // KeepLines::yes
  } cases[] = {
      {"SIMHOST\\SIM1", "SIMHOST\\SIM1", "SIMHOST\\SIM1"},
      {"a\x1b[2J\x1b]0;owned\x07", "a\\x1b[2J\\x1b]0;owned\\x07", "a\\x1b[2J\\x1b]0;owned\\x07"},
      {"one\ntwo\r\nthree\rfour", "one\\x0atwo\\x0d\\x0athree\\x0dfour", "one\ntwo\r\nthree\\x0dfour"},
      {"tab\there", "tab\there", "tab\there"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f", "nul\\x00del\\x7f"},
      {"c1 \xc2\x9b" "2J, \xc2\xa0 and \xc3\xa9", "c1 \\u009b2J, \xc2\xa0 and \xc3\xa9", "c1 \\u009b2J, \xc2\xa0 and \xc3\xa9"},
      {"bad \xff\xc2", "bad \xff\xc2", "bad \xff\xc2"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Visible(c.in), c.names) << c.in;
    EXPECT_EQ(Visible(c.in, KeepLines::yes), c.lines) << c.in;
  }
}

// Characters that reorder or hide the text around them are shown escaped,
// at both ends of each range; their neighbours and other non-ASCII text
// stay as they are.
TEST(Visible, BidirectionalAndZeroWidthCharactersBecomeEscapes) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"\xd8\x9c", "\\u061c"},                            // Arabic letter mark
      {"\xe2\x80\x8b", "\\u200b"},                        // zero width space
      {"\xe2\x80\x8f", "\\u200f"},                        // right-to-left mark
      {"\xe2\x80\xa8", "\\u2028"},                        // line separator
      {"\xe2\x80\xaa", "\\u202a"},                        // left-to-right embedding
      {"\xe2\x80\xae", "\\u202e"},                        // right-to-left override
      {"\xe2\x81\xa0", "\\u2060"},                        // word joiner
      {"\xe2\x81\xa6", "\\u2066"},                        // left-to-right isolate
      {"\xe2\x81\xa9", "\\u2069"},                        // pop directional isolate
      {"\xef\xbb\xbf", "\\ufeff"},                        // zero width no-break space
      {"ad\xe2\x80\xaenimgpj.exe", "ad\\u202enimgpj.exe"},  // a name that reads backwards
      {"\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xaf", "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xaf"},  // U+200A, U+2010, U+202F
      {"\xd8\x9b\xef\xbb\xbe\xf0\x9f\x98\x80", "\xd8\x9b\xef\xbb\xbe\xf0\x9f\x98\x80"},  // U+061B, U+FEFE, U+1F600
      {"\xe0\x80\x8b cut \xe2\x80", "\xe0\x80\x8b cut \xe2\x80"},  // overlong and cut sequences
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Visible(c.in), c.out) << c.in;
    EXPECT_EQ(Visible(c.in, KeepLines::yes), c.out) << c.in;
  }
}

// Every format and default-ignorable character is shown escaped: the
// soft hyphen, the combining grapheme joiner, the Mongolian vowel
// separator, variation selectors, tag characters, Hangul fillers and the
// code points kept for such characters; letters, marks that draw and
// emoji stay.
TEST(Visible, FormatAndDefaultIgnorableCharactersBecomeEscapes) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"soft\xc2\xadhyphen", "soft\\u00adhyphen"},
      {"\xcd\x8f", "\\u034f"},                          // combining grapheme joiner
      {"\xe1\xa0\x8e", "\\u180e"},                     // Mongolian vowel separator
      {"\xe2\x9d\xa4\xef\xb8\x8f", "\xe2\x9d\xa4\\ufe0f"},  // heart and variation selector 16
      {"\xf3\xa0\x81\x81", "\\U000e0041"},            // tag Latin capital letter A
      {"\xe3\x85\xa4", "\\u3164"},                     // Hangul filler
      {"\xe2\x81\xa5", "\\u2065"},                     // not assigned yet, kept for invisible characters
      {"\xf0\x9d\x85\xb3", "\\U0001d173"},            // musical symbol begin beam
      {"Caf\xc3\xa9 e\xcc\x81 \xf0\x9f\x98\x80", "Caf\xc3\xa9 e\xcc\x81 \xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(Visible(c.in), c.out) << c.in;
}

// A backslash is doubled only where it would read, with what follows, as
// an escape: a typed "\u202e" is shown apart from a real U+202E, while
// the backslash of an instance or a domain login stays single.
TEST(Visible, BackslashesAreDoubledWhereTheyWouldReadAsAnEscape) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"\xe2\x80\xae", "\\u202e"},
      {"\\u202e", "\\\\u202e"},
      {"\\x1b and \\U0001d173", "\\\\x1b and \\\\U0001d173"},
      {"\\\x1b", "\\\\\\x1b"},            // a backslash before a real ESC
      {"\\\\u202e", "\\\\\\\\u202e"},  // a run is doubled whole
      {"SIMHOST\\SIM1 CORP\\ursula C:\\x \\u20 \\", "SIMHOST\\SIM1 CORP\\ursula C:\\x \\u20 \\"},
      {"a \\\\ b", "a \\\\ b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Visible(c.in), c.out) << c.in;
  EXPECT_NE(Visible("\\u202e"), Visible("\xe2\x80\xae"));
}

// Only the line feeds at the given offsets stay raw (with a carriage
// return just before one); the others are escaped.
TEST(Visible, KeepsTheLineFeedsAtTheGivenOffsets) {
  std::string text = "head\nvalue\nforged\r\nend\r\n";
  const size_t own[] = {4, 23};
  EXPECT_EQ(Visible(text, own), "head\nvalue\\x0aforged\\x0d\\x0aend\r\n");
  EXPECT_EQ(Visible(text, std::span<const size_t>{}), Visible(text));
}

}  // namespace
}  // namespace tessaro::base
