#pragma once
// Source positions and ranges. Lines and columns count from 1; a column
// counts grapheme clusters, so a tab or a multi-byte character is one
// column; the byte offset counts from 0. Files are read up to 4 GiB.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::hcl {

/// One place in a source file.
struct Pos {
  int line = 1;
  int column = 1;
  std::uint32_t byte = 0;

  friend bool operator==(const Pos&, const Pos&) = default;
};

/// A file name as ranges hold it: one shared copy of each distinct name
/// for the life of the process, so a range costs a pointer, not a copy of
/// the name. Reads as a const std::string&.
class FileName {
 public:
  FileName();
  FileName(std::string_view name);             // NOLINT: implicit, a name is a name
  FileName(const std::string& name) : FileName(std::string_view(name)) {}  // NOLINT
  FileName(const char* name) : FileName(std::string_view(name)) {}         // NOLINT

  const std::string& str() const { return *name_; }
  operator const std::string&() const { return *name_; }  // NOLINT
  operator std::string_view() const { return *name_; }    // NOLINT
  bool empty() const { return name_->empty(); }

  friend bool operator==(const FileName& a, const FileName& b) { return a.name_ == b.name_; }
  friend bool operator==(const FileName& a, std::string_view b) { return *a.name_ == b; }
  friend bool operator==(const FileName& a, const std::string& b) { return *a.name_ == b; }
  friend bool operator==(const FileName& a, const char* b) { return *a.name_ == b; }

 private:
  const std::string* name_;
};

/// The span [start, end) of a source file, with the file's name.
struct Range {
  FileName filename;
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

/// Maps byte offsets of one source text to positions. Offsets asked in
/// increasing order cost what the bytes between them cost; an offset
/// behind the last one asked counts from a checkpoint at most a few dozen
/// characters before it, so long lines are never counted again from their
/// start.
class SourceMap {
 public:
  SourceMap(std::string_view src, FileName filename);

  /// The position of the byte offset (clamped to the end of the text).
  Pos At(size_t byte) const;

  /// The range of the bytes [start, end).
  Range Span(size_t start, size_t end) const;

  const FileName& filename() const { return filename_; }
  std::string_view src() const { return src_; }

 private:
  struct Mark {
    std::uint32_t byte;
    int column;
  };
  // Counts columns from the boundary `from` (at column `column`) to byte,
  // leaving checkpoints behind past the furthest one.
  int Count(size_t from, int column, size_t byte) const;

  std::string_view src_;
  FileName filename_;
  std::vector<std::uint32_t> line_starts_;
  // Last position computed, to continue from on the same line.
  mutable Pos last_;
  // Cluster boundaries on long lines with their columns, in increasing
  // byte order, at least kMarkEvery bytes apart.
  mutable std::vector<Mark> marks_;
};

}  // namespace tessaro::hcl
