#pragma once
// Source positions and ranges. Lines and columns count from 1; a column
// counts grapheme clusters, so a tab or a multi-byte character is one
// column; the byte offset counts from 0.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::hcl {

/// One place in a source file.
struct Pos {
  int line = 1;
  int column = 1;
  size_t byte = 0;

  friend bool operator==(const Pos&, const Pos&) = default;
};

/// The span [start, end) of a source file, with the file's name.
struct Range {
  std::string filename;
  Pos start;
  Pos end;

  /// "file:1,2-5" on one line, "file:1,2-3,4" across lines.
  std::string String() const;

  /// True when the range covers no byte.
  bool Empty() const { return start.byte == end.byte; }

  friend bool operator==(const Range&, const Range&) = default;
};

/// The range from the start of a to the end of b.
Range RangeBetween(const Range& a, const Range& b);

/// Maps byte offsets of one source text to positions. Lookups are fastest
/// when offsets come in increasing order, as a lexer and parser ask them.
class SourceMap {
 public:
  SourceMap(std::string_view src, std::string filename);

  /// The position of the byte offset (clamped to the end of the text).
  Pos At(size_t byte) const;

  /// The range of the bytes [start, end).
  Range Span(size_t start, size_t end) const;

  const std::string& filename() const { return filename_; }
  std::string_view src() const { return src_; }

 private:
  std::string_view src_;
  std::string filename_;
  std::vector<size_t> line_starts_;
  // Last position computed, to continue from on the same line.
  mutable Pos last_;
};

}  // namespace tessaro::hcl
