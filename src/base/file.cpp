/*
 * Reads and replaces state files through POSIX calls. WriteFileAtomic writes a uniquely named
 * temporary file beside the target and renames it over the target. FileLock serializes writers
 * through a separate ".lock" file. System failures become Errors through sysError, which wraps
 * ErrNotExist whenever errno is ENOENT so callers can test with Is. Before each atomic write,
 * temporary files left by processes that have exited are deleted, found by the PID in their names.
 */
#include "base/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "base/format.h"
#include "base/path.h"

namespace tessaro::base {

// One shared node: Is compares identity, so only errors wrapping this object match.
const Error ErrNotExist = New("No such file or directory");

namespace {

Error sysError(std::string_view what, const std::string& path) {
  // Reads errno, so it must run before anything else changes it; callers build the error before
  // close or unlink for this reason.
  if (errno == ENOENT) return Wrap(Sprintf("%s %s", what, path), ErrNotExist);
  return New(Sprintf("%s %s: %s", what, path, std::strerror(errno)));
}

Error writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Retries when a signal interrupts the write; a short write just advances past what was
      // written.
      return New(std::strerror(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// The PID in the name of a temporary file of ours for the file named base
// ("base.tmp-PID-HEX"), or 0 when name is no such file.
pid_t tempOwner(std::string_view name, std::string_view base) {
  std::string_view prefix = ".tmp-";
  if (!name.starts_with(base) || !name.substr(base.size()).starts_with(prefix)) return 0;
  std::string_view rest = name.substr(base.size() + prefix.size());
  size_t dash = rest.find('-');
  // The PID must be 1 to 9 digits, and a non-empty hex tail must follow the dash: with base
  // "state", "state.tmp-123-ab" gives 123 and "state.tmp-123-" gives 0.
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == rest.size()) return 0;
  pid_t pid = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  for (char c : rest.substr(dash + 1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  return pid;
}

// Removes the temporary files of path left by writers that are gone: a
// process that is still running (this one included) may be writing its own.
void removeStaleTemps(const std::string& path) {
  std::string dir = Dir(path);
  std::string base = Base(path);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    pid_t pid = tempOwner(e->d_name, base);
    if (pid <= 0 || pid == ::getpid()) continue;
    // Signal 0 only probes: success, or any error other than ESRCH such as EPERM for another
    // user's process, means the writer may still run, so its file is kept.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st{};
    // Only regular files are removed, and symlinks are not followed, so a link with a matching
    // name is left alone.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(sysError("open", path));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error err = sysError("read", path);
      ::close(fd);
      return Fail(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Error WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  std::string dir = Dir(path);
  removeStaleTemps(path);
  std::random_device rd;
  // The PID in the name lets removeStaleTemps tell whose file this is; O_EXCL makes creation fail
  // rather than reuse an existing file.
  std::string tmp = Sprintf("%s.tmp-%d-%x", path, ::getpid(), rd());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return sysError("create", tmp);
  auto fail = [&](Error err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  };
  // fchmod sets the mode exactly, since open reduces it by the umask.
  if (::fchmod(fd, mode) != 0) return fail(sysError("chmod", tmp));
  if (Error err = writeAll(fd, data)) return fail(New(Sprintf("write %s: %s", tmp, err.Message())));
  if (::fsync(fd) != 0) return fail(sysError("sync", tmp));
  // Close can report a deferred write error, so it is checked before renaming; fd is closed by
  // then, so fail is not used.
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return sysError("close", tmp);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error err = sysError("rename", path);
    ::unlink(tmp.c_str());
    return err;
  }
  // Syncing the folder makes the rename durable; a failure here is ignored because the new file is
  // already in place.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Error MakeDirs(const std::string& path, mode_t mode) {
  std::string clean = CleanPath(path);
  std::string cur;
  size_t i = 0;
  // Creates each prefix in turn, so "a/b/c" tries "a", "a/b" and "a/b/c". An absolute path yields
  // an empty first prefix, which is skipped, and EEXIST is accepted at every level.
  while (i <= clean.size()) {
    size_t next = clean.find('/', i);
    if (next == std::string::npos) next = clean.size();
    cur = clean.substr(0, next);
    i = next + 1;
    if (cur.empty() || cur == ".") continue;
    if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return sysError("mkdir", cur);
  }
  struct stat st{};
  // EEXIST also covers an existing file that is not a folder, so the final stat confirms a
  // directory.
  if (::stat(clean.c_str(), &st) != 0) return sysError("stat", clean);
  if (!S_ISDIR(st.st_mode)) return New(Sprintf("mkdir %s: not a directory", clean));
  return {};
}

Result<FileLock> FileLock::Acquire(const std::string& path) {
  std::string lock = path + ".lock";
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(sysError("open", lock));
  // flock waits for the lock; a signal interruption retries.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    Error err = sysError("lock", lock);
    ::close(fd);
    return Fail(err);
  }
  return FileLock(fd);
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // Releases any lock this object held before taking over the other's descriptor; the moved-from
    // object keeps -1, so its destructor closes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tessaro::base
