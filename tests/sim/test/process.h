#pragma once
// Running a client program for a test: argument vector, standard input,
// merged output, and a time-out after which it is killed.

#include <string>
#include <vector>

namespace tessaro::sim::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not start or was killed
  bool timed_out = false;
  std::string output;  // standard output and standard error
};

/// Runs argv[0] (searched on PATH) without a shell, with extra environment
/// entries ("NAME=value"), feeding input and waiting at most
/// timeout_seconds.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input, int timeout_seconds,
                         const std::vector<std::string>& env = {});

/// True when a program of that name is on PATH.
bool OnPath(const std::string& program);

}  // namespace tessaro::sim::test
