// How long `tessaro version` takes from start to exit, and how much of it
// the command tree costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>

#include "tessaro/cmd/cmd.h"

// Declared here so that each spawned child gets the benchmark's own environment through
// posix_spawn.
extern char** environ;

namespace {

void VersionProcess(benchmark::State& state) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's descriptor 1 is opened on /dev/null, so each run still writes its version line but
  // nothing reaches the benchmark's report.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // posix_spawn takes argv as non-const char*, so the arguments live in writable arrays and not in
  // string literals.
  char exe[] = TESSARO_EXE;
  char version[] = "version";
  char* argv[] = {exe, version, nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, exe, &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start tessaro");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal or exiting non-zero ends the benchmark with an error, so a failed
    // run is never timed as a result.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("tessaro version failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(VersionProcess)->Unit(benchmark::kMillisecond);

void VersionInProcess(benchmark::State& state) {
  std::ostringstream out, err;
  for (auto _ : state) {
    // Emptying out each round keeps its buffer from growing over iterations; err is not emptied.
    out.str("");
    // Times only the command tree's dispatch of "version", with no process start or exit.
    benchmark::DoNotOptimize(tessaro::cmd::Execute({"version"}, out, err));
  }
}
BENCHMARK(VersionInProcess)->Unit(benchmark::kMicrosecond);

}  // namespace
