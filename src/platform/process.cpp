#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/format.h"
#include "base/secret.h"
#include "base/utf8.h"

extern char** environ;

namespace tessaro::platform {
namespace {

// Closes a descriptor once.
struct FD {
  int fd = -1;
  FD() = default;
  FD(const FD&) = delete;
  FD& operator=(const FD&) = delete;
  ~FD() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Copies the read end of a pipe into sink until the stream ends. Runs on
// its own thread with SIGPIPE blocked, so that a sink writing to a closed
// pipe gets EPIPE instead of ending the program; a SIGPIPE left pending is
// taken before the next chunk.
void copy(int fd, const Sink& sink, base::Error& failure) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  char buf[kCopyChunk];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (failure) continue;  // keep draining so the child never blocks
    failure = sink(std::string_view(buf, static_cast<size_t>(n)));
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      timespec zero{0, 0};
      sigtimedwait(&pipe_only, nullptr, &zero);
    }
  }
}

// True for a proxy variable (HTTPS_PROXY, http_proxy, ALL_PROXY, NO_PROXY,
// ...): its name ends in "_proxy" in any case.
bool proxyVariable(std::string_view entry) {
  return base::Lower(entry.substr(0, entry.find('='))).ends_with("_proxy");
}

// The environment of the child: this process's without its proxy
// variables (they may carry the proxy's password, and no child needs
// them), with cmd.env set over it.
std::vector<std::string> childEnvironment(const Command& cmd) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool replaced = proxyVariable(entry);
    for (const auto& [name, value] : cmd.env)
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
        replaced = true;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : cmd.env) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

base::Error Outcome::ExitError() const {
  if (signal != 0) {
    const char* name = sigabbrev_np(signal);
    return base::Errorf("signal: %s", name ? std::string("SIG") + name : std::to_string(signal));
  }
  if (exit_status != 0) return base::Errorf("exit status %d", exit_status);
  return {};
}

base::Result<Outcome> RunCommand(const Command& cmd, const Sink& out, const Sink& err) {
  auto startError = [&](int code) {
    return base::Fail(base::Errorf("start %s: %s", cmd.path, std::strerror(code)));
  };
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return startError(errno);
  FD out_r, out_w, err_r, err_w;
  out_r.fd = out_pipe[0];
  out_w.fd = out_pipe[1];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return startError(errno);
  err_r.fd = err_pipe[0];
  err_w.fd = err_pipe[1];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with no blocked signals and the default action for
  // the ones this program may ignore.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_text{cmd.path};
  argv_text.insert(argv_text.end(), cmd.args.begin(), cmd.args.end());
  std::vector<std::string> env_text = childEnvironment(cmd);
  auto argv = pointers(argv_text);
  auto envp = pointers(env_text);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, cmd.path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  for (auto& e : env_text) base::Wipe(e);
  if (rc != 0) return startError(rc);

  // Only the child holds the write ends now: the copies end when it does.
  out_w.reset();
  err_w.reset();
  Outcome outcome;
  std::thread out_copier([&] { copy(out_r.fd, out, outcome.stdout_error); });
  std::thread err_copier([&] { copy(err_r.fd, err, outcome.stderr_error); });
  out_copier.join();
  err_copier.join();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  } else {
    outcome.exit_status = WEXITSTATUS(status);
  }
  return outcome;
}

const base::Error ErrNotFoundInPath = base::New("executable file not found in $PATH");

base::Result<std::string> LookPath(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return base::Fail(ErrNotFoundInPath);
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    std::string_view dir = dirs.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    start = colon == std::string_view::npos ? dirs.size() + 1 : colon + 1;
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate(dir);
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0)
      return candidate;
  }
  return base::Fail(ErrNotFoundInPath);
}

}  // namespace tessaro::platform
