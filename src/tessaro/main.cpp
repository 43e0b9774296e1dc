// The tessaro command.
#include "tessaro/cmd/cmd.h"

int main(int argc, char** argv) { return tessaro::cmd::Execute(argc, argv); }
