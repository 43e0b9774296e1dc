#pragma once
// A memory file system that counts how often each file is read and each
// folder created, to show how much work a step does on stored state.

#include <map>
#include <mutex>
#include <string>

#include "base/fs.h"

namespace tessaro::testutil {

/// base::MemFS, counting ReadFile and MkdirAll calls by path. Safe for
/// several threads, as MemFS is.
class CountingFS : public base::MemFS {
 public:
  base::Result<std::string> ReadFile(const std::string& path) override {
    count(reads_, path);
    return MemFS::ReadFile(path);
  }
  base::Error MkdirAll(const std::string& path, mode_t mode) override {
    count(mkdirs_, path);
    return MemFS::MkdirAll(path, mode);
  }

  /// How often path was read, or created as a folder, since the last Reset.
  int Reads(const std::string& path) { return get(reads_, path); }
  int Mkdirs(const std::string& path) { return get(mkdirs_, path); }
  void Reset() {
    std::lock_guard<std::mutex> guard(mu_);
    reads_.clear();
    mkdirs_.clear();
  }

 private:
  void count(std::map<std::string, int>& m, const std::string& path) {
    std::lock_guard<std::mutex> guard(mu_);
    ++m[path];
  }
  int get(std::map<std::string, int>& m, const std::string& path) {
    std::lock_guard<std::mutex> guard(mu_);
    return m[path];
  }

  std::mutex mu_;
  std::map<std::string, int> reads_, mkdirs_;
};

}  // namespace tessaro::testutil
