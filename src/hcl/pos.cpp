#include "hcl/pos.h"

#include <utf8proc.h>

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "base/format.h"

namespace tessaro::hcl {

namespace {

// Every file name ever given to a range; nodes never move, so the
// pointers into the set stay valid.
struct NameTable {
  std::mutex mu;
  std::unordered_set<std::string> names;
};

NameTable& nameTable() {
  static NameTable* t = new NameTable;  // never destroyed: ranges may outlive static destructors
  return *t;
}

const std::string* intern(std::string_view name) {
  NameTable& t = nameTable();
  std::lock_guard lock(t.mu);
  return &*t.names.emplace(name).first;
}

constexpr size_t kMarkEvery = 64;

}  // namespace

FileName::FileName() {
  static const std::string* const empty = intern({});
  name_ = empty;
}

FileName::FileName(std::string_view name) : name_(intern(name)) {}

std::string Range::String() const {
  if (start.line == end.line) {
    return base::Sprintf("%s:%d,%d-%d", filename.str(), start.line, start.column, end.column);
  }
  return base::Sprintf("%s:%d,%d-%d,%d", filename.str(), start.line, start.column, end.line, end.column);
}

Range RangeBetween(const Range& a, const Range& b) { return Range{a.filename, a.start, b.end}; }

SourceMap::SourceMap(std::string_view src, FileName filename) : src_(src), filename_(filename) {
  // A byte-order mark is not part of the first line's columns.
  line_starts_.push_back(src_.starts_with("\xEF\xBB\xBF") ? 3 : 0);
  for (size_t i = src_.find('\n'); i != std::string_view::npos; i = src_.find('\n', i + 1)) {
    line_starts_.push_back(i + 1);
  }
}

int SourceMap::Count(size_t from, int column, size_t byte) const {
  const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(src_.data());
  utf8proc_int32_t prev = -1, state = 0;
  size_t i = from;
  while (i < byte) {
    utf8proc_int32_t cp = s[i];
    size_t step = 1;
    bool starts;
    if (cp < 0x80 && prev >= 0 && prev < 0x80) {
      // Between two ASCII characters there is always a boundary, but for
      // CR LF; the break state holds nothing across them.
      starts = !(prev == '\r' && cp == '\n');
      state = 0;
    } else {
      auto n = utf8proc_iterate(s + i, static_cast<utf8proc_ssize_t>(byte - i), &cp);
      if (n <= 0) {
        cp = 0xFFFD;
        n = 1;
      }
      step = static_cast<size_t>(n);
      starts = prev < 0 || utf8proc_grapheme_break_stateful(prev, cp, &state);
    }
    if (starts) {
      if (marks_.empty() || i >= marks_.back().byte + kMarkEvery) marks_.push_back(Mark{i, column});
      ++column;
    }
    prev = cp;
    i += step;
  }
  return column;
}

Pos SourceMap::At(size_t byte) const {
  byte = std::min(byte, src_.size());
  if (byte < line_starts_[0]) return Pos{1, 1, static_cast<std::uint32_t>(byte)};
  // The line: the one asked last or one of the next few (as a parser
  // moves on), else a binary search.
  int line = 0;
  if (last_.byte <= byte && last_.byte >= line_starts_[0]) {
    size_t l = static_cast<size_t>(last_.line);
    for (size_t k = 0; k < 4; ++k, ++l) {
      if (l == line_starts_.size() || byte < line_starts_[l]) {
        line = static_cast<int>(l);
        break;
      }
    }
  }
  if (line == 0) {
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), byte);
    line = static_cast<int>(it - line_starts_.begin());
  }
  size_t start = line_starts_[static_cast<size_t>(line - 1)];
  // Resume from the nearest known boundary on the line: the last position
  // asked (token boundaries always are one) or a checkpoint.
  size_t from = start;
  int column = 1;
  if (last_.line == line && last_.byte <= byte && last_.byte >= start) {
    from = last_.byte;
    column = last_.column;
  }
  if (byte - from > kMarkEvery && !marks_.empty()) {
    auto it = std::upper_bound(marks_.begin(), marks_.end(), byte,
                               [](size_t b, const Mark& m) { return b < m.byte; });
    if (it != marks_.begin()) {
      --it;
      if (it->byte >= from) {
        from = it->byte;
        column = it->column;
      }
    }
  }
  last_ = Pos{line, Count(from, column, byte), static_cast<std::uint32_t>(byte)};
  return last_;
}

Range SourceMap::Span(size_t start, size_t end) const {
  Pos s = At(start);
  Pos e = At(end);
  return Range{filename_, s, e};
}

}  // namespace tessaro::hcl
