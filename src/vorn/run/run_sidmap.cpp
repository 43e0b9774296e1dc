/*
 * Opens the run's SID map once, under the mutex, keeping its file system alongside; later calls
 * return that same map.
 */
#include "vorn/run/run_sidmap.h"

#include "vorn/config/fs.h"

namespace tessaro::vorn {

base::Result<sidmap::SIDMap*> RunSIDMap::Open() {
  std::lock_guard<std::mutex> guard(mu_);
  if (!map_) {
    std::shared_ptr<base::FS> fs = SharedFS();
    auto opened = sidmap::OpenFS(*fs);
    if (!opened) return base::Fail(opened.error());
    fs_ = std::move(fs);
    map_ = std::move(*opened);
  }
  return map_.get();
}

}  // namespace tessaro::vorn
