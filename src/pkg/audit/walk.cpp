#include "pkg/audit/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/path.h"
#include "log/log.h"
#include "pkg/audit/oserror.h"

namespace tessaro::audit {
namespace {

// The names in folder dir, sorted, without "." and "..".
base::Result<std::vector<std::string>> readNames(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return base::Fail(osError("open", dir, errno));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (e == nullptr) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return base::Fail(osError("readdir", dir, err));
  std::sort(names.begin(), names.end());
  return names;
}

base::Error walk(const std::string& path, std::vector<std::string>& files) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return osError("lstat", path, errno);
  if (S_ISREG(st.st_mode)) {
    files.push_back(path);
    return {};
  }
  if (!S_ISDIR(st.st_mode)) {
    // A link, FIFO, socket or device is never opened: a FIFO would block
    // the reader, a link could point anywhere.
    log::Warnf("skipping %s: not a regular file", path);
    return {};
  }
  auto names = readNames(path);
  if (!names) return names.error();
  for (const auto& name : *names) {
    if (base::Error err = walk(base::JoinPath(path, name), files)) return err;
  }
  return {};
}

}  // namespace

base::Result<std::vector<std::string>> walkFiles(const std::string& root) {
  std::vector<std::string> files;
  // The root itself is examined like every entry: a root that is a plain
  // file is listed as the one file.
  if (base::Error err = walk(root, files)) return base::Fail(err);
  return files;
}

}  // namespace tessaro::audit
