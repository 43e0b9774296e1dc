// Reading a target's configuration for its processing.
#include "app/target_config.h"

#include "base/format.h"
#include "log/log.h"

namespace tessaro::app {
namespace {

std::string joined(const std::vector<std::string>& v, std::string_view sep) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) s += sep;
    s += v[i];
  }
  return s;
}

}  // namespace

base::Error readTargetConfig(const App& app, vorn::Target& target, const std::string& shortName,
                             vorn::ParseContext& px, TargetConfig& config) {
  auto tree = vorn::GetTagTree();
  if (!tree) return base::Errorf("error getting tags for %s: %s", target.Name, tree.error().Message());
  config.tree = std::move(*tree);
  log::Tracef("[%s] launching settags", shortName);
  if (auto err = tagsAndFiles(app, target, px, config.tree)) return err;
  log::Debugf("[%s] Files: [%s]", shortName, joined(target.Files, " "));

  auto [vars, diags] = vorn::VariablesFromFiles(target.Files);
  if (diags.HasError()) {
    for (const auto& e : diags) log::Errorf("[%s] vorn.VariablesFromFiles: %s", target.Name, e.Message());
    return base::New("errors in resource files");
  }
  config.vars = std::move(vars);
  if (!config.vars.Vars.empty()) log::Debugf("[%s] Variables: %s", target.Name, config.vars.Display());
  if (app.PrintVars) {
    for (const auto& [name, v] : config.vars.Vars) log::Infof("[%s] %s", target.Name, v.StringDetailed());
  }
  return {};
}

base::Result<Resources> buildResources(const App& app, const vorn::Target& target, const std::string& shortName,
                                       const std::string& longName, const ormo::Server& srv,
                                       const TargetConfig& config, vorn::ParseContext& px) {
  px.Context = config.vars.EvalContext();
  auto [rm, diags] = vorn::ResourceMapFromFilesContext(target.Files, &px);
  if (diags.HasError()) {
    for (const auto& e : diags) log::Errorf("[%s] vorn.resourcemapfromfilescontext: %s", target.Name, e.Message());
    return base::Fail(base::New("errors in resource files"));
  }
  if (app.Dots) log::Progress(base::Sprintf("[%s] (Rules: %d)", shortName, rm.KeyOrder.size()));
  log::Debugf("[%s] Rules: %d", longName, rm.KeyOrder.size());
  if (auto err = rm.Sort()) {
    log::Errorf("[%s] (%s) error sorting dependencies", target.Name, target.FQDN);
    return base::Fail(base::Wrap("rm.sort", err));
  }
  log::Tracef("[%s] URNs: %s", srv.InstanceName, joined(rm.KeyOrder, ", "));
  return Resources(std::move(rm));
}

vorn::ProcessResult Resources::process(size_t i, const App& app, vorn::ParseContext& px, const ormo::Server& srv,
                                       bool apply) {
  auto it = rm_.ObjectMap.find(rm_.KeyOrder[i]);
  if (it == rm_.ObjectMap.end()) log::Fatal("keys are messed up!");
  it->second.ProcessConfig.PushFile = app.PushFile;
  return dispatch(it->second, px, srv, apply);
}

}  // namespace tessaro::app
