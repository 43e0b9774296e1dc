#pragma once
// The readers of the audit files: every file under logs, depth first in
// name order, counted line by line or read back as records.

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "pkg/audit/event.h"

namespace tessaro::audit {

/// The audit files under dir/logs in walk order: every file at any depth
/// whose name ends exactly in ".log" or ".ndjson". A missing logs folder
/// fails like any failure of the walk.
base::Result<std::vector<std::string>> ListFiles(const std::string& dir);

/// The number of lines in all audit files under dir/logs (".log" files
/// included): empty lines count, a last line without a line feed counts,
/// and lines may be of any length.
base::Result<std::int64_t> EventCount(const std::string& dir);
/// EventCount of the working directory.
base::Result<std::int64_t> EventCount();

/// Every record of every ".ndjson" file under dir/logs, sorted by time;
/// records of the same time keep the order of the files, then of their
/// lines. A line that is not a record, an empty one included, fails the
/// whole read with an error naming the file and line.
base::Result<std::vector<Event>> GetEvents(const std::string& dir);
/// GetEvents of the working directory.
base::Result<std::vector<Event>> GetEvents();

}  // namespace tessaro::audit
