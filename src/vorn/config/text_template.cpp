/*
 * Parses a template into a flat list of nodes in one pass and renders it by walking that list.
 * Parse splits the text at each "{{"…"}}" pair into Text, Value, If and End nodes. It keeps a
 * stack of open If indices so that each If records the index of its matching End. Render jumps to
 * that index when a section's value is empty, which skips nested sections without recursion. Names
 * reads the same list for the distinct names, and EscapeHTML is applied to each Value as it is
 * written.
 */
#include "vorn/config/text_template.h"

#include <algorithm>
#include <cctype>

#include "base/format.h"

namespace tessaro::vorn {
namespace {

// Strips only spaces and tabs, so "{{ .x\n}}" keeps the newline and field() then refuses the
// action.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The field name of ".name", or empty when the text is not one.
std::string_view field(std::string_view s) {
  // A lone "." is refused by the size check; a name may start with a digit, so ".1a" gives "1a".
  if (s.size() < 2 || s.front() != '.') return {};
  for (char c : s.substr(1))
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return {};
  return s.substr(1);
}

}  // namespace

base::Result<TextTemplate> TextTemplate::Parse(std::string_view text) {
  TextTemplate t;
  std::vector<size_t> open;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = text.find("{{", i);
    if (start == std::string_view::npos) start = text.size();
    if (start > i) t.nodes_.push_back(Node{Node::Kind::Text, std::string(text.substr(i, start - i))});
    if (start == text.size()) break;
    // The search starts past the opener, so "{{}}" yields an empty action, which field() refuses
    // as unsupported.
    size_t close = text.find("}}", start + 2);
    // The position reported is the byte offset of the unclosed "{{".
    if (close == std::string_view::npos) return base::Fail(base::Errorf("template: unclosed action at %d", start));
    std::string_view action = trim(text.substr(start + 2, close - start - 2));
    i = close + 2;
    if (action == "end") {
      if (open.empty()) return base::Fail(base::New("template: unexpected {{end}}"));
      // The innermost open If gets the index this End is about to take, so "{{if .a}}x{{end}}"
      // gives If 0, Text 1, End 2 with If.end = 2.
      t.nodes_[open.back()].end = t.nodes_.size();
      open.pop_back();
      t.nodes_.push_back(Node{Node::Kind::End, ""});
    } else if (action.starts_with("if ") || action.starts_with("if\t")) {
      // substr(3) drops "if" and its one blank; any further blanks are trimmed before the name is
      // checked.
      std::string_view name = field(trim(action.substr(3)));
      if (name.empty()) return base::Fail(base::Errorf("template: bad condition: %s", action));
      open.push_back(t.nodes_.size());
      t.nodes_.push_back(Node{Node::Kind::If, std::string(name)});
    } else {
      std::string_view name = field(action);
      if (name.empty()) return base::Fail(base::Errorf("template: unsupported action: %s", action));
      t.nodes_.push_back(Node{Node::Kind::Value, std::string(name)});
    }
  }
  if (!open.empty()) return base::Fail(base::New("template: unclosed {{if}}"));
  return t;
}

// Keeps first-met order by searching what is already gathered; the views point into nodes_ and
// live only as long as this template.
std::vector<std::string_view> TextTemplate::Names() const {
  std::vector<std::string_view> out;
  for (const Node& n : nodes_)
    if ((n.kind == Node::Kind::Value || n.kind == Node::Kind::If) &&
        std::find(out.begin(), out.end(), n.text) == out.end())
      out.push_back(n.text);
  return out;
}

std::string TextTemplate::Render(const std::map<std::string, std::string>& values) const {
  std::string out;
  auto value = [&](const std::string& name) -> std::string_view {
    auto it = values.find(name);
    return it == values.end() ? std::string_view() : std::string_view(it->second);
  };
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const Node& n = nodes_[i];
    switch (n.kind) {
      case Node::Kind::Text:
        out += n.text;
        break;
      case Node::Kind::Value:
        // A name with no entry in values writes nothing.
        out += EscapeHTML(value(n.text));
        break;
      case Node::Kind::If:
        // Setting i to the End's index lets the loop's ++i land just past it, skipping the whole
        // section with any nested ones; a missing name counts as empty.
        if (value(n.text).empty()) i = n.end;
        break;
      case Node::Kind::End:
        break;
    }
  }
  return out;
}

std::string EscapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '+': out += "&#43;"; break;
      case '\0': out += "\xEF\xBF\xBD"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace tessaro::vorn
