#pragma once
// Runs the command tree with captured streams inside a temporary user and
// working folder, so that no test sees the real settings files.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/capture.h"
#include "tessaro/cmd/cmd.h"
#include "testutil/tempdir.h"

namespace tessaro::cmd {

struct Outcome {
  int code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  std::string log;  // what the logger wrote
};

class CmdTest : public ::testing::Test {
 protected:
  CmdTest() {
    old_ = std::filesystem::current_path();
    std::filesystem::create_directories(dirs_.dir / "cwd");
    std::filesystem::current_path(dirs_.dir / "cwd");
    dirs_.env.Unset("XDG_CONFIG_HOME");
  }
  ~CmdTest() override { std::filesystem::current_path(old_); }

  Outcome Run(const std::vector<std::string>& args) {
    log::Capture cap;
    std::ostringstream out, err;
    Outcome o;
    o.code = Execute(args, out, err);
    o.out = out.str();
    o.err = err.str();
    o.log = cap.Text();
    return o;
  }

  /// Writes a file under the temporary folder ("cwd/...", "appdata/...").
  void Write(const std::string& rel, const std::string& text) {
    std::filesystem::path p = dirs_.dir / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }

  std::string Path(const std::string& rel) { return dirs_.dir / rel; }

  testutil::UserDirs dirs_;

 private:
  std::filesystem::path old_;
};

}  // namespace tessaro::cmd
