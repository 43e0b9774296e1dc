#include "base/url.h"

#include <gtest/gtest.h>

namespace tessaro::base {
namespace {

TEST(URLEscape, EachPartKeepsWhatItAllows) {
  struct Case {
    std::string_view in;
    URLPart part;
    std::string_view want;
  } cases[] = {
      {"app name", URLPart::query, "app+name"},
      {"a-b_c.d~e", URLPart::query, "a-b_c.d~e"},
      {"a&b=c+d/e?f@g:h;i,j$", URLPart::query, "a%26b%3Dc%2Bd%2Fe%3Ff%40g%3Ah%3Bi%2Cj%24"},
      {"%#", URLPart::query, "%25%23"},
      {"SQL 2019", URLPart::path, "SQL%202019"},
      {"a/b:c@d&e=f+g$h,i;j", URLPart::path, "a/b:c@d&e=f+g$h,i;j"},
      {"a?b#c%d", URLPart::path, "a%3Fb%23c%25d"},
      {"p@ss:w/rd?", URLPart::userinfo, "p%40ss%3Aw%2Frd%3F"},
      {"a;b&c=d+e,f$", URLPart::userinfo, "a;b&c=d+e,f$"},
      {"pa ss", URLPart::userinfo, "pa%20ss"},
      {"db-1.corp", URLPart::host, "db-1.corp"},
      {"a!b'c(d)e*f<g>h\"i[j]", URLPart::host, "a!b'c(d)e*f<g>h\"i[j]"},
      {"a/b?c@d e", URLPart::host, "a%2Fb%3Fc%40d%20e"},
      {"\xc3\xa9", URLPart::host, "%C3%A9"},
      {"\xc3\xa9", URLPart::query, "%C3%A9"},
      {std::string_view("a\0b", 3), URLPart::path, "a%00b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(URLEscape(c.in, c.part), c.want) << c.in;
  }
}

}  // namespace
}  // namespace tessaro::base
