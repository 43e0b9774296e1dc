// Runs the hcldump tool as a child process, the way outside checks see the
// library.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/file.h"
#include "testutil/tempdir.h"

namespace base = tessaro::base;

namespace {

// status stays -1 when the pipe fails or the child does not exit normally.
struct DumpRun {
  int status = -1;
  std::string out;
};

// Runs hcldump with args (no shell) and collects its standard output.
DumpRun hcldump(std::vector<std::string> args) {
  // The tool's path becomes argv[0] and is also the file that execv runs.
  args.insert(args.begin(), HCLDUMP_PATH);
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  // In the child, standard output goes to the pipe and both pipe ends are closed. _exit(127)
  // follows a failed execv and skips the exit handlers of the copied test process. Standard error
  // is not captured.
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent must close its write end, or read would never see end of file.
  close(fds[1]);
  DumpRun r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int st = 0;
  // The wait comes after the pipe is drained, so the child cannot block on a full pipe.
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// write puts files in a temporary directory. Reusing a name replaces the file, as the loop in
// ReportsDiagnostics does.
class HCLDump : public testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir_.path() + "/" + name;
    EXPECT_TRUE(base::WriteFileAtomic(path, text, 0644).ok());
    return path;
  }
  tessaro::testutil::TempDir dir_;
};

// Covers a fractional number, a for-expression, block labels, interpolation, a null inside a
// nested object, and an empty blocks array.
TEST_F(HCLDump, PrintsEvaluatedBody) {
  std::string f = write("a.hcl", "n = 1.5\nl = [for x in [1, 2]: x * 10]\nb \"x\" y {\n  s = \"v${1 + 1}\"\n  m = {k = null}\n}\n");
  DumpRun r = hcldump({f});
  ASSERT_EQ(r.status, 0) << r.out;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["attributes"]["n"], 1.5);
  EXPECT_EQ(j["attributes"]["l"], nlohmann::json::parse("[10,20]"));
  ASSERT_EQ(j["blocks"].size(), 1u);
  EXPECT_EQ(j["blocks"][0]["type"], "b");
  EXPECT_EQ(j["blocks"][0]["labels"], nlohmann::json::parse(R"(["x","y"])"));
  EXPECT_EQ(j["blocks"][0]["body"]["attributes"]["s"], "v2");
  EXPECT_TRUE(j["blocks"][0]["body"]["attributes"]["m"]["k"].is_null());
  EXPECT_EQ(j["blocks"][0]["body"]["blocks"], nlohmann::json::array());
}

TEST_F(HCLDump, UsesVariablesFromJSON) {
  std::string f = write("a.hcl", "a = \"${region}-${count + 1}\"\n");
  std::string v = write("v.json", R"({"region": "east", "count": 2})");
  DumpRun r = hcldump({"--vars", v, f});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out)["attributes"]["a"], "east-3");
}

TEST_F(HCLDump, ReportsDiagnostics) {
  struct Case {
    std::string src;
    std::string summary;
    int line, column;
  };
  for (const auto& c : std::vector<Case>{{"a = 1\nb = )\n", "Invalid expression", 2, 5},
                                         {"a = x\n", "Unknown variable", 1, 5},
                                         {"a = lower(\"X\")\n", "Call to unknown function", 1, 5},
                                         {"a = 1 / 0\n", "Operation failed", 1, 5}}) {
    std::string f = write("bad.hcl", c.src);
    DumpRun r = hcldump({f});
    EXPECT_EQ(r.status, 1) << c.src;
    auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["diagnostics"].size(), 1u) << r.out;
    const auto& d = j["diagnostics"][0];
    EXPECT_EQ(d["severity"], "error");
    EXPECT_EQ(d["summary"], c.summary);
    EXPECT_EQ(d["subject"]["start"]["line"], c.line);
    EXPECT_EQ(d["subject"]["start"]["column"], c.column);
  }
}

// Exit 2 for no arguments, an unreadable file, and a vars file that is not a JSON object.
TEST_F(HCLDump, RefusesBadUsage) {
  EXPECT_EQ(hcldump({}).status, 2);
  EXPECT_EQ(hcldump({dir_.path() + "/missing.hcl"}).status, 2);
  std::string f = write("a.hcl", "a = 1\n");
  std::string v = write("v.json", "[1]");
  EXPECT_EQ(hcldump({"--vars", v, f}).status, 2);
}

}  // namespace
