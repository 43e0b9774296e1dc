#pragma once
// CSV export of a result table.

#include <string>
#include <vector>

#include "base/error.h"
#include "pkg/result/text.h"

namespace tessaro::result {

/// The header and the rows as CSV records, each ended by CR LF. A field is
/// quoted when it holds a comma, a quote, a carriage return or a line feed,
/// begins with white space or is exactly "\."; inside quotes a quote is
/// doubled, carriage returns are dropped and line feeds written as CR LF.
std::string CSVText(const std::vector<std::string>& header, const std::vector<TextRow>& rows);

/// Writes CSVText to file, created (0666 less the umask) or truncated. A
/// failure to open, write or close the file is returned.
base::Error ArrayToCSV(const std::string& file, const std::vector<std::string>& header,
                       const std::vector<TextRow>& rows);

}  // namespace tessaro::result
