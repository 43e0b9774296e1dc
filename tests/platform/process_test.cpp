/*
 * Tests RunCommand and LookPath. For RunCommand this same binary runs as the child: with
 * TESSARO_TEST_CHILD set, kIsChild's initializer runs childMain on the process's own arguments and
 * exits before gtest starts. Each child mode prints something the parent's Collector sinks check.
 * The cases cover arguments, environment, empty stdin, draining both pipes, failing sinks, exit
 * status and signals, SIGPIPE handling and start failure. LookPathTest builds a temporary PATH and
 * checks which entries count.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "base/file.h"
#include "base/path.h"
#include "platform/exepath.h"
#include "testutil/tempdir.h"

namespace tessaro::platform {
namespace {

// This test program doubles as the child: started with TESSARO_TEST_CHILD
// set, it does what its arguments say before any test runs, and exits.
std::vector<std::string> ownArguments() {
  // Reads argv from /proc, so the static initializer needs no access to main's arguments.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  // Each argument ends in a NUL; a piece is pushed at each NUL, so an empty argument still gives
  // an empty string.
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] != '\0') continue;
    args.push_back(all.substr(start, i - start));
    start = i + 1;
  }
  return args;
}

int childMain(const std::vector<std::string>& a) {
  // a[0] is the program path and a[1] the mode.
  const std::string& mode = a.size() > 1 ? a[1] : "";
  if (mode == "args") {
    // Brackets make empty arguments and spaces at the edges visible.
    for (size_t i = 2; i < a.size(); ++i) std::printf("[%s]\n", a[i].c_str());
  } else if (mode == "env") {
    const char* v = std::getenv(a[2].c_str());
    std::printf("%s=%s\n", a[2].c_str(), v ? v : "<unset>");
  } else if (mode == "stdin") {
    char buf[64];
    size_t total = 0;
    // Counts bytes until end of input or error; "stdin:0" shows the child's input was already at
    // its end.
    for (ssize_t n; (n = ::read(0, buf, sizeof buf)) > 0;) total += static_cast<size_t>(n);
    std::printf("stdin:%zu\n", total);
  } else if (mode == "flood") {
    // 200 KiB on each stream, interleaved, far beyond a pipe's buffer.
    std::string block(4096, 'o'), eblock(4096, 'e');
    // 50 rounds of 4096 bytes give 204,800 bytes per stream, alternating, so a parent that read
    // only one pipe until it closed would leave the child blocked on the other. The child returns
    // 9 if a write fails.
    for (int i = 0; i < 50; ++i) {
      if (::write(1, block.data(), block.size()) < 0 || ::write(2, eblock.data(), eblock.size()) < 0) return 9;
    }
  } else if (mode == "exit") {
    std::fputs("bye\n", stderr);
    // The exit code comes from the argument, and "bye" on stderr shows stderr is captured on
    // failure too.
    return std::atoi(a[2].c_str());
  } else if (mode == "kill") {
    ::kill(::getpid(), SIGTERM);
  } else if (mode == "sigpipe") {
    struct sigaction sa{};
    sigaction(SIGPIPE, nullptr, &sa);
    // Reports whether the child's SIGPIPE disposition is the default.
    std::printf("sigpipe:%s\n", sa.sa_handler == SIG_DFL ? "default" : "changed");
  }
  // Needed because std::_Exit does not flush stdio, so buffered printf output would be lost.
  std::fflush(stdout);
  return 0;
}

// Runs during static initialization, before any test; in the parent it is simply false.
[[maybe_unused]] const bool kIsChild = [] {
  if (std::getenv("TESSARO_TEST_CHILD") == nullptr) return false;
  // Leaves without running static destructors or gtest.
  std::_Exit(childMain(ownArguments()));
}();

// Collects what a sink is given.
struct Collector {
  // Guards the fields in case RunCommand calls a sink from another thread.
  std::mutex mu;
  std::string data;
  // largest keeps the biggest chunk seen, to compare with kCopyChunk.
  size_t chunks = 0, largest = 0;
  Sink sink() {
    return [this](std::string_view chunk) {
      std::lock_guard lock(mu);
      data += chunk;
      ++chunks;
      largest = std::max(largest, chunk.size());
      // An empty Error means the chunk was accepted.
      return base::Error();
    };
  }
};

Command child(std::vector<std::string> args) {
  // Runs this very binary, found through ExecutablePath, with the child marker added to its
  // environment.
  return Command{*ExecutablePath(), std::move(args), {{"TESSARO_TEST_CHILD", "1"}}};
}

TEST(RunCommand, PassesEveryArgumentExactly) {
  Collector out, err;
  // Spaces, quotes, an empty string, shell syntax, a trailing backslash and an argument starting
  // with a dash must each arrive as one argument.
  auto r = RunCommand(child({"args", "a b", "say \"hi\"", "", "$(x) *", "back\\slash\\", "-P"}), out.sink(), err.sink());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(out.data, "[a b]\n[say \"hi\"]\n[]\n[$(x) *]\n[back\\slash\\]\n[-P]\n");
  EXPECT_FALSE(r->ExitError());
  EXPECT_FALSE(r->CaptureFailed());
}

TEST(RunCommand, AddsToTheEnvironment) {
  testutil::Env env;
  env.Set("TESSARO_PROBE", "parent");
  // The first child must see the inherited value and the second the added one, with its space and
  // quote intact.
  for (auto [cmd, want] : {std::pair{Command(child({"env", "TESSARO_PROBE"})), "TESSARO_PROBE=parent\n"},
                           {child({"env", "SQLCMDPASSWORD"}), "SQLCMDPASSWORD=p w\"d\n"}}) {
    // The extra variable is added to both commands, so an added entry must not hide inherited
    // ones.
    cmd.env.push_back({"SQLCMDPASSWORD", "p w\"d"});
    Collector out, err;
    ASSERT_TRUE(RunCommand(cmd, out.sink(), err.sink()).has_value());
    EXPECT_EQ(out.data, want);
  }
  Command replaced = child({"env", "TESSARO_PROBE"});
  // An added entry whose name the parent also has must override the inherited value.
  replaced.env.push_back({"TESSARO_PROBE", "child"});
  Collector out, err;
  ASSERT_TRUE(RunCommand(replaced, out.sink(), err.sink()).has_value());
  EXPECT_EQ(out.data, "TESSARO_PROBE=child\n");
}

TEST(RunCommand, StandardInputIsEmpty) {
  Collector out, err;
  ASSERT_TRUE(RunCommand(child({"stdin"}), out.sink(), err.sink()).has_value());
  EXPECT_EQ(out.data, "stdin:0\n");
}

TEST(RunCommand, LargeOutputOnBothStreamsArrivesInSmallChunks) {
  Collector out, err;
  auto r = RunCommand(child({"flood"}), out.sink(), err.sink());
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->ExitError());
  EXPECT_EQ(out.data, std::string(200 * 1024, 'o'));
  EXPECT_EQ(err.data, std::string(200 * 1024, 'e'));
  // Each sink call gets at most kCopyChunk bytes, however much the child wrote at once.
  EXPECT_LE(out.largest, kCopyChunk);
  EXPECT_LE(err.largest, kCopyChunk);
}

TEST(RunCommand, AFailingSinkStillDrainsTheChild) {
  Collector err;
  int calls = 0;
  Sink failing = [&](std::string_view) {
    ++calls;
    return base::New("disk full");
  };
  // After its first error the sink must not be called again, yet the error is kept in stdout_error
  // and stderr still gets all 204,800 bytes.
  auto r = RunCommand(child({"flood"}), failing, err.sink());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_status, 0);  // never blocked, so it wrote everything
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r->stdout_error.Message(), "disk full");
  EXPECT_TRUE(r->CaptureFailed());
  EXPECT_EQ(err.data.size(), 200u * 1024);
}

TEST(RunCommand, ASinkWritingToAClosedPipeDoesNotEndTheProgram) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // The read end is closed, so each write fails with EPIPE and would raise SIGPIPE, which by
  // default ends the process.
  Sink to_closed = [&](std::string_view chunk) {
    if (::write(fds[1], chunk.data(), chunk.size()) < 0) return base::New(std::strerror(errno));
    return base::Error();
  };
  Collector err;
  auto r = RunCommand(child({"flood"}), to_closed, err.sink());
  ::close(fds[1]);
  ASSERT_TRUE(r.has_value());
  // The sink's errno text must come back as stdout_error, and the child must still exit 0.
  EXPECT_EQ(r->stdout_error.Message(), std::strerror(EPIPE));
  EXPECT_EQ(r->exit_status, 0);
}

TEST(RunCommand, ReportsHowTheChildEnded) {
  Collector out, err;
  auto r = RunCommand(child({"exit", "3"}), out.sink(), err.sink());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_status, 3);
  // A nonzero status sets exit_status, and ExitError formats it.
  EXPECT_EQ(r->ExitError().Message(), "exit status 3");
  EXPECT_EQ(err.data, "bye\n");
  auto killed = RunCommand(child({"kill"}), out.sink(), err.sink());
  ASSERT_TRUE(killed.has_value());
  EXPECT_EQ(killed->signal, SIGTERM);
  // A death by signal is reported in signal, and ExitError names the signal.
  EXPECT_EQ(killed->ExitError().Message(), "signal: SIGTERM");
}

TEST(RunCommand, TheChildGetsDefaultSignalHandling) {
  struct sigaction ignore{}, old{};
  ignore.sa_handler = SIG_IGN;
  // An ignored disposition survives exec, so a child that reports the default shows RunCommand
  // reset it.
  sigaction(SIGPIPE, &ignore, &old);
  Collector out, err;
  auto r = RunCommand(child({"sigpipe"}), out.sink(), err.sink());
  // Restored before any assertion below could return early.
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(out.data, "sigpipe:default\n");
}

TEST(RunCommand, AProgramThatCannotStartFails) {
  Collector out, err;
  auto r = RunCommand(Command{"/nonexistent/tool", {}, {}}, out.sink(), err.sink());
  ASSERT_FALSE(r.has_value());
  // A program that cannot be executed makes RunCommand itself fail, instead of returning a result
  // with an exit status.
  EXPECT_EQ(r.error().Message(), "start /nonexistent/tool: No such file or directory");
}

class LookPathTest : public ::testing::Test {
 protected:
  // Creates the parent folders and writes a script; the mode alone decides whether it is
  // executable.
  void put(const std::string& rel, mode_t mode) {
    base::MakeDirs(base::Dir(dir / rel));
    ASSERT_FALSE(base::WriteFileAtomic(dir / rel, "#!/bin/true\n", mode));
  }
  testutil::TempDir dir;
  testutil::Env env;
};

TEST_F(LookPathTest, FindsTheFirstExecutableInAbsoluteFolders) {
  put("plain/tool", 0644);
  put("exec/tool", 0755);
  put("later/tool", 0755);
  base::MakeDirs(dir / "dironly/tool");
  // Empty entries, a non-executable file and a folder named tool come before exec; the match in
  // exec (given with a trailing slash) must win over the one in later, with no doubled slash.
  env.Set("PATH", ":" + dir / "plain" + "::" + dir / "dironly" + ":" + dir / "exec/" + ":" + dir / "later");
  auto p = LookPath("tool");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, dir / "exec/tool");
}

TEST_F(LookPathTest, RelativeAndEmptyEntriesDoNotCount) {
  put("cwd/tool", 0755);
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  // The working directory holds an executable tool, so any search of it would succeed.
  ASSERT_EQ(::chdir((dir / "cwd").c_str()), 0);
  struct Case {
    std::string path, name;
  } cases[] = {{"", "tool"}, {".", "tool"}, {"::", "tool"}, {"cwd", "tool"}, {dir.path(), "cwd/tool"},
               {dir / "cwd", "./tool"}, {dir / "cwd", ""}};
  // An empty PATH, ".", bare separators and the relative "cwd" would each reach the working
  // directory. Names containing a slash are not searched even where dir/cwd/tool exists, and an
  // empty name is not searched either. Each must fail with ErrNotFoundInPath.
  for (const auto& c : cases) {
    env.Set("PATH", c.path);
    auto p = LookPath(c.name);
    EXPECT_FALSE(p.has_value()) << c.path << " " << c.name;
    if (!p) {
      EXPECT_TRUE(base::Is(p.error(), ErrNotFoundInPath));
    }
  }
  // With PATH unset, no default search list may find the tool.
  env.Unset("PATH");
  EXPECT_FALSE(LookPath("tool").has_value());
  // A failed ASSERT above would skip this and leave the working directory changed.
  ASSERT_EQ(::chdir(old), 0);
}

}  // namespace
}  // namespace tessaro::platform
