#include "pkg/result/table.h"

#include <algorithm>

#include "base/utf8.h"
#include "base/visible.h"
#include "log/writer.h"

namespace tessaro::result {
namespace {

enum class Align { Left, Right, Centre };

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An optional minus sign, digits (all together, or grouped in threes by
// commas), and an optional fraction.
bool isNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  size_t start = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  size_t lead = i - start;
  if (lead == 0) return false;
  if (i < s.size() && s[i] == ',') {
    if (lead > 3) return false;
    while (i < s.size() && s[i] == ',') {
      if (s.size() - i < 4 || !isDigit(s[i + 1]) || !isDigit(s[i + 2]) || !isDigit(s[i + 3])) return false;
      i += 4;
    }
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t frac = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i == frac) return false;
  }
  return i == s.size();
}

// The text with every line break (CR LF, LF or CR) made one blank.
std::string oneLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out += ' ';
    } else if (s[i] == '\n') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

// The lines of a cell: the text on one line, or, when it is wider than
// width, its words put on lines greedily with no line wider than width
// unless a single word is.
std::vector<std::string> cellLines(std::string_view text, int width) {
  std::string flat = oneLine(text);
  if (base::DisplayWidth(flat) <= width) return {flat};
  std::vector<std::string> lines;
  std::string line;
  int lineWidth = 0;
  size_t pos = 0;
  for (;;) {
    size_t blank = flat.find(' ', pos);
    std::string_view word = std::string_view(flat).substr(pos, blank == std::string::npos ? std::string::npos : blank - pos);
    int w = base::DisplayWidth(word);
    if (line.empty()) {
      // Also after a leading blank: no line starts empty.
      line.assign(word);
      lineWidth = w;
    } else if (lineWidth + 1 + w <= width) {
      line += ' ';
      line += word;
      lineWidth += 1 + w;
    } else {
      lines.push_back(std::move(line));
      line.assign(word);
      lineWidth = w;
    }
    if (blank == std::string::npos) break;
    pos = blank + 1;
  }
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string pad(const std::string& s, int width, Align align) {
  int gap = width - base::DisplayWidth(s);
  if (gap <= 0) return s;
  int left = align == Align::Right ? gap : align == Align::Centre ? gap / 2 : 0;
  return std::string(static_cast<size_t>(left), ' ') + s + std::string(static_cast<size_t>(gap - left), ' ');
}

// One row of the table laid out: the lines of each cell and how they align.
struct Laid {
  std::vector<std::vector<std::string>> cells;
  std::vector<Align> align;
};

Laid layRow(const std::vector<std::string>& texts, size_t columns, int width, bool header) {
  Laid row;
  for (size_t c = 0; c < columns; ++c) {
    std::string text = c < texts.size() ? texts[c] : std::string();
    if (header) text = HeaderTitle(text);
    row.align.push_back(header ? Align::Centre : isNumber(text) ? Align::Right : Align::Left);
    row.cells.push_back(cellLines(text, width));
  }
  return row;
}

void writeBorder(std::string& out, const std::vector<int>& widths) {
  out += '+';
  for (int w : widths) {
    out.append(static_cast<size_t>(w) + 2, '-');
    out += '+';
  }
  out += '\n';
}

void writeRow(std::string& out, const Laid& row, const std::vector<int>& widths) {
  size_t height = 1;
  for (const auto& lines : row.cells) height = std::max(height, lines.size());
  static const std::string empty;
  for (size_t y = 0; y < height; ++y) {
    out += '|';
    for (size_t c = 0; c < widths.size(); ++c) {
      const auto& lines = row.cells[c];
      out += ' ';
      out += pad(y < lines.size() ? lines[y] : empty, widths[c], row.align[c]);
      out += " |";
    }
    out += '\n';
  }
}

}  // namespace

std::string HeaderTitle(std::string_view name) {
  std::string s(name);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') {
      s[i] = ' ';
    } else if (s[i] == '.') {
      bool betweenDigits = i > 0 && i + 1 < name.size() && isDigit(name[i - 1]) && isDigit(name[i + 1]);
      if (!betweenDigits) s[i] = ' ';
    }
  }
  return base::Upper(base::TrimSpace(s));
}

std::string FormatTable(const std::vector<std::string>& header, const std::vector<TextRow>& rows, int width) {
  if (width <= 0) width = kDefaultColumnWidth;
  size_t columns = header.size();
  for (const auto& r : rows) columns = std::max(columns, r.size());
  if (columns == 0) return {};

  std::vector<Laid> laid;
  laid.reserve(rows.size() + 1);
  if (!header.empty()) laid.push_back(layRow(header, columns, width, true));
  for (const auto& r : rows) laid.push_back(layRow(r, columns, width, false));
  std::vector<int> widths(columns, 0);
  for (const auto& row : laid)
    for (size_t c = 0; c < columns; ++c)
      for (const auto& line : row.cells[c]) widths[c] = std::max(widths[c], base::DisplayWidth(line));

  std::string out;
  writeBorder(out, widths);
  size_t first = 0;
  if (!header.empty()) {
    writeRow(out, laid[0], widths);
    writeBorder(out, widths);
    first = 1;
  }
  for (size_t i = first; i < laid.size(); ++i) writeRow(out, laid[i], widths);
  writeBorder(out, widths);
  return out;
}

base::Error ArrayToConsole(const std::vector<std::string>& header, const std::vector<TextRow>& rows, int width) {
  // Straight to standard output, past the logger but through the same
  // stdio stream, so the table keeps its place among the log lines. Cells
  // hold text from servers and files: their control characters are shown
  // escaped, never sent to the terminal (a line feed only breaks the cell).
  std::vector<TextRow> shown = rows;
  for (auto& row : shown)
    for (auto& cell : row) cell = base::Visible(cell, base::KeepLines::yes);
  return log::Console().Write(FormatTable(header, shown, width));
}

}  // namespace tessaro::result
