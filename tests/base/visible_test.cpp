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

}  // namespace
}  // namespace tessaro::base
