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
Status App::Info() { return notBuilt("the info command"); }
Status App::Init() { return notBuilt("the init command"); }
Status App::Logs(const std::string&) { return notBuilt("the logs command"); }
Status App::CmdQuery(const std::string&) { return notBuilt("the query command"); }
Status App::CmdReportUsage() { return notBuilt("the usage report"); }
Status App::CmdReportServers() { return notBuilt("the servers report"); }
Status App::Update(const std::vector<std::string>&) { return notBuilt("the update command"); }
Status App::VaultList() { return notBuilt("the vault list command"); }
Status App::VaultSave(const std::vector<std::string>&) { return notBuilt("the vault save command"); }
Status App::VaultTest(const std::vector<std::string>&) { return notBuilt("the vault test command"); }
Status App::GetLogin(const std::vector<std::string>&) { return notBuilt("the vault get command"); }
Status App::VaultInit() { return notBuilt("the vault init command"); }

}  // namespace tessaro::app
