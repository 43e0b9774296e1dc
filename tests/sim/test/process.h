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

/// A child program running beside the test, its output on a pipe. The
/// destructor kills it if it still runs.
class Child {
 public:
  /// Starts argv[0] (a path or a name on PATH) without a shell; with
  /// max_files, its descriptor limit is lowered to that many.
  static bool Start(const std::vector<std::string>& argv, Child* out, int max_files = 0);
  /// Its process id.
  int pid() const { return pid_; }
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  /// The next line of its output (without the line end), waiting at most
  /// timeout_ms; false at its end or on time-out.
  bool ReadLine(std::string* line, int timeout_ms);
  /// Sends a signal.
  void Signal(int sig);
  /// Waits at most timeout_ms for it to end, killing it after; its exit
  /// code, or -1 when it was killed or ended by a signal.
  int Wait(int timeout_ms);

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

/// True when a program of that name is on PATH.
bool OnPath(const std::string& program);

}  // namespace tessaro::sim::test
