#include "base/csv.h"

#include <utf8proc.h>

#include "base/format.h"
#include "base/utf8.h"

namespace tessaro::base {
namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kQuote = "extraneous or missing \" in quoted-field";

// Reads text line by line as Go's reader does: each line keeps its "\n",
// "\r\n" becomes "\n", and a last line without one is taken whole.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // The next line; false at the end of the text.
  bool next(std::string& line) {
    if (pos_ >= text_.size()) return false;
    size_t nl = text_.find('\n', pos_);
    size_t end = nl == std::string_view::npos ? text_.size() : nl + 1;
    line.assign(text_.substr(pos_, end - pos_));
    pos_ = end;
    ++number;
    if (nl == std::string_view::npos) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
    } else if (line.size() >= 2 && line[line.size() - 2] == '\r') {
      line.erase(line.size() - 2, 1);
    }
    return true;
  }

  int number = 0;

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

size_t newlineLength(std::string_view s) { return !s.empty() && s.back() == '\n' ? 1 : 0; }

Error parseError(int start, int line, size_t col, std::string_view what) {
  if (start != line) return Errorf("record on line %d; parse error on line %d, column %d: %s", start, line, col, what);
  return Errorf("parse error on line %d, column %d: %s", line, col, what);
}

// One record starting with line (already read); more lines are read while a
// quoted field spans them.
Result<CSVRecord> parseRecord(LineReader& in, std::string line, char comma) {
  CSVRecord record;
  int start = in.number;
  int lineNo = in.number;
  size_t col = 1;
  std::string_view rest = line;
  for (;;) {
    if (rest.empty() || rest.front() != '"') {
      size_t i = rest.find(comma);
      std::string_view field = i == std::string_view::npos ? rest.substr(0, rest.size() - newlineLength(rest))
                                                           : rest.substr(0, i);
      if (size_t j = field.find('"'); j != std::string_view::npos)
        return Fail(parseError(start, lineNo, col + j, kBareQuote));
      record.emplace_back(field);
      if (i == std::string_view::npos) return record;
      rest.remove_prefix(i + 1);
      col += i + 1;
      continue;
    }
    rest.remove_prefix(1);
    col += 1;
    std::string field;
    for (;;) {
      size_t i = rest.find('"');
      if (i != std::string_view::npos) {
        field.append(rest.substr(0, i));
        rest.remove_prefix(i + 1);
        col += i + 1;
        if (!rest.empty() && rest.front() == '"') {
          field += '"';
          rest.remove_prefix(1);
          col += 1;
        } else if (!rest.empty() && rest.front() == comma) {
          rest.remove_prefix(1);
          col += 1;
          break;
        } else if (newlineLength(rest) == rest.size()) {
          record.push_back(std::move(field));
          return record;
        } else {
          return Fail(parseError(start, lineNo, col - 1, kQuote));
        }
      } else if (!rest.empty()) {
        field.append(rest);
        col += rest.size();
        if (!in.next(line)) return Fail(parseError(start, lineNo, col, kQuote));
        rest = line;
        lineNo = in.number;
        col = 1;
      } else {
        return Fail(parseError(start, lineNo, col, kQuote));
      }
    }
    record.push_back(std::move(field));
  }
}

bool needsQuotes(std::string_view field, char comma) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  for (char c : field)
    if (c == '\n' || c == '\r' || c == '"' || c == comma) return true;
  utf8proc_int32_t first = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(field.data()),
                            static_cast<utf8proc_ssize_t>(field.size()), &first);
  return n > 0 && IsSpace(static_cast<char32_t>(first));
}

}  // namespace

Result<std::vector<CSVRecord>> ReadCSV(std::string_view text, const CSVOptions& options) {
  std::vector<CSVRecord> out;
  int want = options.fields_per_record;
  LineReader in(text);
  std::string line;
  while (in.next(line)) {
    if (options.comment != 0 && !line.empty() && line.front() == options.comment) continue;
    if (line.empty() || line == "\n") continue;
    int start = in.number;
    auto record = parseRecord(in, line, options.comma);
    if (!record) return Fail(record.error());
    if (want == 0) want = static_cast<int>(record->size());
    if (want > 0 && static_cast<int>(record->size()) != want)
      return Fail(Errorf("record on line %d: wrong number of fields", start));
    out.push_back(std::move(*record));
  }
  return out;
}

std::string WriteCSV(const std::vector<CSVRecord>& records, char comma) {
  std::string out;
  for (const auto& record : records) {
    for (size_t i = 0; i < record.size(); ++i) {
      if (i > 0) out += comma;
      const std::string& field = record[i];
      if (!needsQuotes(field, comma)) {
        out += field;
        continue;
      }
      out += '"';
      for (char c : field) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += '\n';
  }
  return out;
}

}  // namespace tessaro::base
