#pragma once
// Statement text matching: the normal form statements are compared in, a
// splitter for batches, and patterns with placeholders.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::sim {

/// The normal form of T-SQL text: comments dropped, white-space runs made
/// one blank, no blank next to punctuation ( ) , = . < > + - * / % ! ;,
/// no trailing semicolon, trimmed. String literals and quoted identifiers
/// are kept as written.
std::string Normalize(std::string_view sql);

/// The end of a quoted run starting at i (s[i] is the opening quote: ',
/// [ or "), just past its closing character close, which is doubled to
/// escape it; the end of s when it is not closed.
size_t QuotedEnd(std::string_view s, size_t i, char close);

/// The statements of a batch, split at semicolons outside literals,
/// quoted identifiers and comments; blank ones are dropped.
std::vector<std::string> SplitStatements(std::string_view sql);

/// The lines of a statement text, split at line feeds outside literals,
/// quoted identifiers and comments; blank ones are dropped.
std::vector<std::string> SplitLines(std::string_view sql);

/// What a pattern captured: one text per placeholder, in order, and the
/// labelled ones by label.
struct Captures {
  std::vector<std::string> args;
  std::map<std::string, std::string> named;

  /// The capture labelled label, or "" when there is none.
  const std::string& Get(const std::string& label) const;
};

/// A statement shape. Its text is compared in normal form without regard
/// to case; placeholders capture parts of the statement:
///   {name}  one identifier: [x]]y] gives "x]y", "x" gives x, or a bare word
///   {str}   a string literal 'it''s' or N'...' gives its text
///   {int}   an integer literal
///   {any}   any text, as short as the rest of the pattern allows; in a
///           statement's pattern of one statement (no semicolon in its
///           text), never a semicolon outside literals and quoted names:
///           a batch of that statement and another is not that statement
/// A placeholder may carry a label: {name:db} is captured as "db" too.
class Pattern {
 public:
  /// A statement's pattern (statement true) recognises what the server
  /// would run as one statement; any other (a fault's) any text.
  explicit Pattern(std::string_view text, bool statement = false);

  /// The captures when the normal form of sql matches the whole pattern.
  std::optional<Captures> Match(std::string_view sql) const;
  /// Match for text already in normal form.
  std::optional<Captures> MatchNormal(std::string_view normal) const;

  /// The number of literal characters: more specific patterns win.
  size_t Specificity() const { return specificity_; }
  const std::string& text() const { return text_; }

 private:
  struct Segment {
    enum class Kind { Literal, Name, Str, Int, Any } kind;
    std::string text;   // literal text, lower case
    std::string label;  // placeholder label
  };
  class Matcher;
  std::string text_;
  std::vector<Segment> segments_;
  size_t specificity_ = 0;
  bool one_statement_ = false;  // a statement's pattern whose text holds no semicolon
};

}  // namespace tessaro::sim
