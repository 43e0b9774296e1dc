#pragma once
// Reading a file line by line, lines of any length.

#include <string>

#include "base/error.h"

namespace tessaro::audit {

/// An open file read one line at a time. A line ends at a line feed, a
/// carriage return before it is dropped, and a last line without a line
/// feed is a line too.
class LineReader {
 public:
  /// Opens path for reading; fails "open PATH: not a regular file" for a
  /// link, FIFO, socket or device, without waiting on it.
  static base::Result<LineReader> Open(const std::string& path);

  LineReader(LineReader&& other) noexcept;
  LineReader& operator=(LineReader&&) = delete;
  LineReader(const LineReader&) = delete;
  ~LineReader();

  /// Moves to the next line and puts it, without its line end, in line;
  /// false at the end of the file or on a read failure (see Err).
  bool Next(std::string& line);

  /// The failure that ended the reading early, or none.
  const base::Error& Err() const { return err_; }

 private:
  LineReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  bool fill();

  int fd_ = -1;
  std::string path_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
  base::Error err_;
};

}  // namespace tessaro::audit
