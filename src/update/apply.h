#pragma once
// Replacing a file, by default the running executable, with new bytes: the
// bytes are checked against an expected digest (and, when asked, a
// signature), written durably beside the target, and renamed over it in
// one step, so that the target is never missing or half-written. The old
// file is kept as a hard link beside it while the swap happens.
//
// Side files in the target's folder, named from its base name B: ".B.new"
// (the new bytes) and ".B.old" (the old file); the leading dot hides them.

#include <sys/types.h>

#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "wickra/signature.h"

namespace tessaro::update {

/// Checks a signature of a digest.
class Verifier {
 public:
  virtual ~Verifier() = default;
  /// No error when signature signs digest (made with hash) under key.
  virtual base::Error VerifySignature(std::string_view digest, std::string_view signature, const std::string& hash,
                                      const wickra::PublicKey& key) const = 0;
};

/// A plain function of VerifySignature's shape as a Verifier.
using VerifyFunc = std::function<base::Error(std::string_view digest, std::string_view signature,
                                             const std::string& hash, const wickra::PublicKey& key)>;
std::unique_ptr<Verifier> verifyFn(VerifyFunc fn);

/// The default verifier: a DER-encoded ECDSA signature. Refuses another
/// kind of key ("not a valid ECDSA public key"), bytes that are not one
/// DER signature ("asn1: invalid ECDSA signature") and a mismatch ("failed
/// to verify ecsda signature").
std::unique_ptr<Verifier> NewECDSAVerifier();

/// Turns the old file and a patch into the new file's bytes.
class Patcher {
 public:
  virtual ~Patcher() = default;
  virtual base::Error Patch(std::istream& old_file, std::string_view patch, std::string& out) const = 0;
};

/// The settings of one replacement.
struct Options {
  std::string TargetPath;                  // the running executable when empty
  mode_t TargetMode = 0;                   // 0755 when 0
  std::optional<std::string> Checksum;     // expected digest; an empty one never matches
  const wickra::PublicKey* PublicKey = nullptr;
  std::optional<std::string> Signature;    // signature of the digest of the new bytes
  const update::Verifier* Verifier = nullptr;  // the ECDSA verifier when null
  std::string Hash;                        // digest name known to OpenSSL; "SHA256" when empty
  const update::Patcher* Patcher = nullptr;    // when set, the input is a patch of the target
  std::string OldSavePath;                 // where the old file stays; ".B.old", removed, when empty
};

/// The result of Apply: no error when the target holds the new bytes. When
/// a failure after the swap could not be undone, restore holds why, and
/// the target may hold the new bytes without them being on disk for sure.
struct ApplyError {
  base::Error err;
  base::Error restore;
  explicit operator bool() const { return static_cast<bool>(err); }
};

/// Replaces the target with the bytes of update (read whole, or patched
/// from the target). On any failure the target keeps its old bytes, and the
/// error is returned unwrapped for the caller to report.
ApplyError Apply(std::istream& update, const Options& opts);
ApplyError Apply(std::string_view update, const Options& opts);

/// The restore error of a failed swap, or none.
base::Error RollbackError(const ApplyError& e);

/// The digest of data with the named hash ("SHA256" when empty). Fails
/// with "requested hash function not available" for one OpenSSL lacks.
base::Result<std::string> checksumFor(const std::string& hash, std::string_view data);

/// Hides a file from listings. Here a leading dot hides it already, and
/// the old file of a running program can be removed, so it does nothing.
base::Error hideFile(const std::string& path);

}  // namespace tessaro::update
