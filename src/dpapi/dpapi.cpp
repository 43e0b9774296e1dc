/*
 * Wraps the platform's per-user protect and unprotect calls with Base64 at the text boundary.
 * Decrypt shares DecryptEntropy's path with empty entropy, and each platform failure is wrapped in
 * two levels of context.
 */
#include "dpapi/dpapi.h"

#include "base/encoding.h"
#include "platform/protect.h"

namespace tessaro::dpapi {

base::Result<std::string> Encrypt(std::string_view text) {
  auto blob = platform::Protect(text);
  if (!blob) return base::Fail(base::Wrap("encryptbytes", base::Wrap("procencryptdata", blob.error())));
  return base::Base64Encode(*blob);
}

base::Result<std::string> Decrypt(std::string_view text) { return DecryptEntropy(text, {}); }

base::Result<std::string> DecryptEntropy(std::string_view text, std::string_view entropy) {
  // Decoding comes first, so bad Base64 never reaches Unprotect.
  auto blob = base::Base64Decode(text);
  if (!blob) return base::Fail(base::Wrap("decodestring", blob.error()));
  auto clear = platform::Unprotect(*blob, entropy);
  if (!clear) return base::Fail(base::Wrap("decryptbytes", base::Wrap("procdecryptdata", clear.error())));
  return clear;
}

}  // namespace tessaro::dpapi
