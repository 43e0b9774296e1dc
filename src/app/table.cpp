// Applying the run record's table options to a result table.
#include "app/table.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "app/app.h"
#include "base/utf8.h"
#include "log/log.h"
#include "pkg/result/csv.h"
#include "pkg/result/sort.h"
#include "pkg/result/table.h"
#include "pkg/result/text.h"

namespace tessaro::app {
namespace {

// A copy of text with every from byte replaced by to; it builds the blank and underscore variants
// that column names are matched against.
std::string replaced(std::string_view text, char from, char to) {
  std::string out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

}  // namespace

base::Result<size_t> queryMatchColumn(const std::vector<std::string>& header, std::string_view text,
                                      const std::vector<std::pair<std::string, std::string>>& alternates) {
  if (text.empty()) return 0;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // A number counts as a 1-based position only when the whole text parses and lies within the
  // header. "0", "7" for a 3-column header, or "2a" fall through to name matching, where they can
  // still match a column literally named so.
  if (ec == std::errc() && end == text.data() + text.size() && n >= 1 &&
      n <= static_cast<std::int64_t>(header.size()))
    return static_cast<size_t>(n - 1);
  const std::string forms[] = {base::Fold(text), base::Fold(replaced(text, ' ', '_')),
                               base::Fold(replaced(text, '_', ' '))};
  // Each name is folded and compared with the three folded forms, so "first name" matches a column
  // "First_Name".
  auto matches = [&](std::string_view name) {
    return std::find(std::begin(forms), std::end(forms), base::Fold(name)) != std::end(forms);
  };
  for (size_t i = 0; i < header.size(); ++i)
    if (matches(header[i])) return i;
  for (const auto& [alternate, name] : alternates) {
    auto column = std::find(header.begin(), header.end(), name);
    // The alternate must match the text, and its target name must appear exactly, case included,
    // in the header; otherwise the next pair is tried.
    if (matches(alternate) && column != header.end()) return static_cast<size_t>(column - header.begin());
  }
  return base::Fail(base::New("sort: no match: " + std::string(text)));
}

base::Error App::HandleTable(const std::vector<std::string>& header, std::vector<result::Row> rows,
                             const std::vector<std::pair<std::string, std::string>>& alternates) const {
  if (!Query.Sort.empty() || Query.Descending) {
    auto column = queryMatchColumn(header, Query.Sort, alternates);
    if (!column) log::Warn(column.error());
    // An unmatched sort text only warns, and the rows are then sorted by column 0. Sorting also
    // runs when only Descending is set, where the empty text picks column 0.
    result::SortInterface(rows, column.value_or(0), Query.Descending);
  }
  // A --top beyond what an int holds keeps every row, as any count above
  // the number of rows does.
  int top = static_cast<int>(std::clamp<std::int64_t>(Query.Top, std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max()));
  // KeepTop runs after sorting, so the rows kept are the first ones of the sorted order.
  if (base::Error err = result::KeepTop(rows, top)) return err;
  std::vector<result::TextRow> texts = result::InterfaceToString(rows, Query.Null);
  if (!CSVFile.empty()) {
    log::Infof("Writing to %s...", CSVFile);
    // With a CSV file given, the table is written there and nothing is printed to the console.
    return base::Wrap("array2file", result::ArrayToCSV(CSVFile, header, texts));
  }
  int width = static_cast<int>(std::clamp<std::int64_t>(ColumnWidth, 0, std::numeric_limits<int>::max()));
  return base::Wrap("array2table", result::ArrayToConsole(header, texts, width));
}

}  // namespace tessaro::app
