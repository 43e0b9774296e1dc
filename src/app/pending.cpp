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

void listTargets(const std::vector<vorn::Target>&, std::int64_t) { notBuilt("the targets table"); }
Status App::CmdQuery(const std::string&) { return notBuilt("the query command"); }
Status App::Update(const std::vector<std::string>&) { return notBuilt("the update command"); }

}  // namespace tessaro::app
