// The tessaro command.
#include <iostream>

#include "platform/coredump.h"
#include "tessaro/cmd/cmd.h"

int main(int argc, char** argv) {
  // Before any secret is read: a core file would hold every password of
  // the run.
  if (tessaro::base::Error err = tessaro::platform::ForbidCoreDumps())
    std::cerr << "core dumps: " << err.Message() << "\n";
  return tessaro::cmd::Execute(argc, argv);
}
