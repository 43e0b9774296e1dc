#include "hcl/pos.h"

#include <utf8proc.h>

#include <algorithm>

#include "base/format.h"

namespace tessaro::hcl {

std::string Range::String() const {
  if (start.line == end.line) {
    return base::Sprintf("%s:%d,%d-%d", filename, start.line, start.column, end.column);
  }
  return base::Sprintf("%s:%d,%d-%d,%d", filename, start.line, start.column, end.line, end.column);
}

Range RangeBetween(const Range& a, const Range& b) { return Range{a.filename, a.start, b.end}; }

SourceMap::SourceMap(std::string_view src, std::string filename) : src_(src), filename_(std::move(filename)) {
  // A byte-order mark is not part of the first line's columns.
  line_starts_.push_back(src_.starts_with("\xEF\xBB\xBF") ? 3 : 0);
  for (size_t i = 0; i < src_.size(); ++i) {
    if (src_[i] == '\n') line_starts_.push_back(i + 1);
  }
}

namespace {

// Counts the grapheme clusters in src[from, to), continuing the break state.
int countClusters(std::string_view src, size_t from, size_t to, utf8proc_int32_t& prev, utf8proc_int32_t& state) {
  int n = 0;
  size_t i = from;
  while (i < to) {
    utf8proc_int32_t cp;
    auto step = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(src.data()) + i,
                                 static_cast<utf8proc_ssize_t>(to - i), &cp);
    if (step <= 0) {
      cp = 0xFFFD;
      step = 1;
    }
    if (prev < 0 || utf8proc_grapheme_break_stateful(prev, cp, &state)) ++n;
    prev = cp;
    i += static_cast<size_t>(step);
  }
  return n;
}

}  // namespace

Pos SourceMap::At(size_t byte) const {
  byte = std::min(byte, src_.size());
  if (byte < line_starts_[0]) return Pos{1, 1, byte};
  auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), byte);
  int line = static_cast<int>(it - line_starts_.begin());
  size_t start = line_starts_[static_cast<size_t>(line - 1)];
  // A cluster counted from the last position on the same line may continue
  // across the boundary; recount from the line start in that rare case by
  // only resuming when the last position ends a whole cluster (always true
  // for the token boundaries the lexer asks for).
  size_t from = start;
  int column = 1;
  if (last_.line == line && last_.byte <= byte && last_.byte >= start) {
    from = last_.byte;
    column = last_.column;
  }
  utf8proc_int32_t prev = -1, state = 0;
  column += countClusters(src_, from, byte, prev, state);
  last_ = Pos{line, column, byte};
  return last_;
}

Range SourceMap::Span(size_t start, size_t end) const {
  Pos s = At(start);
  Pos e = At(end);
  return Range{filename_, s, e};
}

}  // namespace tessaro::hcl
