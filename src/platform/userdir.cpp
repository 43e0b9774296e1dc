/*
 * Picks the user's data folder: an absolute XDG_DATA_HOME after cleaning, else HOME joined with
 * .local/share; a relative XDG_DATA_HOME is ignored.
 */
#include "platform/userdir.h"

#include <stdlib.h>

#include "base/path.h"

namespace tessaro::platform {

base::Result<std::string> UserDataDir() {
  const char* xdg = ::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return base::CleanPath(xdg);
  const char* home = ::getenv("HOME");
  if (home && home[0] != '\0') return base::JoinPath(home, ".local/share");
  return base::Fail(base::New("no user data folder: neither XDG_DATA_HOME nor HOME is set"));
}

}  // namespace tessaro::platform
