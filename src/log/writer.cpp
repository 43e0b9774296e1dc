/*
 * Supplies the console sink: one stateless writer over stdout, constant-initialized so Console()
 * returns the same object even during static startup.
 */
#include "log/writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace tessaro::log {
namespace {

class StdoutWriter final : public Writer {
 public:
  base::Error Write(std::string_view data) override {
    size_t n = std::fwrite(data.data(), 1, data.size(), stdout);
    if (std::fflush(stdout) != 0 || n != data.size()) {
      // Captured first; clearerr then resets stdout's error flag for the next write.
      int e = errno;
      std::clearerr(stdout);
      return base::New(std::string("write stdout: ") + std::strerror(e));
    }
    return {};
  }
};

}  // namespace

Writer& Console() {
  static constinit StdoutWriter w;
  return w;
}

}  // namespace tessaro::log
