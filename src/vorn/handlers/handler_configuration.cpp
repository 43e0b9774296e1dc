// The configuration handler: one server-wide setting of sp_configure. Its
// configured value (not the value in use) is compared with the desired
// one; -1 asks for a computed value for max degree of parallelism and max
// server memory. Attributes are read without variables; attributes other
// than name and value are ignored.

#include "base/format.h"
#include "base/utf8.h"
#include "log/log.h"
#include "ormo/configuration.h"
#include "vorn/handlers/handler_contract.h"
#include "vorn/handlers/handlers.h"

namespace tessaro::vorn {

ProcessResult processConfiguration(const ResourceBlock& rb, const ormo::Server& srv, bool apply) {
  HandlerRun run(srv, apply);
  if (rb.Ensure == "absent") return run.Fail(base::New("absent isn't supported for sys.configurations"));
  if (base::Error err = rb.requiredFields({"value"})) return run.Fail(err);
  auto name = rb.RequireName();
  if (!name) return run.Fail(name.error());
  auto value = rb.GetInt("value");
  if (!value) return run.Fail(base::Wrap("rb.getint", value.error()));
  std::int64_t desired = *value;

  // The setting exists on every edition but has an effect on Enterprise only.
  if (base::EqualFold(*name, "backup compression default") && srv.EngineEdition != ormo::EditionEnterprise) {
    log::Debugf("[%s] %s", srv.InstanceName, "'backup compression default' ignored except Enterprise Edition");
    return run.Done();
  }

  auto [cfg, err] = ormo::GetConfiguration(srv, *name);
  if (err) return run.Fail(err);
  if (cfg.Name == "max degree of parallelism" && desired == -1) {
    auto dop = cfg.GetDynamicMaxDop();
    if (!dop) return run.Fail(base::Wrap("sc.getdynamicmaxdoop", dop.error()));
    desired = *dop;
  } else if (cfg.Name == "max server memory (MB)" && desired == -1) {
    auto mem = cfg.GetDynamicMaxMem();
    if (!mem) return run.Fail(base::Wrap("sc.getdynamicmaxmem", mem.error()));
    desired = *mem;
  }
  if (desired == cfg.Value) return run.Done();

  run.Found(base::Sprintf("sp_configure: '%s' is %s; should be %s", cfg.Name, base::Comma(cfg.Value),
                          base::Comma(desired)));
  auto script = cfg.Script(desired);
  if (!script) return run.Fail(base::Wrap("ormo.serverconfiguration.set", script.error()));
  for (const auto& s : *script)
    if (!run.RunIn(s.Database, s.Statement, "execute")) break;
  return run.Done();
}

}  // namespace tessaro::vorn
