/*
 * Turns off core files and the process's dumpable flag, unless the environment variable asks to
 * keep them.
 */
#include "platform/coredump.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/format.h"

namespace tessaro::platform {

base::Error ForbidCoreDumps() {
  const char* asked = std::getenv(std::string(kCoreDumpsVariable).c_str());
  // Only the exact value "1" keeps dumps possible; values such as "true" or "yes" do not.
  if (asked != nullptr && std::string_view(asked) == "1") return {};
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return base::Errorf("prctl: %s", std::strerror(errno));
  // Both the soft and the hard limit are 0, so an unprivileged process cannot raise them again.
  struct rlimit none {0, 0};
  if (::setrlimit(RLIMIT_CORE, &none) != 0) return base::Errorf("setrlimit: %s", std::strerror(errno));
  return {};
}

}  // namespace tessaro::platform
