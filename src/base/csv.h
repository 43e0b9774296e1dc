#pragma once
// CSV text as RFC 4180 describes it, read and written the way Go's
// encoding/csv does, so that files written by either read back in both.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tessaro::base {

using CSVRecord = std::vector<std::string>;

/// How CSV text is read.
struct CSVOptions {
  char comma = ',';
  /// Lines that begin with this character are skipped; 0 for none.
  char comment = 0;
  /// Fields every record must have; 0 takes the count of the first record,
  /// a negative number allows any count.
  int fields_per_record = 0;
};

/// Every record of text. Blank lines are skipped, blanks around fields are
/// kept, quoted fields may hold the separator, doubled quotes and line
/// breaks, and "\r\n" reads as "\n". Fails on the first malformed record
/// with "parse error on line L, column C: ..." or "record on line L: wrong
/// number of fields".
Result<std::vector<CSVRecord>> ReadCSV(std::string_view text, const CSVOptions& options = {});

/// The records as CSV text, each line ended by "\n". A field is quoted when
/// it holds the separator, a quote or a line break, begins with white space
/// or is exactly "\.".
std::string WriteCSV(const std::vector<CSVRecord>& records, char comma = ',');

}  // namespace tessaro::base
