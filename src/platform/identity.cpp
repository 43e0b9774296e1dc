/*
 * Reports the host name and the name of the effective user.
 */
#include "platform/identity.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/format.h"

namespace tessaro::platform {

base::Result<std::string> HostName() {
  char buf[HOST_NAME_MAX + 1] = "";
  if (::gethostname(buf, sizeof buf) != 0) return base::Fail(base::Errorf("gethostname: %s", std::strerror(errno)));
  // gethostname need not terminate a truncated name, so the last byte is forced to zero.
  buf[HOST_NAME_MAX] = '\0';
  return std::string(buf);
}

base::Result<std::string> UserName() {
  // The effective user id is used, so under setuid the name is that of the effective user rather
  // than the caller's real user.
  uid_t uid = ::geteuid();
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it gives no size hint, so 1024 bytes is the starting size in that
  // case.
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 1024);
  for (;;) {
    passwd pw{};
    passwd* found = nullptr;
    int rc = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
    // ERANGE means the buffer is too small, so it doubles up to 1 MiB. Past that size ERANGE is
    // reported as a lookup failure.
    if (rc == ERANGE && buf.size() < (size_t{1} << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0) return base::Fail(base::Errorf("user: lookup userid %d: %s", uid, std::strerror(rc)));
    // A zero result with no entry found means the id has no password entry.
    if (found == nullptr || found->pw_name == nullptr) return base::Fail(base::Errorf("user: unknown userid %d", uid));
    return std::string(found->pw_name);
  }
}

}  // namespace tessaro::platform
