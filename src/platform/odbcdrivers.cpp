#include "platform/odbcdrivers.h"

#include <odbcinst.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/format.h"

namespace tessaro::platform {

const base::Error ErrODBCDriverListTooLong = base::New("ODBC driver list too long");

namespace {

// The installer's first queued message, or a generic text when it has none.
std::string InstallerMessage() {
  DWORD code = 0;
  char msg[512] = {};
  WORD len = 0;
  SQLRETURN rc = SQLInstallerError(1, &code, msg, sizeof msg, &len);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return "no installer message";
  return base::Sprintf("%s (installer error %d)", std::string(msg, strnlen(msg, sizeof msg)), code);
}

}  // namespace

base::Result<std::vector<std::string>> InstalledODBCDrivers() {
  // The installer gives no size up front and silently cuts a list that does
  // not fit, so the buffer grows until the list ends before the buffer does.
  constexpr size_t kMax = std::numeric_limits<WORD>::max();
  for (size_t size = 4096;; size = std::min(size * 4, kMax)) {
    std::string buf(size, '\0');
    WORD out = 0;
    if (!SQLGetInstalledDrivers(buf.data(), static_cast<WORD>(size), &out)) {
      return base::Fail(base::New("SQLGetInstalledDrivers: " + InstallerMessage()));
    }
    if (static_cast<size_t>(out) + 1 < size) {
      // A run of names, each ended by NUL, closed by an empty name.
      std::vector<std::string> names;
      size_t end = std::min(static_cast<size_t>(out), size);
      for (size_t i = 0; i < end && buf[i] != '\0';) {
        size_t n = strnlen(buf.data() + i, end - i);
        names.emplace_back(buf.data() + i, n);
        i += n + 1;
      }
      return names;
    }
    if (size == kMax) return base::Fail(ErrODBCDriverListTooLong);
  }
}

}  // namespace tessaro::platform
