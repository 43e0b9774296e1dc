#pragma once
// The audit file of a pass: one file per month and user under
// logs/YYYY of the working directory, opened for appending, one JSON line
// per record.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "pkg/audit/event.h"
#include "pkg/dates/time.h"

namespace tessaro::audit {

/// The cause of an operation on a LogFile whose file is closed.
extern const base::Error ErrInvalid;

/// The open audit file, shared by every worker of a pass. Each operation
/// holds the file's mutex for its whole work, so lines never interleave.
class LogFile {
 public:
  /// Takes over fd, open for appending to path.
  LogFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  /// Closes the file when still open.
  ~LogFile();

  /// Appends the record as one line ended by a line feed, with one write
  /// call. Returns the bytes written and the write's failure; ErrInvalid
  /// once closed.
  base::WithError<size_t> WriteEvent(Event event);

  /// Appends data unchanged with one write call.
  base::WithError<size_t> Write(std::string_view data);

  /// Closes the file; ErrInvalid when it is closed already.
  base::Error Close();

  /// The file's path as it was opened.
  const std::string& Path() const { return path_; }

 private:
  base::WithError<size_t> writeLocked(std::string_view data);

  std::mutex mu_;
  int fd_ = -1;
  std::string path_;
};

/// The name of the month's audit file of account:
/// "tessaro_YYYY_MM_<account>.ndjson", every backslash of the account
/// written as an underscore (CORP\ann gives tessaro_2024_03_CORP_ann.ndjson).
std::string FileName(const dates::Time& now, std::string_view account);

/// Opens this month's audit file of the current user under "logs" of the
/// working directory, by the local clock.
base::Result<std::unique_ptr<LogFile>> New();

/// Opens the audit file of account for the month of now under dir/logs:
/// creates dir/logs/YYYY (0770) with its parents and opens the file
/// write-only for appending, created with 0660 when missing.
base::Result<std::unique_ptr<LogFile>> Open(const std::string& dir, const dates::Time& now, std::string_view account);

}  // namespace tessaro::audit
