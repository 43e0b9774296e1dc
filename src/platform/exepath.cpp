/*
 * Finds the running executable's path by reading the /proc/self/exe link.
 */
#include "platform/exepath.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/format.h"

namespace tessaro::platform {

base::Result<std::string> ExecutablePath() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return base::Fail(base::Errorf("readlink /proc/self/exe: %s", std::strerror(errno)));
    // readlink adds no terminator and truncates silently, so a result that fills the buffer may be
    // cut short. The buffer therefore doubles from 4096 until the link fits with room to spare.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace tessaro::platform
