// Reading a target's configuration for its processing.
#include "app/target_config.h"

#include "base/format.h"
#include "log/log.h"
#include "vorn/types/registry.h"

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
  if (!tree) return base::Wrap("error getting tags for " + target.Name, tree.error());
  config.tree = std::move(*tree);
  log::Tracef("[%s] launching settags", shortName);
  if (auto err = tagsAndFiles(app, target, px, config.tree)) return err;
  log::Debugf("[%s] Files: [%s]", shortName, joined(target.Files, " "));

  auto [vars, diags] = vorn::VariablesFromFiles(target.Files);
  if (diags.HasError()) {
    for (const auto& e : diags) log::Errorf("[%s] %s", target.Name, log::Said(e));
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
  for (const auto& [name, v] : config.vars.Vars) px.VariablePlaces[name] = v.Place;
  auto [rm, diags] = vorn::ResourceMapFromFilesContext(target.Files, &px, target.TagPassFiles);
  if (diags.HasError()) {
    for (const auto& e : diags) log::Errorf("[%s] %s", target.Name, log::Said(e));
    return base::Fail(base::New("errors in resource files"));
  }
  if (app.Dots) log::Progress(base::Sprintf("[%s] (Rules: %d)", shortName, rm.KeyOrder.size()));
  log::Debugf("[%s] Rules: %d", longName, rm.KeyOrder.size());
  // The pass prints the sort's error, which names each fault once.
  if (auto err = rm.Sort()) return base::Fail(base::Wrap("rm.sort", err));
  log::Tracef("[%s] URNs: %s", srv.InstanceName, joined(rm.KeyOrder, ", "));
  return Resources(std::move(rm));
}

base::Error tagsAndFiles(const App&, vorn::Target& target, vorn::ParseContext& px, const vorn::TagTree& tree) {
  if (auto err = target.SetTags(px, ".", tree)) return base::Wrap("error setting tags for " + target.Name, err);
  auto files = target.GetFiles(".");
  if (!files) return base::Wrap("error getting config files for " + target.Name, files.error());
  target.Files = std::move(*files);
  return {};
}

const vorn::Plan& Resources::plan(const App& app, const vorn::ParseContext& px, const ormo::Server& srv) {
  std::vector<const vorn::ResourceBlock*> ordered;
  ordered.reserve(rm_.KeyOrder.size());
  for (const auto& urn : rm_.KeyOrder) {
    auto it = rm_.ObjectMap.find(urn);
    if (it == rm_.ObjectMap.end()) log::Fatal("keys are messed up!");
    it->second.ProcessConfig.PushFile = app.PushFile;
    ordered.push_back(&it->second);
  }
  plan_ = std::make_unique<vorn::Plan>(vorn::Plan::Make(ordered, px, srv));
  return *plan_;
}

vorn::ProcessResult Resources::process(size_t i, vorn::ParseContext& px, const ormo::Server& srv, bool apply) {
  vorn::ProcessResult pr = plan_->Process(i, px, srv, apply);
  // The error names the resource and where it stands in its file.
  if (pr.Error) pr.Error = base::Wrap(plan_->steps[i].resource->Place(), pr.Error);
  return pr;
}

}  // namespace tessaro::app
