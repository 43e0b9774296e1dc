/*
 * Replaces a target file, by default the running executable, with new bytes that may first be
 * patched against it and checked by checksum or signature. Apply reads a stream or takes the
 * bytes, then hands them to detail::Apply with a FileOps that makes the file system calls.
 * detail::Apply writes the bytes to a hidden ".name.new" file beside the target, hard-links the
 * target to a ".name.old" path, renames the new file over the target and syncs the directory,
 * removing work files when a step fails. The ApplyError it returns carries the failure and,
 * separately, any failure to put the old file back, which RollbackError reads.
 */
#include "update/apply.h"

#include <fcntl.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/encoding.h"
#include "base/format.h"
#include "base/path.h"
#include "platform/exepath.h"
#include "update/fileops.h"

namespace tessaro::update {
namespace {

// Reads errno when called, so it must come right after the failing system call.
base::Error sysError(std::string_view op, const std::string& path) {
  return base::Errorf("%s %s: %s", op, path, std::strerror(errno));
}

class FuncVerifier : public Verifier {
 public:
  explicit FuncVerifier(VerifyFunc fn) : fn_(std::move(fn)) {}
  base::Error VerifySignature(std::string_view digest, std::string_view signature, const std::string& hash,
                              const wickra::PublicKey& key) const override {
    return fn_(digest, signature, hash, key);
  }

 private:
  VerifyFunc fn_;
};

// The digest is the raw hash of the bytes to install; the hash name is unused, and the key must be
// ECDSA with a DER-encoded signature.
base::Error verifyECDSA(std::string_view digest, std::string_view signature, const std::string&,
                        const wickra::PublicKey& key) {
  if (!wickra::IsECDSAKey(key.get())) return base::New("not a valid ECDSA public key");
  const auto* p = reinterpret_cast<const unsigned char*>(signature.data());
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(
      d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(signature.size())), ECDSA_SIG_free);
  if (!sig) return base::New("asn1: invalid ECDSA signature");
  // Verify the re-encoded form: trailing bytes after the signature are
  // ignored, as a DER reader that returns the rest does.
  unsigned char* der = nullptr;
  int len = i2d_ECDSA_SIG(sig.get(), &der);
  bool ok = len > 0 && wickra::VerifyDigest(key.get(), digest,
                                            std::string_view(reinterpret_cast<char*>(der), static_cast<size_t>(len)));
  OPENSSL_free(der);
  return ok ? base::Error() : base::New("failed to verify ecsda signature");
}

// The bytes to install: the update itself, or the patcher's result of the
// target and the update.
base::Result<std::string> newBytes(std::string_view update, const Options& opts, const std::string& target) {
  // Without a patcher the update is the new file itself; with one, the current target is read and
  // patched, so the checks run on the patched result rather than the patch.
  if (opts.Patcher == nullptr) return std::string(update);
  std::ifstream old(target, std::ios::binary);
  if (!old) return base::Fail(sysError("open", target));
  std::string out;
  if (base::Error err = opts.Patcher->Patch(old, update, out)) return base::Fail(err);
  return out;
}

base::Error verifyChecksum(const Options& opts, std::string_view data) {
  auto sum = checksumFor(opts.Hash, data);
  if (!sum) return sum.error();
  // Both sides are raw digest bytes compared exactly; hex is only for the message.
  if (*sum != *opts.Checksum)
    return base::Errorf("Updated file has wrong checksum. Expected: %s, got: %s", base::HexEncode(*opts.Checksum),
                        base::HexEncode(*sum));
  return {};
}

base::Error verifySignature(const Options& opts, std::string_view data) {
  auto sum = checksumFor(opts.Hash, data);
  if (!sum) return sum.error();
  static const std::unique_ptr<Verifier> ecdsa = NewECDSAVerifier();
  const Verifier& v = opts.Verifier ? *opts.Verifier : *ecdsa;
  return v.VerifySignature(*sum, *opts.Signature, opts.Hash.empty() ? "SHA256" : opts.Hash, *opts.PublicKey);
}

}  // namespace

std::unique_ptr<Verifier> verifyFn(VerifyFunc fn) { return std::make_unique<FuncVerifier>(std::move(fn)); }

std::unique_ptr<Verifier> NewECDSAVerifier() { return verifyFn(verifyECDSA); }

base::Result<std::string> checksumFor(const std::string& hash, std::string_view data) {
  // An empty hash name means SHA256; a name OpenSSL cannot fetch, or a failed digest, gives the
  // same error.
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, hash.empty() ? "SHA256" : hash.c_str(),
                                                                  nullptr),
                                                     EVP_MD_free);
  if (!md) return base::Fail(base::New("requested hash function not available"));
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, md.get(), nullptr) != 1)
    return base::Fail(base::New("requested hash function not available"));
  return std::string(reinterpret_cast<char*>(out), len);
}

base::Error hideFile(const std::string&) { return {}; }

base::Error RollbackError(const ApplyError& e) { return e.restore; }

ApplyError Apply(std::istream& update, const Options& opts) {
  // Reads the whole stream; only a hard read error fails, since reaching end of stream is the
  // normal finish.
  std::string data((std::istreambuf_iterator<char>(update)), std::istreambuf_iterator<char>());
  if (update.bad()) return {base::New("reading the update failed"), {}};
  return Apply(data, opts);
}

ApplyError Apply(std::string_view update, const Options& opts) {
  detail::FileOps ops;
  return detail::Apply(update, opts, ops);
}

namespace detail {

base::Error FileOps::Remove(const std::string& path) {
  // A file already gone counts as removed, so callers can clear paths that may not exist.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return sysError("remove", path);
  return {};
}

base::Error FileOps::WriteNew(const std::string& path, std::string_view data, mode_t mode) {
  // O_EXCL and O_NOFOLLOW make the create fail if anything, a symlink included, already sits at
  // the path.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return sysError("create", path);
  base::Error err;
  // The creation mode passes through the umask; the file gets exactly mode.
  if (::fchmod(fd, mode) != 0) err = sysError("chmod", path);
  // Loops because write may write fewer bytes than asked, and retries when interrupted by a
  // signal.
  for (size_t off = 0; !err && off < data.size();) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = sysError("write", path);
    else off += static_cast<size_t>(n);
  }
  // The data is synced before the file is renamed into place; a close error is reported only if
  // nothing failed earlier.
  if (!err && ::fsync(fd) != 0) err = sysError("sync", path);
  if (::close(fd) != 0 && !err) err = sysError("close", path);
  return err;
}

base::Error FileOps::Link(const std::string& from, const std::string& to) {
  // The hard link keeps the current target reachable under the old path once the rename replaces
  // the name; link fails if that path exists, hence the remove before it.
  if (::link(from.c_str(), to.c_str()) != 0) return sysError("link", from + " " + to);
  return {};
}

base::Error FileOps::Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return sysError("rename", from + " " + to);
  return {};
}

base::Error FileOps::SyncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return sysError("open", dir);
  base::Error err;
  if (::fsync(fd) != 0) err = sysError("sync", dir);
  ::close(fd);
  return err;
}

ApplyError Apply(std::string_view update, const Options& given, FileOps& ops) {
  // A signature and a public key must come together; either alone fails before anything is read or
  // written.
  if (given.Signature && given.PublicKey == nullptr) return {base::New("no public key to verify signature with"), {}};
  if (given.PublicKey != nullptr && !given.Signature) return {base::New("No signature to verify with"), {}};
  // Works on a copy so the defaults filled in below, mode 0755 and the running executable's path,
  // do not reach the caller.
  Options opts = given;
  if (opts.TargetMode == 0) opts.TargetMode = 0755;
  if (opts.TargetPath.empty()) {
    auto exe = platform::ExecutablePath();
    if (!exe) return {exe.error(), {}};
    opts.TargetPath = base::CleanPath(*exe);
  }
  const std::string& target = opts.TargetPath;
  auto data = newBytes(update, opts, target);
  if (!data) return {data.error(), {}};
  if (opts.Checksum) {
    if (base::Error err = verifyChecksum(opts, *data)) return {err, {}};
  }
  if (opts.Signature) {
    if (base::Error err = verifySignature(opts, *data)) return {err, {}};
  }

  std::string dir = base::Dir(target), name = base::Base(target);
  // Both work files sit in the target's directory: a target "/opt/t/tessaro" uses
  // "/opt/t/.tessaro.new" and, without OldSavePath, "/opt/t/.tessaro.old".
  std::string new_path = base::JoinPath(dir, "." + name + ".new");
  std::string old_path = opts.OldSavePath.empty() ? base::JoinPath(dir, "." + name + ".old") : opts.OldSavePath;

  // A stale new file from an interrupted run is replaced; the create below
  // refuses anything still in the way, links included.
  if (base::Error err = ops.Remove(new_path)) return {err, {}};
  if (base::Error err = ops.WriteNew(new_path, *data, opts.TargetMode)) {
    ops.Remove(new_path);
    return {err, {}};
  }
  ops.Remove(old_path);  // an old file left by an earlier run
  if (base::Error err = ops.Link(target, old_path)) {
    ops.Remove(new_path);
    return {err, {}};
  }
  // A failed rename leaves the target in place, so both work files are removed.
  if (base::Error err = ops.Rename(new_path, target)) {
    ops.Remove(new_path);
    ops.Remove(old_path);
    return {err, {}};
  }
  if (base::Error err = ops.SyncDir(dir)) {
    // The swap may not be on disk: put the old file back rather than
    // report a failure over a changed target.
    if (base::Error restore = ops.Rename(old_path, target)) return {err, restore};
    ops.SyncDir(dir);
    return {err, {}};
  }
  // With no OldSavePath the old file is deleted; hideFile runs only when that delete reports an
  // error, and does nothing here.
  if (opts.OldSavePath.empty() && ops.Remove(old_path)) hideFile(old_path);
  return {};
}

}  // namespace detail
}  // namespace tessaro::update
