// tessaro-sim: runs the SQL Server simulator until SIGINT or SIGTERM.

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/format.h"
#include "sim/server.h"

namespace {

constexpr const char* kUsage =
    "usage: tessaro-sim --state FILE [--listen 127.0.0.1:PORT] [--journal FILE] [--cert FILE --key FILE]\n"
    "                   [--max-connections N]\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "tessaro-sim: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessaro;
  std::string state_file;
  sim::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Takes the next argument as the flag's value and advances i past it, so the loop does not
    // read it as a flag; returns false when the flag is the last argument.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string listen;
    bool ok = true;
    if (a == "--state") ok = value(state_file);
    else if (a == "--journal") ok = value(options.journal_file);
    else if (a == "--cert") ok = value(options.cert_file);
    else if (a == "--key") ok = value(options.key_file);
    else if (a == "--listen") {
      ok = value(listen);
      auto colon = listen.rfind(':');
      if (ok && colon == std::string::npos) return fail(base::Sprintf("--listen %s: want 127.0.0.1:PORT", listen));
      if (ok) {
        options.host = listen.substr(0, colon);
        char* end = nullptr;
        long port = std::strtol(listen.c_str() + colon + 1, &end, 10);
        if (*end != '\0' || port < 0 || port > 65535) return fail(base::Sprintf("--listen %s: bad port", listen));
        options.port = static_cast<uint16_t>(port);
      }
    } else if (a == "--max-connections") {
      std::string n;
      ok = value(n);
      if (ok) {
        char* end = nullptr;
        errno = 0;
        // strtoull accepts a leading minus and negates the value, which is why '-' is refused
        // explicitly; errno reports a value too large to hold.
        unsigned long long v = std::strtoull(n.c_str(), &end, 10);
        if (n.empty() || n[0] == '-' || *end != '\0' || errno != 0 || v == 0)
          return fail(base::Sprintf("--max-connections %s: want a whole number above 0", n));
        options.max_connections = static_cast<size_t>(v);
      }
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
    // Reached with ok false only when a flag was given without its value.
    if (!ok) return fail(base::Sprintf("%s needs a value", a));
  }
  if (state_file.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto state = sim::State::Load(state_file);
  if (!state) return fail(state.error().Message());

  // Signals are taken by sigwait below, so every thread blocks them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Blocked before Start, so threads it creates inherit the mask and the signals can only reach
  // sigwait.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  auto server = sim::Server::Start(std::move(*state), options);
  if (!server) return fail(server.error().Message());
  std::printf("listening on %s\n", (*server)->Address().c_str());
  std::fflush(stdout);
  int sig = 0;
  // Waits here until SIGINT or SIGTERM arrives, then stops the server and exits with status 0.
  sigwait(&set, &sig);
  (*server)->Stop();
  return 0;
}
