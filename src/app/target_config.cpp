// Reading a target's configuration for its processing.
#include "app/target_config.h"

#include "base/format.h"

namespace tessaro::app {

base::Error readTargetConfig(const App&, vorn::Target& target, const std::string&, TargetConfig&) {
  return base::Errorf("error getting config files for %s: %s", target.Name,
                      "reading the configuration files of a target is not built yet");
}

vorn::ProcessResult Resources::process(size_t, const App&, vorn::ParseContext&, const ormo::Server&, bool) {
  return vorn::NewProcessResult();
}

base::Result<Resources> buildResources(const App&, const vorn::Target&, const std::string&, const std::string&,
                                       const ormo::Server&, const TargetConfig&, vorn::ParseContext&) {
  return Resources{};
}

}  // namespace tessaro::app
