/*
 * Creates this run's locked temporary folder and sweeps away those left by runs that ended.
 * MakeRunFolder makes the folder with mkdtemp, locks a fresh file under a temporary name and
 * renames it to "lock". RemoveEndedRunFolders scans the root and, for each folder of the right
 * name, owner and mode whose lock it can take, empties and removes it. RemoveRunFolder undoes
 * MakeRunFolder for this process and closes the lock descriptor last.
 */
#include "ormo/lake/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/format.h"

namespace tessaro::ormo::lake {
namespace {

constexpr std::string_view kPrefix = "tessaro-tds-";
constexpr const char* kLock = "lock";
constexpr const char* kNewLock = "lock.new";

// True for a name mkdtemp gives from "tessaro-tds-XXXXXX".
bool RunFolderName(std::string_view name) {
  // Exactly six characters must follow the prefix, each a letter or digit: "tessaro-tds-aB3xZ9"
  // passes, while "tessaro-tds-ab" fails.
  if (name.size() != kPrefix.size() + 6 || !name.starts_with(kPrefix)) return false;
  for (char c : name.substr(kPrefix.size())) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// Unlinks every entry of the folder but sub-folders (a run folder has
// none); true when all went.
bool EmptyFolder(int dfd) {
  // readdir works on a duplicate, so closedir leaves dfd open for the unlinkat calls and for the
  // caller.
  int copy = ::dup(dfd);
  if (copy < 0) return false;
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return false;
  }
  bool all = true;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    // With flag 0, unlinkat fails on a sub-folder, which then makes the result false.
    if (::unlinkat(dfd, e->d_name, 0) != 0) all = false;
  }
  ::closedir(d);
  return all;
}

// Removes the folder name under root when it is a run folder of this user
// whose lock nobody holds.
bool RemoveWhenEnded(int rootfd, const char* name) {
  int dfd = ::openat(rootfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return false;
  struct stat st {};
  bool removed = false;
  if (::fstat(dfd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700) {
    int lfd = ::openat(dfd, kLock, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat lst {};
    // LOCK_NB makes a held lock fail at once instead of waiting, so the folder of a live run is
    // skipped.
    if (lfd >= 0 && ::fstat(lfd, &lst) == 0 && S_ISREG(lst.st_mode) && ::flock(lfd, LOCK_EX | LOCK_NB) == 0) {
      // Holding the lock now, this run is the only one removing it.
      removed = EmptyFolder(dfd) && ::unlinkat(rootfd, name, AT_REMOVEDIR) == 0;
    }
    if (lfd >= 0) ::close(lfd);
  }
  ::close(dfd);
  return removed;
}

}  // namespace

std::string TempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  // A relative or empty TMPDIR falls back to /tmp.
  return tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
}

base::Result<RunFolder> MakeRunFolder(std::string_view root) {
  std::string tmpl = base::Sprintf("%s/%sXXXXXX", root, kPrefix);
  if (::mkdtemp(tmpl.data()) == nullptr)
    return base::Fail(base::Errorf("cannot make the driver's configuration folder: %s", std::strerror(errno)));
  // lock_fd stays -1 until the lock is taken and the file is in place.
  RunFolder f{tmpl, -1};
  std::string fresh = f.dir + "/" + kNewLock;
  // O_EXCL refuses a file that is already there, so the lock taken is always on a file this call
  // created.
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (ok) {
    std::string pid = std::to_string(::getpid()) + "\n";
    ok = ::write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size()) &&
         ::rename(fresh.c_str(), (f.dir + "/" + kLock).c_str()) == 0;
  }
  if (!ok) {
    // errno is saved first because close, unlink and rmdir can overwrite it.
    int e = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(fresh.c_str());
    ::rmdir(f.dir.c_str());
    return base::Fail(base::Errorf("cannot lock the driver's configuration folder: %s", std::strerror(e)));
  }
  f.lock_fd = fd;
  return f;
}

int RemoveEndedRunFolders(std::string_view root) {
  int rootfd = ::open(std::string(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootfd < 0) return 0;
  int copy = ::dup(rootfd);
  DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (d == nullptr) {
    if (copy >= 0) ::close(copy);
    ::close(rootfd);
    return 0;
  }
  int removed = 0;
  while (dirent* e = ::readdir(d))
    if (RunFolderName(e->d_name) && RemoveWhenEnded(rootfd, e->d_name)) ++removed;
  ::closedir(d);
  ::close(rootfd);
  return removed;
}

void RemoveRunFolder(const RunFolder& folder) {
  if (folder.dir.empty()) return;
  int dfd = ::open(folder.dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd >= 0) {
    EmptyFolder(dfd);
    ::close(dfd);
  }
  ::rmdir(folder.dir.c_str());
  // The lock descriptor is closed only after the folder is gone, so a sweep never finds the folder
  // unlocked while it still exists.
  if (folder.lock_fd >= 0) ::close(folder.lock_fd);
}

}  // namespace tessaro::ormo::lake
