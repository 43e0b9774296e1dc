#include "platform/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/format.h"
#include "base/secret.h"

namespace tessaro::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP};

// The state the signal handlers reach; set only while a read runs, which
// the mutex below keeps to one at a time.
struct Prompt {
  int fd = -1;
  termios saved{};
  termios quiet{};
  struct sigaction previous[std::size(kSignals)]{};
  struct sigaction previous_cont{};
};
Prompt g_prompt;
std::mutex g_mu;

int slot(int sig) {
  for (size_t i = 0; i < std::size(kSignals); ++i)
    if (kSignals[i] == sig) return static_cast<int>(i);
  return -1;
}

void onSignal(int sig);

void installHandler(int sig) {
  struct sigaction sa{};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// Restores the terminal, then hands the signal to what was there before
// the read: it is raised again with the old disposition, and is delivered
// when this handler returns. After a stop, SIGCONT turns echo off again.
void onSignal(int sig) {
  int saved_errno = errno;
  if (sig == SIGCONT) {
    tcsetattr(g_prompt.fd, TCSANOW, &g_prompt.quiet);
    installHandler(SIGTSTP);
    errno = saved_errno;
    return;
  }
  tcsetattr(g_prompt.fd, TCSANOW, &g_prompt.saved);
  int i = slot(sig);
  if (i >= 0) sigaction(sig, &g_prompt.previous[i], nullptr);
  raise(sig);
  errno = saved_errno;
}

// Appends chunk to out; when out must grow, the old buffer is wiped first
// so that no copy of the secret is left behind in freed memory.
void appendSecret(std::string& out, const char* chunk, size_t n) {
  if (out.size() + n > out.capacity()) {
    std::string bigger;
    bigger.reserve(2 * (out.size() + n));
    bigger = out;
    base::Wipe(out);
    out.swap(bigger);
  }
  out.append(chunk, n);
}

}  // namespace

const base::Error ErrNotATerminal = base::New("not a terminal");

base::Result<std::string> ReadSecretLine(int fd) {
  std::lock_guard lock(g_mu);
  termios saved{};
  if (!isatty(fd) || tcgetattr(fd, &saved) != 0) return base::Fail(ErrNotATerminal);
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  quiet.c_lflag |= ICANON;

  // Block the signals while the handlers and the mode change, so that none
  // lands between the two.
  sigset_t block, old_mask;
  sigemptyset(&block);
  for (int sig : kSignals) sigaddset(&block, sig);
  sigaddset(&block, SIGCONT);
  pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  g_prompt.fd = fd;
  g_prompt.saved = saved;
  g_prompt.quiet = quiet;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(kSignals[i], &sa, &g_prompt.previous[i]);
  }
  {
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGCONT, &sa, &g_prompt.previous_cont);
  }
  base::Error err;
  if (tcsetattr(fd, TCSANOW, &quiet) != 0) err = base::Errorf("set terminal mode: %s", std::strerror(errno));
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

  std::string line;
  line.reserve(256);
  char chunk[256];
  bool ended = false;
  while (!err && !ended) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = base::Errorf("read terminal: %s", std::strerror(errno));
      break;
    }
    if (n == 0) {
      if (line.empty()) err = base::New("EOF");
      break;
    }
    size_t len = static_cast<size_t>(n);
    if (const void* nl = std::memchr(chunk, '\n', len)) {
      len = static_cast<size_t>(static_cast<const char*>(nl) - chunk);
      ended = true;
    }
    appendSecret(line, chunk, len);
  }
  explicit_bzero(chunk, sizeof chunk);

  pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  tcsetattr(fd, TCSANOW, &saved);
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_prompt.previous[i], nullptr);
  sigaction(SIGCONT, &g_prompt.previous_cont, nullptr);
  g_prompt.fd = -1;
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (err) {
    base::Wipe(line);
    return base::Fail(err);
  }
  return line;
}

}  // namespace tessaro::platform
