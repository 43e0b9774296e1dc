#include "base/fs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/file.h"
#include "base/format.h"
#include "base/path.h"

namespace tessaro::base {
namespace {

Error notExist(std::string_view op, std::string_view path) { return Wrap(Sprintf("%s %s", op, path), ErrNotExist); }

Error sysError(std::string_view op, const std::string& path) {
  if (errno == ENOENT) return notExist(op, path);
  return Errorf("%s %s: %s", op, path, std::strerror(errno));
}

class DiskLock : public FSLock {
 public:
  explicit DiskLock(FileLock lock) : lock_(std::move(lock)) {}

 private:
  FileLock lock_;
};

class MemLock : public FSLock {
 public:
  explicit MemLock(std::shared_ptr<std::mutex> mu) : mu_(std::move(mu)) { mu_->lock(); }
  ~MemLock() override { mu_->unlock(); }

 private:
  std::shared_ptr<std::mutex> mu_;
};

}  // namespace

Result<std::string> DiskFS::resolve(const std::string& path) const {
  if (root_.empty()) return path;
  if (!IsLocalPath(path)) return Fail(notExist("open", path));
  return JoinPath(root_, path);
}

Result<std::string> DiskFS::ReadFile(const std::string& path) {
  auto real = resolve(path);
  if (!real) return Fail(real.error());
  return base::ReadFile(*real);
}

Error DiskFS::WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  auto real = resolve(path);
  if (!real) return real.error();
  return WriteFileAtomic(*real, data, mode);
}

Result<bool> DiskFS::Exists(const std::string& path) {
  auto real = resolve(path);
  if (!real) return false;
  struct stat st{};
  if (::stat(real->c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return Fail(sysError("stat", *real));
}

Error DiskFS::MkdirAll(const std::string& path, mode_t mode) {
  auto real = resolve(path);
  if (!real) return real.error();
  return MakeDirs(*real, mode);
}

Error DiskFS::Rename(const std::string& from, const std::string& to) {
  auto a = resolve(from);
  if (!a) return a.error();
  auto b = resolve(to);
  if (!b) return b.error();
  if (std::rename(a->c_str(), b->c_str()) != 0) return sysError("rename", *a);
  return {};
}

Error DiskFS::Chmod(const std::string& path, mode_t mode) {
  auto real = resolve(path);
  if (!real) return real.error();
  if (::chmod(real->c_str(), mode) != 0) return sysError("chmod", *real);
  return {};
}

Result<std::unique_ptr<FSLock>> DiskFS::Lock(const std::string& path) {
  auto real = resolve(path);
  if (!real) return Fail(real.error());
  auto lock = FileLock::Acquire(*real);
  if (!lock) return Fail(lock.error());
  return std::unique_ptr<FSLock>(new DiskLock(std::move(*lock)));
}

FS& OSFS() {
  static DiskFS fs;
  return fs;
}

Result<std::string> MemFS::ReadFile(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = files_.find(CleanPath(path));
  if (it == files_.end()) return Fail(notExist("open", path));
  return it->second.data;
}

Error MemFS::WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  std::lock_guard<std::mutex> g(mu_);
  std::string p = CleanPath(path);
  if (!dirs_.contains(Dir(p))) return notExist("open", path);
  if (dirs_.contains(p)) return Errorf("open %s: is a directory", path);
  files_[p] = File{std::string(data), mode};
  return {};
}

Result<bool> MemFS::Exists(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  std::string p = CleanPath(path);
  return files_.contains(p) || dirs_.contains(p);
}

Error MemFS::MkdirAll(const std::string& path, mode_t) {
  std::lock_guard<std::mutex> g(mu_);
  for (std::string p = CleanPath(path); !dirs_.contains(p); p = Dir(p)) {
    if (files_.contains(p)) return Errorf("mkdir %s: not a directory", p);
    dirs_.insert(p);
  }
  return {};
}

Error MemFS::Rename(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = files_.find(CleanPath(from));
  if (it == files_.end()) return notExist("rename", from);
  std::string dst = CleanPath(to);
  if (!dirs_.contains(Dir(dst))) return notExist("rename", to);
  File f = std::move(it->second);
  files_.erase(it);
  files_[dst] = std::move(f);
  return {};
}

Error MemFS::Chmod(const std::string& path, mode_t mode) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = files_.find(CleanPath(path));
  if (it == files_.end()) return notExist("chmod", path);
  it->second.mode = mode;
  return {};
}

Result<std::unique_ptr<FSLock>> MemFS::Lock(const std::string& path) {
  std::shared_ptr<std::mutex> mu;
  {
    std::lock_guard<std::mutex> g(mu_);
    auto& slot = locks_[CleanPath(path)];
    if (!slot) slot = std::make_shared<std::mutex>();
    mu = slot;
  }
  return std::unique_ptr<FSLock>(new MemLock(std::move(mu)));
}

int MemFS::Mode(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = files_.find(CleanPath(path));
  return it == files_.end() ? -1 : static_cast<int>(it->second.mode);
}

}  // namespace tessaro::base
