/*
 * Starts client programs for tests with fork and execvpe, routing their output through pipes.
 * RunProcess runs one program to its end: a single poll loop writes the input and reads the merged
 * output until the output ends or the deadline passes, then reaps the child. Child keeps a program
 * running beside the test: Start creates its output pipe, ReadLine cuts that output into lines,
 * and Wait or the destructor reaps it, killing it if it outlives the wait. OnPath checks PATH for
 * an executable file of a given name.
 */
#include "sim/test/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tessaro::sim::test {

// An unset PATH counts as empty and gives false; empty entries, as from "::" or a trailing colon,
// are skipped rather than read as the current directory.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "";
  size_t at = 0;
  // at can reach p.size() after a trailing colon, which yields one last, empty entry.
  while (at <= p.size()) {
    size_t colon = p.find(':', at);
    std::string dir = p.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return false;
}

namespace {

// Starts argv with the environment plus env, its output (both streams) on
// out_fd and, when in_fd is not -1, its input from in_fd; max_files, when
// not 0, is its descriptor limit. -1 on failure.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in_fd, int out_fd,
            int max_files = 0) {
  // Everything the child needs is built before fork: the inherited environment with env appended
  // after it, and pointer arrays into those strings, which stay valid because the vectors no
  // longer change.
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  for (const auto& e : env) envs.push_back(e);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    // dup2 copies carry no close-on-exec flag, so the child keeps these descriptors across exec
    // while the O_CLOEXEC originals close.
    if (in_fd >= 0) ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(out_fd, 2);
    if (max_files > 0) {
      rlimit rl{static_cast<rlim_t>(max_files), static_cast<rlim_t>(max_files)};
      // Exit code 126 for a failed limit and 127 for a failed exec keep these failures apart from
      // the program's own codes.
      if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) ::_exit(126);
    }
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  // -1 when fork fails.
  return pid;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input, int timeout_seconds,
                         const std::vector<std::string>& env) {
  ProcessResult res;
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return res;
  if (::pipe2(out, O_CLOEXEC) != 0) return res;
  // The parent closes its copies of the child's ends right after, so the output reaches its end
  // once the child, and anything it left running, closes it.
  pid_t pid = spawn(argv, env, in[0], out[1]);
  ::close(in[0]);
  ::close(out[1]);
  if (pid < 0) {
    ::close(in[1]);
    ::close(out[0]);
    return res;
  }
  // A child that exits without reading then makes write fail with EPIPE instead of killing the
  // test process.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  // Empty input closes the child's standard input at once, so the child sees its end.
  if (input.empty()) ::close(in[1]);
  bool in_open = !input.empty();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // At the deadline the child is killed; the waitpid below still reaps it.
    if (left.count() <= 0) {
      res.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // Writing and reading in one loop means a child blocked on a full output pipe cannot stall the
    // writer; poll ignores the -1 descriptor once input is closed.
    pollfd p[2] = {{out[0], POLLIN, 0}, {in_open ? in[1] : -1, POLLOUT, 0}};
    // An interrupted poll simply goes round again.
    if (::poll(p, 2, static_cast<int>(left.count())) < 0) continue;
    if (p[1].revents & (POLLOUT | POLLERR | POLLHUP)) {
      ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A failed write, such as EPIPE, also closes the input.
      if (n < 0 || written == input.size()) {
        ::close(in[1]);
        in_open = false;
      }
    }
    if (p[0].revents & (POLLIN | POLLHUP)) {
      char buf[4096];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      // The end of the output, or a read error, ends the loop.
      if (n <= 0) break;
      res.output.append(buf, static_cast<size_t>(n));
    }
  }
  if (in_open) ::close(in[1]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // exit_code stays -1 after a time-out or when a signal ended the program.
  if (!res.timed_out && WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
  return res;
}

bool Child::Start(const std::vector<std::string>& argv, Child* c, int max_files) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  // With no input redirection, the child keeps the test's standard input.
  pid_t pid = spawn(argv, {}, -1, out[1], max_files);
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    return false;
  }
  c->pid_ = pid;
  c->out_ = out[0];
  return true;
}

Child::~Child() {
  // Wait(0) reaps a finished child, or kills and then reaps a running one.
  if (pid_ > 0) Wait(0);
  if (out_ >= 0) ::close(out_);
}

bool Child::ReadLine(std::string* line, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Complete lines already buffered are returned before any new read, even after the output has
    // ended; a last line without a line feed is never returned.
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      *line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    // A poll that times out or is interrupted loops back to the deadline check.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[1024];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

void Child::Signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

int Child::Wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Checks without blocking, every 10 ms.
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      // pid_ becomes -1 on both paths, so a later Wait returns -1 and Signal does nothing.
      pid_ = -1;
      return -1;
    }
    ::usleep(10000);
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tessaro::sim::test
