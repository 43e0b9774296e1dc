// Actions whose driver is not built yet: each says so on an ERROR line and
// fails, so that no script takes the command for done.
#include "app/app.h"
#include "log/log.h"

namespace tessaro::app {
namespace {

Status notBuilt(std::string_view what) {
  log::Errorf("%s is not built yet", what);
  return Status::Failed;
}

}  // namespace

Status App::Update(const std::vector<std::string>&) { return notBuilt("the update command"); }

}  // namespace tessaro::app
