/*
 * Stores and reads the user's secrets in the platform credential store, each under keypath + "/" +
 * key and encoded as UTF-16LE. The encoded bytes are wiped when each function returns.
 */
#include "pkg/vault/wincred.h"

#include "base/secret.h"
#include "base/utf8.h"
#include "platform/credstore.h"

namespace tessaro::vault {
namespace {

// For the key "repository" the target is "tessaro.exe/vault/repository".
std::string target(std::string_view key) { return std::string(keypath) + "/" + std::string(key); }

}  // namespace

base::Error WriteWinCredential(std::string_view key, std::string_view secret) {
  std::string blob = base::ToUTF16LE(secret);
  base::WipeOnExit wipe(blob);
  return base::Wrap("credwrite", platform::WriteCredential(target(key), blob));
}

base::Result<std::string> ReadWinCredential(std::string_view key) {
  auto blob = platform::ReadCredential(target(key));
  if (!blob) return base::Fail(base::Wrap("credread", blob.error()));
  base::WipeOnExit wipe(*blob);
  // UTF-16LE uses two bytes per unit, so an odd length cannot be a complete text.
  if (blob->size() % 2 != 0) return base::Fail(base::Wrap("utf16.decode", base::New("odd number of bytes")));
  return base::FromUTF16LE(*blob);
}

}  // namespace tessaro::vault
