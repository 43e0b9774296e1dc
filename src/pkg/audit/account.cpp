/*
 * Looks up the effective user's name in the password database with the reentrant call, growing the
 * buffer it fills until the lookup fits.
 */
#include "pkg/audit/account.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/format.h"

namespace tessaro::audit {

base::Result<std::string> currentAccount() {
  uid_t uid = ::geteuid();
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it suggests no size, so 1024 bytes is the starting size then.
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 1024);
  for (;;) {
    struct passwd pw{};
    struct passwd* found = nullptr;
    int rc = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
    // ERANGE means the buffer was too small: it doubles (1024, 2048, …) while under 1 MiB; an
    // ERANGE at 1 MiB falls through and fails.
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0) return base::Fail(base::Errorf("user %d: %s", uid, std::strerror(rc)));
    if (found == nullptr) return base::Fail(base::Errorf("user %d: unknown user id", uid));
    return std::string(pw.pw_name);
  }
}

}  // namespace tessaro::audit
