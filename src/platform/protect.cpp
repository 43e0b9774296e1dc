/*
 * Seals and opens data with a per-user AES-GCM key kept in user.key under ProtectDir. Protect gets
 * or makes the key through userKey, builds a header of magic, version, key id and a fresh nonce,
 * and seals data with that header plus entropy as associated data. Unprotect checks magic, version
 * and key id, then opens with the same associated data. The key file is accepted only as a regular
 * file of exactly kKeySize bytes owned by the effective user with no group or other permission
 * bits, and key buffers are wiped before returning.
 */
#include "platform/protect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/encoding.h"
#include "base/file.h"
#include "base/format.h"
#include "base/path.h"
#include "base/secret.h"
#include "platform/crypto.h"
#include "platform/userdir.h"

namespace tessaro::platform {
namespace {

constexpr std::string_view kMagic = "TSDP";
constexpr unsigned char kVersion = 1;
constexpr size_t kKeySize = 32;
constexpr size_t kKeyIdSize = 8;
// Magic, version byte, key id and nonce; with a 12-byte nonce that is 4 + 1 + 8 + 12 = 25 bytes.
constexpr size_t kHeaderSize = 4 + 1 + kKeyIdSize + AESGCM::kNonceSize;

base::Error sysError(std::string_view what, const std::string& path) {
  return base::Errorf("%s %s: %s", what, path, std::strerror(errno));
}

// The id is the first kKeyIdSize bytes of the SHA256 digest of a fixed label followed by the key.
std::string keyId(std::string_view key) {
  // The digest's input holds the key: built in one buffer of its full size,
  // so that growing it leaves no copy behind, and wiped after use.
  constexpr std::string_view kLabel = "tessaro protect key id\n";
  std::string input;
  base::WipeOnExit wipe(input);
  input.reserve(kLabel.size() + key.size());
  input += kLabel;
  input += key;
  return SHA256(input).substr(0, kKeyIdSize);
}

// Reads the key, refusing one that anybody but its owner, the user, could
// read or change. A missing key Is base::ErrNotExist.
base::Result<std::string> loadKey(const std::string& path) {
  // O_NOFOLLOW makes a symbolic link at the key's name fail to open; ENOENT is wrapped around
  // ErrNotExist so userKey can tell a missing key from other failures.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return base::Fail(base::Wrap("data protection key " + path, base::ErrNotExist));
    return base::Fail(sysError("open data protection key", path));
  }
  struct stat st{};
  base::Error err;
  // The first failing check sets err; any group or other bit fails, so mode 0640 is refused and
  // 0600 passes.
  if (::fstat(fd, &st) != 0) err = sysError("stat data protection key", path);
  else if (!S_ISREG(st.st_mode)) err = base::Errorf("data protection key %s: not a regular file", path);
  else if (st.st_uid != ::geteuid()) err = base::Errorf("data protection key %s: not owned by the user", path);
  else if ((st.st_mode & 077) != 0)
    err = base::Errorf("data protection key %s: mode %04o lets others reach it", path, st.st_mode & 07777);
  else if (static_cast<size_t>(st.st_size) != kKeySize)
    err = base::Errorf("data protection key %s: %d bytes, want %d", path, st.st_size, kKeySize);
  // The buffer exists on every path, so a failure wipes it and the descriptor is closed either
  // way; one read must return all kKeySize bytes.
  std::string key(kKeySize, '\0');
  if (!err) {
    ssize_t n;
    do n = ::read(fd, key.data(), key.size());
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(kKeySize)) err = base::Errorf("read data protection key %s: short read", path);
  }
  ::close(fd);
  if (err) {
    base::Wipe(key);
    return base::Fail(err);
  }
  return key;
}

// Makes a new key without a window in which another process could see a
// part of it: written whole to a private temporary file, then linked to its
// name, which fails if another process got there first (its key is kept).
base::Error createKey(const std::string& path) {
  auto key = RandomBytes(kKeySize);
  if (!key) return key.error();
  base::WipeOnExit wipe(*key);
  auto suffix = RandomBytes(8);
  if (!suffix) return suffix.error();
  // The pid and 16 random hex digits give racing creators distinct temporary files, and O_EXCL
  // refuses one that already exists.
  std::string tmp = base::Sprintf("%s.tmp-%d-%s", path, ::getpid(), base::HexEncode(*suffix));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return sysError("create", tmp);
  // fchmod sets exactly 0600 whatever the umask left, and fsync puts the whole key on disk before
  // it gets its name.
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key->data(), key->size()) == static_cast<ssize_t>(kKeySize) &&
            ::fsync(fd) == 0;
  base::Error err = ok ? base::Error() : sysError("write", tmp);
  if (::close(fd) != 0 && !err) err = sysError("close", tmp);
  // EEXIST means another process linked its key first; that is not an error, and the temporary
  // file is removed in every case.
  if (!err && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) err = sysError("link", path);
  ::unlink(tmp.c_str());
  if (err) return err;
  // Syncing the folder makes the new name durable; failure here is ignored.
  int dfd = ::open(base::Dir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

base::Result<std::string> keyPath() {
  auto dir = ProtectDir();
  if (!dir) return base::Fail(dir.error());
  return base::JoinPath(*dir, "user.key");
}

// The user's key, made first when create is set and there is none.
base::Result<std::string> userKey(bool create) {
  auto path = keyPath();
  if (!path) return base::Fail(path.error());
  auto key = loadKey(*path);
  // Returns a loaded key, any error other than a missing key, or the missing-key error when create
  // is false, as for Unprotect.
  if (key || !create || !base::Is(key.error(), base::ErrNotExist)) return key;
  if (base::Error err = base::MakeDirs(base::Dir(*path), 0700)) return base::Fail(err);
  if (base::Error err = createKey(*path)) return base::Fail(err);
  // Loading again runs the same checks on the file and picks up a key another process linked
  // first.
  return loadKey(*path);
}

}  // namespace

base::Result<std::string> ProtectDir() {
  auto data = UserDataDir();
  if (!data) return base::Fail(data.error());
  return base::JoinPath(*data, "tessaro/protect");
}

base::Result<std::string> Protect(std::string_view data, std::string_view entropy) {
  auto key = userKey(true);
  if (!key) return base::Fail(key.error());
  base::WipeOnExit wipe(*key);
  auto nonce = RandomBytes(AESGCM::kNonceSize);
  if (!nonce) return base::Fail(nonce.error());
  std::string blob(kMagic);
  blob += static_cast<char>(kVersion);
  blob += keyId(*key);
  blob += *nonce;
  auto gcm = AESGCM::New(*key);
  if (!gcm) return base::Fail(gcm.error());
  // Changing any header byte or the entropy makes Open fail on the tag.
  auto sealed = gcm->Seal(*nonce, data, blob + std::string(entropy));
  if (!sealed) return base::Fail(sealed.error());
  return blob + *sealed;
}

base::Result<std::string> Unprotect(std::string_view blob, std::string_view entropy) {
  // The shortest valid blob is a header plus a tag, which is what sealing empty data gives.
  if (blob.size() < kHeaderSize + AESGCM::kTagSize || blob.substr(0, kMagic.size()) != kMagic)
    return base::Fail(base::New("not data protected by this program"));
  if (static_cast<unsigned char>(blob[kMagic.size()]) != kVersion)
    return base::Fail(base::Errorf("protected data of unknown version %d", static_cast<unsigned char>(blob[4])));
  auto key = userKey(false);
  if (!key) return base::Fail(key.error());
  base::WipeOnExit wipe(*key);
  // Comparing key ids first gives a plain message instead of a bare authentication failure.
  if (blob.substr(kMagic.size() + 1, kKeyIdSize) != keyId(*key))
    return base::Fail(base::New("data was protected with another key (another user or computer)"));
  auto gcm = AESGCM::New(*key);
  if (!gcm) return base::Fail(gcm.error());
  std::string_view header = blob.substr(0, kHeaderSize);
  // The nonce is the header's last kNonceSize bytes, and everything after the header is ciphertext
  // and tag.
  auto plain = gcm->Open(header.substr(kHeaderSize - AESGCM::kNonceSize), blob.substr(kHeaderSize),
                         std::string(header).append(entropy));
  if (!plain) return base::Fail(base::Wrap("protected data", plain.error()));
  return plain;
}

}  // namespace tessaro::platform
