#pragma once
// A private unixODBC configuration folder for one test program, into which
// tests write the driver file they need. The driver manager keeps the folder
// it first saw for the whole process, so a program has only one.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/format.h"
#include "base/path.h"

namespace tessaro::testutil {

class ODBCSysIni {
 public:
  /// The folder of this process, made and announced on first use.
  static ODBCSysIni& Get() {
    static ODBCSysIni folder;
    return folder;
  }

  /// True when the folder could be made.
  bool ok() const { return !path_.empty(); }

  /// Replaces the driver file with one section per name.
  base::Error WriteDrivers(const std::vector<std::string>& names) const {
    std::string ini;
    for (const auto& n : names) ini += "[" + n + "]\nDriver=/usr/lib/none.so\n\n";
    return base::WriteFileAtomic(DriverFile(), ini, 0644);
  }

  /// A driver list too long for the installer to hand over whole.
  static std::vector<std::string> TooManyDrivers() {
    std::vector<std::string> many;
    for (int i = 0; i < 4000; ++i) many.push_back(base::Sprintf("A rather long driver name %04d", i));
    return many;
  }

  /// The path of the driver file.
  std::string DriverFile() const { return base::JoinPath(path_, "odbcinst.ini"); }

  ~ODBCSysIni() {
    if (ok()) std::filesystem::remove_all(path_);
  }

 private:
  ODBCSysIni() {
    char tmpl[] = "/tmp/odbcsysini.XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
    setenv("ODBCSYSINI", path_.c_str(), 1);
  }
  std::string path_;
};

/// A test whose driver file lives in the process's private folder.
class ODBCSysIniTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ini_.ok()); }
  const ODBCSysIni& ini_ = ODBCSysIni::Get();
};

}  // namespace tessaro::testutil
