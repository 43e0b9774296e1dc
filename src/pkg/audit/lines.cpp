#include "pkg/audit/lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/format.h"
#include "pkg/audit/oserror.h"

namespace tessaro::audit {

base::Result<LineReader> LineReader::Open(const std::string& path) {
  // Never through a link, and never waiting on a FIFO put in the file's
  // place since the folder was read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) return base::Fail(base::Errorf("open %s: not a regular file", path));
  if (fd < 0) return base::Fail(osError("open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Fail(base::Errorf("open %s: not a regular file", path));
  }
  return LineReader(fd, path);
}

LineReader::LineReader(LineReader&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), buf_(std::move(other.buf_)), pos_(other.pos_),
      eof_(other.eof_), err_(std::move(other.err_)) {
  other.fd_ = -1;
}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads the next block behind what is left of the buffer; false at the end
// of the file or on a failure.
bool LineReader::fill() {
  if (eof_ || err_) return false;
  buf_.erase(0, pos_);
  pos_ = 0;
  char block[65536];
  for (;;) {
    ssize_t n = ::read(fd_, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err_ = osError("read", path_, errno);
      return false;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    buf_.append(block, static_cast<size_t>(n));
    return true;
  }
}

bool LineReader::Next(std::string& line) {
  size_t from = pos_;
  for (;;) {
    size_t nl = buf_.find('\n', from);
    if (nl != std::string::npos) {
      size_t end = nl > pos_ && buf_[nl - 1] == '\r' ? nl - 1 : nl;
      line.assign(buf_, pos_, end - pos_);
      pos_ = nl + 1;
      return true;
    }
    size_t scanned = buf_.size() - pos_;
    if (!fill()) break;
    from = pos_ + scanned;
  }
  if (err_ || pos_ >= buf_.size()) return false;
  size_t end = buf_.back() == '\r' ? buf_.size() - 1 : buf_.size();
  line.assign(buf_, pos_, end - pos_);
  pos_ = buf_.size();
  return true;
}

}  // namespace tessaro::audit
