#pragma once
// The SID map: for SQL logins, the security identifier each login has or
// should have, so that a login made on one instance gets the same SID as
// elsewhere. A CSV file state/sids.sidmap of "login,SID" records in a
// file-system view.

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fs.h"

namespace tessaro::sidmap {

/// The open map. Get and Exists answer from memory (what was read at
/// opening and added since); Set writes the whole file, but only while the
/// file is still the one this map last read or wrote. Safe for several
/// threads.
class SIDMap {
 public:
  SIDMap(base::FS& fs, std::string file) : file_(std::move(file)), fs_(&fs) {}

  /// Records sid for login (lower-cased). A login that holds the same SID
  /// writes nothing; one that holds another SID is refused. Refused with
  /// "sids.sidmap: changed checksum" when the file was changed by somebody
  /// else since this map read or wrote it; every later Set then fails too.
  base::Error Set(std::string_view login, std::string_view sid);

  /// The SID held for login, if any.
  std::optional<std::string> Get(std::string_view login) const;

  /// Whether login has a SID.
  bool Exists(std::string_view login) const;

 private:
  friend base::Result<std::unique_ptr<SIDMap>> open(base::FS& fs, const std::string& file_name);

  mutable std::shared_mutex mu_;
  std::string file_;
  std::map<std::string, std::string> sids_;
  std::string checksum_;
  base::FS* fs_;
};

/// open of "sids.sidmap".
base::Result<std::unique_ptr<SIDMap>> OpenFS(base::FS& fs);

/// Opens state/file_name in fs, creating the folder (0700) and an empty
/// file (0600) when missing. An older state/sids.0.csv is renamed to the
/// new name when that does not exist yet; when both exist, the new file is
/// used and the old one left alone. fs must outlive the map. A malformed file (broken quoting, a
/// record without exactly two fields, a name twice) fails.
base::Result<std::unique_ptr<SIDMap>> open(base::FS& fs, const std::string& file_name);

}  // namespace tessaro::sidmap
