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
  line_starts_.reserve(static_cast<size_t>(std::count(src_.begin(), src_.end(), '\n')) + 1);
  line_starts_.push_back(src_.starts_with("\xEF\xBB\xBF") ? 3 : 0);
  for (size_t i = src_.find('\n'); i != std::string_view::npos; i = src_.find('\n', i + 1)) {
    line_starts_.push_back(static_cast<std::uint32_t>(i + 1));
  }
}

int SourceMap::Count(size_t from, int column, size_t byte) const {
  const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(src_.data());
  utf8proc_int32_t prev = -1, state = 0;
  size_t i = from;
  // Records a checkpoint at the boundary i (at column col) when the line is
  // long and the last checkpoint far enough behind.
  auto mark = [&](size_t at, int col) {
    if (col > static_cast<int>(kMarkEvery) && (marks_.empty() || at >= marks_.back().byte + kMarkEvery)) {
      marks_.push_back(Mark{static_cast<std::uint32_t>(at), col});
    }
  };
  while (i < byte) {
    if (prev >= 0 && prev < 0x80) {
      // After an ASCII character every ASCII character but LF after CR
      // starts a cluster, and the break state holds nothing across them.
      size_t j = i;
      while (j < byte && s[j] < 0x80 && s[j] != '\n') ++j;
      if (j > i) {
        if (column + static_cast<int>(j - i) > static_cast<int>(kMarkEvery)) {
          for (size_t k = i; k < j; ++k) mark(k, column + static_cast<int>(k - i));
        }
        column += static_cast<int>(j - i);
        prev = s[j - 1];
        state = 0;
        i = j;
        continue;
      }
    }
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(s + i, static_cast<utf8proc_ssize_t>(byte - i), &cp);
    if (n <= 0) {
      cp = 0xFFFD;
      n = 1;
    }
    if (prev < 0 || utf8proc_grapheme_break_stateful(prev, cp, &state)) {
      mark(i, column);
      ++column;
    }
    prev = cp;
    i += static_cast<size_t>(n);
  }
  return column;
}

Pos SourceMap::At(size_t byte) const {
  byte = std::min(byte, src_.size());
  if (byte < line_starts_[0]) return Pos{1, 1, static_cast<std::uint32_t>(byte)};
  // The line: the one asked last or one of the next few (as a parser
  // moves on), else a binary search.
  int line = 0;
  size_t last_line = static_cast<size_t>(last_.line);
  if (byte >= line_starts_[last_line - 1]) {
    for (size_t l = last_line; l < last_line + 4; ++l) {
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
