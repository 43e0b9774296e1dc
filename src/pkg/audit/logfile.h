#pragma once
// The audit file of a pass: one file per month and user under
// logs/YYYY of the working directory, opened for appending, one JSON line
// per record.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "pkg/audit/event.h"
#include "pkg/dates/time.h"

namespace tessaro::audit {

/// The folder of the working directory that holds the audit files.
inline constexpr const char* kLogsDir = "logs";

/// The cause of an operation on a LogFile whose file is closed.
extern const base::Error ErrInvalid;

/// The cause of a WriteEventBy that did not have the file in time.
extern const base::Error ErrBusy;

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
  /// call, and waits until it is on the disk (fdatasync), so that a record
  /// survives a kill or a power loss right after it. Returns the bytes
  /// written and the failure of the write or of the sync; ErrInvalid once
  /// closed.
  base::WithError<size_t> WriteEvent(Event event);

  /// WriteEvent that waits for the file no later than deadline, for a
  /// process that records what it can as it ends and must not hang on a
  /// writer that is stuck: ErrBusy (nothing written) when another write
  /// still holds the file then.
  base::WithError<size_t> WriteEventBy(Event event, std::chrono::steady_clock::time_point deadline);

  /// Appends data unchanged with one write call, synced as WriteEvent.
  base::WithError<size_t> Write(std::string_view data);

  /// Proves that records can be appended now, before anything is changed
  /// that they must record: the file is open for writing, may grow by
  /// kReserve bytes under the process's file size limit, and its file
  /// system has room for them, reserved beyond its end without changing its
  /// size. A file system that cannot reserve space passes. ErrInvalid once
  /// closed.
  base::Error CheckWritable();

  /// The room CheckWritable reserves: far more than the records of one
  /// resource take.
  static constexpr size_t kReserve = 1 << 20;

  /// Closes the file; ErrInvalid when it is closed already.
  base::Error Close();

  /// The file's path as it was opened.
  const std::string& Path() const { return path_; }

 private:
  base::WithError<size_t> writeLocked(std::string_view data);
  base::Error syncLocked();

  std::timed_mutex mu_;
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
