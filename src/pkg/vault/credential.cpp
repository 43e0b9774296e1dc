/*
 * Checks a typed password against a credential either as clear text or as a SQL Server hash, and
 * builds a masked display form. Test chooses the path through Hashed. testHashed decodes the hex,
 * checks the version bytes, rebuilds version, salt and SHA-512 of the UTF-16LE password plus the
 * salt, and compares it with the stored bytes in one constant-time step while wiping the temporary
 * buffers.
 */
#include "pkg/vault/credential.h"

#include "base/encoding.h"
#include "base/format.h"
#include "base/secret.h"
#include "base/utf8.h"
#include "platform/crypto.h"

namespace tessaro::vault {
namespace {

constexpr size_t kHashTextLength = 142;

}  // namespace

// A prefix test on the text only, case-sensitive; it does not check length or hex.
bool Credential::Hashed() const { return Password.starts_with("0x0200") || Password.starts_with("0x0100"); }

base::Result<bool> Credential::Test(std::string_view typed) const {
  if (Hashed()) return testHashed(typed, Password);
  return base::ConstantTimeEqual(typed, Password);
}

std::string Credential::Masked() const {
  // Both counts are in characters, not bytes; a hash shows "0x0200" plus its next four characters.
  std::string_view prefix = base::CutRunes(Password, Hashed() ? 10 : 2);
  size_t n = base::RuneCount(Password);
  std::string count = base::Comma(static_cast<std::int64_t>(n)) + (n == 1 ? " char" : " chars");
  return base::Sprintf("%s... (%s)", prefix, count);
}

base::Result<bool> testHashed(std::string_view typed, std::string_view hash) {
  if (hash.size() != kHashTextLength)
    return base::Fail(base::Errorf("bad password hash length: want 142; got: %d", hash.size()));
  // Skips the "0x" prefix, leaving 140 hex characters, which are 70 bytes.
  auto stored = base::HexDecode(hash.substr(2));
  if (!stored) return base::Fail(base::Wrap("hex.decodestring", stored.error()));
  // Bytes 0 and 1 are the version, 02 00; bytes 2 to 5 are the salt.
  if ((*stored)[0] != '\x02' || (*stored)[1] != '\x00') return base::Fail(base::New("invalid hash version"));
  std::string salt = stored->substr(2, 4);
  std::string ucs2 = str2ucs2(typed);
  base::WipeOnExit wipeUCS2(ucs2);
  // Room for both parts first, so that appending leaves no copy of the
  // password behind in a freed buffer.
  std::string input;
  base::WipeOnExit wipeInput(input);
  input.reserve(ucs2.size() + salt.size());
  input.append(ucs2).append(salt);
  // Rebuilding version and salt into expected lets one comparison cover the whole stored value.
  std::string expected = stored->substr(0, 6) + platform::SHA512(input);
  bool match = base::ConstantTimeEqual(expected, *stored);
  base::Wipe(expected);
  return match;
}

std::string str2ucs2(std::string_view text) { return base::ToUTF16LE(text); }

}  // namespace tessaro::vault
