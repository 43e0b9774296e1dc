// The configuration handler: one server-wide setting of sp_configure. The
// value in effect (in use for a dynamic setting, configured for one that
// waits for a restart) is compared with the desired one; -1 asks for a
// computed value for max degree of parallelism and max server memory.
// Attributes are read without variables; attributes other than name and
// value are ignored.

#include "vorn/types/configuration.h"

#include "base/format.h"
#include "base/utf8.h"
#include "log/log.h"
#include "ormo/configuration.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/plan/catalog_refusals.h"
#include "vorn/kit/handler_contract.h"
#include "vorn/types/type_description.h"
#include "vorn/types/resource_key.h"

namespace tessaro::vorn {

const AttributeList& configurationAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{"configuration",
                                  {attrText("name"), attrNumber("value").Required(Need::Always)},
                                  Ignored,
                                  {"present", "alter"},
                                  "absent isn't supported for sys.configurations"};
  return rows;
}

// The list refuses ensure absent; the name is the name attribute, else the
// resource id.
ConfigurationReading readConfiguration(const ResourceBlock& rb, const ParseContext& ctx) {
  ConfigurationReading out;
  AttributeReader r(rb, ctx);
  if (rb.Exists("name")) {
    if (auto name = r.NonEmpty("name")) out.name = std::move(*name);
  } else if (auto name = ReadOwnName(rb)) {
    out.name = std::move(*name);
  } else {
    r.Fault(name.error());
  }
  if (auto value = r.Number("value")) out.value = *value;
  r.ReadTheRest();
  r.Finish(out);
  return out;
}

ProcessResult processConfiguration(const ConfigurationReading& want, const HandlerTarget& t) {
  const ormo::Server& srv = t.srv;
  HandlerRun run(srv, t.apply);
  if (base::Error err = want.First()) return run.Fail(err);
  const std::string* name = &want.name;
  std::int64_t desired = want.value;

  // The setting exists on every edition but backups are compressed on
  // Enterprise, Standard and Developer only (Developer reports Enterprise's
  // engine edition).
  if (IgnoredConfiguration(*name, srv)) {
    log::Infof("[%s] %s", srv.InstanceName,
               "'backup compression default' ignored except Enterprise, Standard and Developer Edition");
    return run.Done();
  }

  auto [cfg, err] = ormo::GetConfiguration(srv, *name);
  if (err) return run.Fail(err);
  if (ComputedConfiguration(cfg.Name, desired) && cfg.Name == "max degree of parallelism") {
    auto dop = cfg.GetDynamicMaxDop();
    if (!dop) return run.Fail(base::Wrap("sc.getdynamicmaxdoop", dop.error()));
    desired = *dop;
  } else if (ComputedConfiguration(cfg.Name, desired)) {
    auto mem = cfg.GetDynamicMaxMem();
    if (!mem) return run.Fail(base::Wrap("sc.getdynamicmaxmem", mem.error()));
    desired = *mem;
  }
  if (cfg.Settled(desired)) return run.Done();

  // A value configured but not in use would be put in use by the next
  // RECONFIGURE of any setting: the desired one is written again.
  if (desired == cfg.InEffect())
    run.Found(base::Sprintf("sp_configure: '%s' is %s but configured %s, which the next RECONFIGURE puts in use; "
                            "should be %s",
                            cfg.Name, base::Comma(cfg.InEffect()), base::Comma(cfg.Value), base::Comma(desired)));
  else
    run.Found(base::Sprintf("sp_configure: '%s' is %s; should be %s", cfg.Name, base::Comma(cfg.InEffect()),
                            base::Comma(desired)));
  auto script = cfg.Script(desired);
  if (!script) return run.Fail(base::Wrap("ormo.serverconfiguration.set", script.error()));
  for (const auto& s : *script)
    if (!run.RunIn(s.Database, s.Statement, base::Sprintf("setting '%s' to %d", cfg.Name, desired))) break;
  return run.Done();
}

TypeDescription configurationType() {
  TypeDescription d = Describe<ConfigurationReading, readConfiguration, processConfiguration>(
      "configuration", [](const ResourceBlock& rb, const ParseContext&) { return NamedKey(rb, "/configuration/"); },
      configurationAttributeRows);
  d.altersByDefault = "*";
  return d;
}

}  // namespace tessaro::vorn
