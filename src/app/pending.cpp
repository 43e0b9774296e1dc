// Actions whose driver is not built yet: each says so on an ERROR line and
// fails, so that no script takes the command for done.
#include "app/app.h"
#include "app/pass.h"
#include "app/target_config.h"
#include "base/format.h"
#include "log/log.h"

namespace tessaro::app {
namespace {

Status notBuilt(std::string_view what) {
  log::Errorf("%s is not built yet", what);
  return Status::Failed;
}

}  // namespace

base::Error tagsAndFiles(const App&, vorn::Target& target, vorn::ParseContext&, const vorn::TagTree&) {
  return base::Errorf("error getting config files for %s: %s", target.Name,
                      "the configuration files of a target are not built yet");
}

vorn::ProcessResult dispatch(const vorn::ResourceBlock&, vorn::ParseContext&, const ormo::Server&, bool) {
  vorn::ProcessResult r;
  r.Error = base::New("the resource handlers are not built yet");
  return r;
}

void listTargets(const std::vector<vorn::Target>&, std::int64_t) { notBuilt("the targets table"); }
Status App::CmdQuery(const std::string&) { return notBuilt("the query command"); }
Status App::Update(const std::vector<std::string>&) { return notBuilt("the update command"); }

}  // namespace tessaro::app
