/*
 * Starts a program with url as its single argument through posix_spawnp, which searches PATH and
 * uses no shell, then waits for it and turns a failed start, a failed wait, a killing signal or a
 * nonzero exit status into an error.
 */
#include "platform/opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"

extern char** environ;

namespace tessaro::platform {

base::Error OpenURL(const std::string& url, const std::string& program) {
  // argv needs modifiable char pointers, so both strings are copied instead of casting const away
  // from the parameters.
  std::string arg0 = program, arg1 = url;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return base::Errorf("start %s: %s", program, std::strerror(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return base::Errorf("wait for %s: %s", program, std::strerror(errno));
  }
  if (WIFSIGNALED(status)) return base::Errorf("%s: killed by signal %d", program, WTERMSIG(status));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    return base::Errorf("%s: exit status %d", program, WEXITSTATUS(status));
  return {};
}

}  // namespace tessaro::platform
