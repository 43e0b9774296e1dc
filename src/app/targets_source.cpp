// The configuration that target selection reads.
#include "app/targets_source.h"

namespace tessaro::app {

base::Result<std::vector<vorn::Target>> TargetsSource::Targets(const std::string&) const {
  return base::Fail(base::New("reading the targets file is not built yet"));
}

base::Error TargetsSource::SetTagsFromMapper(vorn::Target&, const dmap::Server&) const { return {}; }

base::Result<TargetsSource> OpenTargetsSource() { return TargetsSource{}; }

}  // namespace tessaro::app
