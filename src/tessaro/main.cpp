// The tessaro command. Until the command tree exists it knows one command,
// "version", which prints a placeholder line.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "version") == 0) {
    std::printf("tessaro (development build; version information is not built in yet)\n");
    return 0;
  }
  std::fprintf(stderr, "usage: tessaro version\n");
  return 1;
}
