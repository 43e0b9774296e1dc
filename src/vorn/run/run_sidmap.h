#pragma once
// The SID map of one run, shared by every target and worker of the run.

#include <memory>
#include <mutex>

#include "base/error.h"
#include "base/fs.h"
#include "pkg/sidmap/sidmap.h"

namespace tessaro::vorn {

/// The SID map of one run of the program: opened on the configuration file
/// system by the first login resource that needs it, then used by every
/// login resource of every target and worker thread of the run. One map
/// reads the file once, and a SID it records is never refused because
/// another map of the same run wrote the file first ("changed checksum").
/// A run with no login resource never opens it, so it creates no state
/// folder. Safe for several threads.
class RunSIDMap {
 public:
  /// The open map, opened now when it is not open yet. A failure to open
  /// is sidmap::OpenFS's error; it is not kept, so the next call tries
  /// again, as each login resource tries on its own.
  base::Result<sidmap::SIDMap*> Open();

 private:
  std::mutex mu_;
  std::shared_ptr<base::FS> fs_;  // the view the map works through, kept for it
  std::unique_ptr<sidmap::SIDMap> map_;
};

}  // namespace tessaro::vorn
