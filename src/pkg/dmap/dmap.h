#pragma once
// The domain map: what each target's server revealed when it was last
// connected to (computer, instance, domain, Azure), kept in
// state/domain_map.ndjson of the configuration root so that selecting
// targets connects only to those it does not know yet.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fs.h"
#include "pkg/dmap/server.h"

namespace tessaro::dmap {

/// The open map. Every operation holds its mutex for its whole work, so
/// workers may Set while others Get or Flush.
class DomainMap {
 public:
  DomainMap(base::FS& fs, std::string prefix);

  /// Records what is known of a target: the entry of the lower-cased name
  /// with computer, instance and domain upper-cased (the description's own
  /// Target is ignored). A known entry that differs is replaced in place;
  /// an equal one is left alone; a new one is appended.
  void Set(std::string_view target, const Server& description);

  /// The entry of the lower-cased name, if any.
  std::optional<Server> Get(std::string_view target) const;

  /// The domain of the lower-cased name's entry, if any.
  std::optional<std::string> GetDomain(std::string_view target) const;

  /// Replaces the file with every entry in order, one JSON line each ended
  /// by CR LF, atomically (a reader sees the old or the new file) with mode
  /// 0600; also when nothing changed. On failure the old file stays.
  base::Error Flush();

  /// The file's path in the file system: state/domain_map.ndjson, or
  /// state/PREFIX.domain_map.ndjson.
  const std::string& Path() const { return path_; }

 private:
  friend base::Result<std::unique_ptr<DomainMap>> Open(base::FS& fs, std::string_view prefix);

  base::Error read();
  base::Error write() const;
  const Server* get(std::string_view target) const;

  mutable std::mutex mu_;
  base::FS* fs_;
  std::string prefix_;
  std::string path_;
  std::vector<Server> entries_;
  std::map<std::string, size_t> index_;
};

/// Opens the map of prefix (empty for none) in fs: creates the folder
/// "state" (0700) and an empty file (0600) when missing, then reads the
/// file. Lines end in LF or CR LF, may be of any length, and empty ones are
/// skipped; a target stored twice keeps both entries, Get finding the
/// later. A line that is no entry fails the open, after its length in bytes
/// is printed alone on a line of standard output. fs must outlive the map.
base::Result<std::unique_ptr<DomainMap>> Open(base::FS& fs, std::string_view prefix);

}  // namespace tessaro::dmap
