// tessaro-vault-put NAME LOGIN: stores a credential in the current user's
// vault, the password read from the first line of standard input (never
// from the command line, where other users could see it). For the demo and
// the end-to-end tests, which need credentials without a terminal.
#include <iostream>
#include <string>

#include "base/secret.h"
#include "pkg/vault/local/local.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tessaro-vault-put NAME LOGIN < password\n";
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  auto v = tessaro::local::Open();
  if (!v) {
    tessaro::base::Wipe(password);
    std::cerr << "local.open: " << v.error().Message() << "\n";
    return 1;
  }
  tessaro::base::Error err = v->Set(argv[1], argv[2], password);
  tessaro::base::Wipe(password);
  if (err) {
    std::cerr << "vault.set: " << err.Message() << "\n";
    return 1;
  }
  return 0;
}
