#pragma once
// A small text template engine for building URNs: literal text, "{{.name}}"
// placeholders and "{{if .name}}...{{end}}" sections, with every inserted
// value escaped as HTML text.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tessaro::vorn {

/// A parsed template. Blanks inside the braces are ignored ("{{ .x}}").
class TextTemplate {
 public:
  /// Parses text; an unknown action, an unclosed "{{" or an unbalanced
  /// "if"/"end" is an error.
  static base::Result<TextTemplate> Parse(std::string_view text);

  /// The text with each placeholder replaced by its escaped value; a name
  /// without a value renders as the empty text, and a section is written
  /// only when its name has a non-empty value.
  std::string Render(const std::map<std::string, std::string>& values) const;

  /// The names the template reads, placeholders and sections alike, each
  /// once, in the order first met.
  std::vector<std::string_view> Names() const;

 private:
  struct Node {
    enum class Kind { Text, Value, If, End } kind;
    std::string text;  // Text: the text; Value, If: the name
    size_t end = 0;    // If: the index of its End
  };
  std::vector<Node> nodes_;
};

/// s escaped as HTML text: & ' < > " + become entities, NUL becomes U+FFFD.
std::string EscapeHTML(std::string_view s);

}  // namespace tessaro::vorn
