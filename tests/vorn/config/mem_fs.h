#pragma once
// Test helper: a memory file system installed as the configuration file
// system for the length of a test.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/path.h"
#include "vorn/config/fs.h"

namespace tessaro::vorn::testing {

class MemConfig {
 public:
  MemConfig() : fs_(std::make_shared<base::MemFS>()) { SetFS(fs_); }
  ~MemConfig() { SetFS(std::shared_ptr<base::FS>(&base::OSFS(), [](base::FS*) {})); }
  MemConfig(const MemConfig&) = delete;
  MemConfig& operator=(const MemConfig&) = delete;

  /// Writes a file, creating its folder.
  void Write(const std::string& path, const std::string& data) {
    ASSERT_FALSE(fs_->MkdirAll(base::Dir(path), 0700));
    ASSERT_FALSE(fs_->WriteFile(path, data, 0600));
  }
  base::MemFS& fs() { return *fs_; }

 private:
  std::shared_ptr<base::MemFS> fs_;
};

}  // namespace tessaro::vorn::testing
