#include "pkg/audit/logfile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "base/format.h"
#include "base/path.h"
#include "platform/identity.h"
#include "pkg/audit/oserror.h"
#include "pkg/dates/date.h"

namespace tessaro::audit {

const base::Error ErrInvalid = base::New("invalid argument");
const base::Error ErrBusy = base::New("the audit file is busy");

namespace {

// The record's line in the file.
std::string lineOf(const Event& event) { return EncodeEvent(event) + '\n'; }

// Makes path a folder (0770) when it is missing, then checks without
// following a link that it is one: the logs folders are shared by a group,
// so a link in their place could send the records anywhere.
base::Error realFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0770) != 0 && errno != EEXIST) return base::Wrap("os.mkdirall", osError("mkdir", path, errno));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return base::Wrap("os.mkdirall", osError("lstat", path, errno));
  if (!S_ISDIR(st.st_mode)) return base::Wrap("os.mkdirall", base::Errorf("%s: not a folder", path));
  return {};
}

// Opens path for appending, created 0660 when missing, and only when it is
// a regular file of this user's own with no other name: a link, a FIFO, a
// device or a file another member of the group put there (or linked to) is
// refused, never written to or waited on.
base::Result<int> openMonthFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0660);
  if (fd < 0 && (errno == ELOOP || errno == ENXIO))
    return base::Fail(base::Errorf("open %s: not a regular file", path));
  if (fd < 0) return base::Fail(osError("open", path, errno));
  struct stat st {};
  const char* fault = nullptr;
  if (::fstat(fd, &st) != 0) fault = "cannot be examined";
  else if (!S_ISREG(st.st_mode)) fault = "not a regular file";
  else if (st.st_uid != ::geteuid()) fault = "owned by another user";
  else if (st.st_nlink != 1) fault = "has more than one name";
  if (fault) {
    ::close(fd);
    return base::Fail(base::Errorf("open %s: %s", path, fault));
  }
  ::fcntl(fd, F_SETFL, O_APPEND);  // writes may block again, as on any file
  return fd;
}

// Makes the year folder, then names the month's file after the account
// and opens it for appending.
base::Result<std::unique_ptr<LogFile>> openLog(const std::string& dir, const dates::Time& now,
                                               const base::Result<std::string>& account) {
  if (base::Error err = base::MakeDirs(dir, 0770)) return base::Fail(base::Wrap("os.mkdirall", err));
  std::string logs = base::JoinPath(dir, kLogsDir);
  std::string folder = base::JoinPath(logs, base::Sprintf("%04d", dates::DateOf(now).Year));
  for (const std::string& f : {logs, folder}) {
    if (base::Error err = realFolder(f)) return base::Fail(err);
  }
  if (!account) return base::Fail(base::Wrap("getfilename", base::Wrap("user.current", account.error())));
  std::string path = base::JoinPath(folder, FileName(now, *account));
  auto fd = openMonthFile(path);
  if (!fd) return base::Fail(base::Wrap("os.openfile", fd.error()));
  return std::make_unique<LogFile>(*fd, std::move(path));
}

}  // namespace

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

base::WithError<size_t> LogFile::WriteEvent(Event event) {
  std::string line = lineOf(event);
  std::lock_guard<std::timed_mutex> g(mu_);
  return writeLocked(line);
}

base::WithError<size_t> LogFile::WriteEventBy(Event event, std::chrono::steady_clock::time_point deadline) {
  std::string line = lineOf(event);
  std::unique_lock<std::timed_mutex> g(mu_, deadline);
  if (!g.owns_lock()) return {0, base::Wrap(path_, ErrBusy)};
  return writeLocked(line);
}

base::WithError<size_t> LogFile::Write(std::string_view data) {
  std::lock_guard<std::timed_mutex> g(mu_);
  return writeLocked(data);
}

base::WithError<size_t> LogFile::writeLocked(std::string_view data) {
  if (fd_ < 0) return {0, ErrInvalid};
  // One write call per record: with O_APPEND the line lands whole after
  // whatever other writers appended. A short write is reported, never
  // completed by a second call that could land after another writer's line.
  ssize_t n;
  do {
    n = ::write(fd_, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return {0, osError("write", path_, errno)};
  size_t written = static_cast<size_t>(n);
  if (written < data.size()) return {written, base::Errorf("write %s: short write", path_)};
  return {written, syncLocked()};
}

base::Error LogFile::syncLocked() {
  int rc;
  do {
    rc = ::fdatasync(fd_);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? base::Error() : osError("fdatasync", path_, errno);
}

base::Error LogFile::CheckWritable() {
  std::lock_guard<std::timed_mutex> g(mu_);
  if (fd_ < 0) return ErrInvalid;
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) return osError("fcntl", path_, errno);
  if ((flags & O_ACCMODE) == O_RDONLY) return osError("write", path_, EBADF);
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return osError("stat", path_, errno);
  // A file size limit refuses writes as a full disk does, but not the
  // reservation below.
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(st.st_size) + kReserve > limit.rlim_cur)
    return osError("write", path_, EFBIG);
  int rc;
  do {
    rc = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(kReserve));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return osError("fallocate", path_, errno);
  return syncLocked();
}

base::Error LogFile::Close() {
  std::lock_guard<std::timed_mutex> g(mu_);
  if (fd_ < 0) return ErrInvalid;
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return osError("close", path_, errno);
  return {};
}

std::string FileName(const dates::Time& now, std::string_view account) {
  dates::Date d = dates::DateOf(now);
  std::string user(account);
  for (char& c : user)
    if (c == '\\') c = '_';
  return base::Sprintf("tessaro_%s_%s.ndjson", base::Sprintf("%04d_%02d", d.Year, d.Month), user);
}

base::Result<std::unique_ptr<LogFile>> New() { return openLog(".", dates::Now(), platform::UserName()); }

base::Result<std::unique_ptr<LogFile>> Open(const std::string& dir, const dates::Time& now, std::string_view account) {
  return openLog(dir, now, std::string(account));
}

}  // namespace tessaro::audit
