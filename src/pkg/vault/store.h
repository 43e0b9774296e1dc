#pragma once
// The file both vaults keep their credentials in, and the part of a vault
// that reads, changes and writes that file; each vault adds only how it
// protects a password.
//
// The file is indented JSON, one blank per level:
//   {"version": 1, "credentials": {name: {name, login, password[, salt]}}}
// with names in ascending order and no newline at the end.

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fs.h"
#include "pkg/vault/vaulter.h"

namespace tessaro::vault {

/// The body of a vault file.
struct Store {
  int Version = 1;
  std::map<std::string, Credential> Credentials;
};

/// The file text of a store.
std::string EncodeStore(const Store& store);

/// The store of a file text; keys other than the two are ignored and a
/// missing credentials map is an empty one.
base::Result<Store> DecodeStore(std::string_view text);

/// A Vaulter on one file of a file-system view. The file is replaced
/// atomically with mode 0600, and changes hold the file's lock around
/// their read, change and write.
class FileVault : public Vaulter {
 public:
  std::string FileName() const override { return File; }
  base::Result<Credential> Get(std::string_view name) const override;
  base::Result<size_t> Len() const override;
  base::Result<std::map<std::string, Credential>> List() const override;
  base::Error SetCredential(const Credential& credential) const override;

  /// The full path of the vault file in the view.
  std::string File;

 protected:
  FileVault(base::FS* fs, std::string file) : File(std::move(file)), fs_(fs) {}

  /// Writes a new empty store when the file does not exist; an existing
  /// file keeps its content and gets mode 0600. A file whose mode cannot be
  /// set (another user's, or on a read-only file system) is left as it is,
  /// with a warning once per file.
  base::Error create() const;

  /// Replaces c.Password (clear) with its protected form, and may set
  /// c.Salt.
  virtual base::Error seal(Credential& c) const = 0;

  /// Replaces c.Password (protected) with the clear password.
  virtual base::Error unseal(Credential& c) const = 0;

  base::Result<Store> read() const;
  /// Replaces the file with store, written as version 1.
  base::Error write(Store store) const;

 private:
  base::FS* fs_;
};

}  // namespace tessaro::vault
