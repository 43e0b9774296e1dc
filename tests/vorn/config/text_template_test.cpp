/*
 * Checks that TextTemplate::Parse accepts dotted placeholders, with or without inner spaces, and
 * nested if/end sections. It checks that Render HTML-escapes values, renders a missing or empty
 * value as nothing, treats an empty value as false, and turns a NUL byte into the UTF-8
 * replacement character.
 */
#include "vorn/config/text_template.h"

#include <gtest/gtest.h>

namespace tessaro::vorn {
namespace {

TEST(TextTemplate, PlaceholdersSectionsAndEscaping) {
  std::map<std::string, std::string> v = {{"a", "o'brien"}, {"b", "x+y<z>&\"q\""}, {"empty", ""}, {"nul", std::string("a\0b", 3)}};
  struct Case {
    const char *tmpl, *want;
  } cases[] = {
      {"plain", "plain"},
      {"/{{.a}}/{{ .b }}", "/o&#39;brien/x&#43;y&lt;z&gt;&amp;&#34;q&#34;"},
      {"{{.missing}}|{{.empty}}", "|"},
      {"{{ if .a}}[{{.a}}]{{end}}{{if .empty}}no{{end}}{{ if .missing }}no{{ end }}.", "[o&#39;brien]."},
      {"{{if .a}}1{{if .empty}}2{{end}}3{{end}}", "13"},
      {"{{.nul}}", "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) {
    auto t = TextTemplate::Parse(c.tmpl);
    ASSERT_TRUE(t) << c.tmpl << ": " << t.error().Message();
    EXPECT_EQ(t->Render(v), c.want) << c.tmpl;
  }
}

TEST(TextTemplate, RefusesWhatItDoesNotKnow) {
  // An unclosed action, a stray end, an unclosed if, range, and names without the leading dot must
  // all be rejected.
  for (const char* bad : {"{{.a", "{{end}}", "{{if .a}}x", "{{range .a}}{{end}}", "{{ a }}", "{{if a}}{{end}}"})
    EXPECT_FALSE(TextTemplate::Parse(bad).has_value()) << bad;
}

}  // namespace
}  // namespace tessaro::vorn
