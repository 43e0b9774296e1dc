// Server configuration (sys.configurations, sp_configure, RECONFIGURE) and
// the machine figures the suggested settings are computed from
// (sys.dm_os_sys_memory, sys.dm_os_memory_nodes, sys.dm_os_sys_info).
//
// State: configurations[] {name*, configuration_id, value, minimum,
// maximum, value_in_use (value by default), description, dynamic (true),
// advanced (false)}, a usual set when absent; RECONFIGURE refuses what the
// server's rules refuse (see reconfigure); os {physical_memory_kb
// (16 GB), cpu_count (8), numa_nodes (1)}.

#include <charconv>
#include <functional>
#include <optional>

#include "base/format.h"
#include "base/utf8.h"
#include "sim/model/catalog.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

constexpr const char* kConfiguration =
    "SELECT configuration_id, [name], CAST([value] AS INT) AS [value], CAST(minimum AS INT) AS minimum, "
    "CAST(maximum AS INT) AS maximum, CAST(value_in_use AS INT) AS value_in_use, [description], "
    "is_dynamic, is_advanced FROM sys.configurations";
constexpr const char* kConfigurationByName = " WHERE [name] = @p1";

constexpr const char* kPhysicalMemory = "SELECT total_physical_memory_kb FROM sys.dm_os_sys_memory;";

constexpr const char* kProcessors =
    "SELECT numa_nodes = (SELECT COUNT(*) FROM sys.dm_os_memory_nodes WHERE memory_node_id <> 64), "
    "cpu_count = (SELECT cpu_count FROM sys.dm_os_sys_info)";

// The change scripts of a setting: sp_configure and RECONFIGURE inside TRY;
// when either fails, CATCH puts back the configured value (when it was
// written) and raises the error again. An advanced setting's script shows
// advanced options for the change and hides them again, whatever fails,
// only when they were hidden before.
constexpr const char* kPlainScript =
    "DECLARE @written INT = 0; "
    "BEGIN TRY EXEC sp_configure {str:name}, {str:value}; SET @written = 1; RECONFIGURE; END TRY "
    "BEGIN CATCH IF @written = 1 EXEC sp_configure {str:name2}, {str:old}; THROW; END CATCH;";
constexpr const char* kAdvancedScript =
    "DECLARE @written INT = 0, @show_advanced INT = (SELECT CAST(value_in_use AS INT) FROM sys.configurations "
    "WHERE [name] = 'show advanced options'); "
    "BEGIN TRY "
    "IF @show_advanced = 0 BEGIN EXEC sp_configure 'show advanced option', '1'; RECONFIGURE; END; "
    "EXEC sp_configure {str:name}, {str:value}; SET @written = 1; RECONFIGURE; "
    "IF @show_advanced = 0 BEGIN EXEC sp_configure 'show advanced option', '0'; RECONFIGURE; END; "
    "END TRY "
    "BEGIN CATCH IF @written = 1 EXEC sp_configure {str:name2}, {str:old}; "
    "IF @show_advanced = 0 BEGIN EXEC sp_configure 'show advanced option', '0'; RECONFIGURE; END; "
    "THROW; END CATCH;";

constexpr int64_t kIntMax = 2147483647;

Json defaults() {
  struct D {
    int64_t id;
    const char* name;
    int64_t min, max, value;
    bool dynamic, advanced;
    const char* description;
  };
  static const D kDefaults[] = {
      {101, "recovery interval (min)", 0, 32767, 0, true, true, "Maximum recovery interval in minutes"},
      {103, "user connections", 0, 32767, 0, false, true, "Number of user connections allowed"},
      {109, "fill factor (%)", 0, 100, 0, false, true, "Default fill factor percentage"},
      {518, "show advanced options", 0, 1, 0, true, false, "show advanced options"},
      {1538, "cost threshold for parallelism", 0, 32767, 5, true, true, "cost threshold for parallelism"},
      {1539, "max degree of parallelism", 0, 32767, 0, true, true, "maximum degree of parallelism"},
      {1543, "min server memory (MB)", 0, kIntMax, 0, true, true, "Minimum size of server memory (MB)"},
      {1544, "max server memory (MB)", 128, kIntMax, kIntMax, true, true, "Maximum size of server memory (MB)"},
      {1562, "clr enabled", 0, 1, 0, true, false, "CLR user code execution enabled in the server"},
      {1579, "backup compression default", 0, 1, 0, true, false, "Enable compression of backups by default"},
      {1581, "optimize for ad hoc workloads", 0, 1, 0, true, true,
       "When this option is set, plan cache size is further reduced for single-use adhoc OLTP workload."},
      {16387, "remote admin connections", 0, 1, 0, true, false, "Dedicated Admin Connections are allowed from remote clients"},
      {16388, "Database Mail XPs", 0, 1, 0, true, true, "Enable or disable Database Mail XPs"},
      {16390, "xp_cmdshell", 0, 1, 0, true, true, "Enable or disable command shell"},
  };
  Json list = Json::array();
  for (const auto& d : kDefaults)
    list.push_back(Json{{"configuration_id", d.id}, {"name", d.name}, {"minimum", d.min}, {"maximum", d.max},
                        {"value", d.value}, {"dynamic", d.dynamic}, {"advanced", d.advanced},
                        {"description", d.description}});
  return list;
}

Json& configurations(State& state) {
  Json& doc = state.doc();
  if (!doc.contains("configurations")) doc["configurations"] = defaults();
  return doc["configurations"];
}

int64_t inUse(const Json& cfg) { return cfg.value("value_in_use", cfg.value("value", int64_t{0})); }

// Every setting, or the one named by @p1.
void configuration(Call& c, bool by_name) {
  ResultSet rs({Column::Int("configuration_id"), Column::NVarChar("name", 35), Column::Int("value"),
                Column::Int("minimum"), Column::Int("maximum"), Column::Int("value_in_use"),
                Column::NVarChar("description", 255), Column::Bit("is_dynamic"), Column::Bit("is_advanced")});
  Json& list = configurations(c.state);
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& cfg = list[i];
    if (by_name && !catalog::Same(c.state, catalog::Text(cfg, "name"), c.Arg("@p1").AsText())) continue;
    rs.Add({Value::Int(cfg.value("configuration_id", static_cast<int64_t>(i) + 20000)),
            Value::Text(catalog::Text(cfg, "name")), Value::Int(cfg.value("value", int64_t{0})),
            Value::Int(cfg.value("minimum", int64_t{0})), Value::Int(cfg.value("maximum", kIntMax)),
            Value::Int(inUse(cfg)), Value::Text(catalog::Text(cfg, "description")),
            Value::Bool(cfg.value("dynamic", true)), Value::Bool(cfg.value("advanced", false))});
  }
  c.reply.Rows(std::move(rs));
}

// The setting sp_configure means by name: the exact name, else the only
// one whose name begins with it. Advanced settings are found only while
// show advanced options is in use.
Json* findSetting(State& state, const std::string& name) {
  Json& list = configurations(state);
  bool show_advanced = false;
  for (const auto& cfg : list)
    if (catalog::Same(state, catalog::Text(cfg, "name"), "show advanced options")) show_advanced = inUse(cfg) == 1;
  Json* exact = nullptr;
  std::vector<Json*> prefixed;
  for (auto& cfg : list) {
    if (cfg.value("advanced", false) && !show_advanced) continue;
    std::string n = catalog::Text(cfg, "name");
    if (catalog::Same(state, n, name)) exact = &cfg;
    if (base::Fold(n).starts_with(base::Fold(name))) prefixed.push_back(&cfg);
  }
  if (exact) return exact;
  return prefixed.size() == 1 ? prefixed[0] : nullptr;
}

// EXEC sp_configure 'name', 'value': false when it failed (the error is in
// the reply).
bool spConfigure(Call& c, const std::string& name, const std::string& text) {
  Json* cfg = findSetting(c.state, name);
  if (!cfg) {
    c.reply.Error(15123,
                  base::Sprintf("The configuration option '%s' does not exist, or it may be an advanced option.", name));
    return false;
  }
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < cfg->value("minimum", int64_t{0}) ||
      v > cfg->value("maximum", kIntMax)) {
    c.reply.Error(15129,
                  base::Sprintf("'%s' is not a valid value for configuration option '%s'.", text, catalog::Text(*cfg, "name")));
    return false;
  }
  int64_t before = cfg->value("value", int64_t{0});
  if (!cfg->contains("value_in_use")) (*cfg)["value_in_use"] = before;
  (*cfg)["value"] = v;
  c.reply.Info(15457, base::Sprintf("Configuration option '%s' changed from %d to %d. Run the RECONFIGURE statement to install.",
                                    catalog::Text(*cfg, "name"), before, v));
  return true;
}

// The configured value of the setting of that name, if there is one.
std::optional<int64_t> configured(State& state, std::string_view name) {
  for (const auto& cfg : configurations(state))
    if (catalog::Same(state, catalog::Text(cfg, "name"), name)) return cfg.value("value", int64_t{0});
  return std::nullopt;
}

// RECONFIGURE [WITH OVERRIDE]: every dynamic setting takes its configured
// value, unless one of them is refused; then none does, and the error is in
// the reply. A recovery interval over 60 minutes needs WITH OVERRIDE; min
// server memory above max server memory is refused either way.
bool reconfigure(Call& c, bool override = false) {
  State& state = c.state;
  if (auto interval = configured(state, "recovery interval (min)"); interval && *interval > 60 && !override) {
    c.reply.Error(5807, "Recovery intervals above 60 minutes not recommended. Use the RECONFIGURE WITH OVERRIDE "
                        "statement to force this configuration.");
    return false;
  }
  auto min = configured(state, "min server memory (MB)"), max = configured(state, "max server memory (MB)");
  if (min && max && *min > *max) {
    c.reply.Error(5831, base::Sprintf("Minimum server memory value (%d) must be less than or equal to the maximum "
                                      "value (%d).",
                                      *min, *max));
    return false;
  }
  for (auto& cfg : configurations(state))
    if (cfg.value("dynamic", true)) cfg["value_in_use"] = cfg.value("value", int64_t{0});
  return true;
}

// sp_configure of the setting and RECONFIGURE, as the script's TRY does.
bool configureAndInstall(Call& c, const std::string& name, const std::string& value, bool& written) {
  if (!spConfigure(c, name, value)) return false;
  written = true;
  return reconfigure(c);
}

// Runs a change script: try (given a Call whose reply collects what it
// says) and, when it fails, the script's CATCH, which puts back the old
// value when it was written, runs catch_rest and raises the first error
// again. Errors inside TRY reach the client only that way, as on a server.
void script(Call& c, const std::function<bool(Call&, bool&)>& try_part, const std::function<void(Call&)>& catch_rest) {
  Reply tried;
  Call inner{c.state, c.session, c.text, c.match, c.params, tried};
  bool written = false;
  bool ok = try_part(inner, written);
  std::optional<SqlMessage> caught;
  for (auto& item : tried.items) {
    if (item.kind == Reply::Item::Kind::Error && !caught) caught = item.message;
    else if (item.kind != Reply::Item::Kind::Error) c.reply.items.push_back(std::move(item));
  }
  if (ok) return;
  if (written) spConfigure(c, c.match.Get("name2"), c.match.Get("old"));
  if (catch_rest) catch_rest(c);
  if (caught) c.reply.Error(caught->number, caught->text, caught->severity, caught->state);
}

void plainScript(Call& c) {
  script(
      c, [](Call& t, bool& written) { return configureAndInstall(t, t.match.Get("name"), t.match.Get("value"), written); },
      {});
}

void advancedScript(Call& c) {
  Json* show = findSetting(c.state, "show advanced options");
  bool was_shown = show && inUse(*show) == 1;
  auto hide = [was_shown](Call& t) {
    if (was_shown) return true;
    return spConfigure(t, "show advanced option", "0") && reconfigure(t);
  };
  script(
      c,
      [&](Call& t, bool& written) {
        if (!was_shown && !(spConfigure(t, "show advanced option", "1") && reconfigure(t))) return false;
        return configureAndInstall(t, t.match.Get("name"), t.match.Get("value"), written) && hide(t);
      },
      [&](Call& t) { hide(t); });
}

const Json& os(State& state) { return state.Section("os"); }

void physicalMemory(Call& c) {
  ResultSet rs({Column::BigInt("total_physical_memory_kb")});
  rs.Add({Value::Int(os(c.state).value("physical_memory_kb", int64_t{16} * 1024 * 1024))});
  c.reply.Rows(std::move(rs));
}

void processors(Call& c) {
  ResultSet rs({Column::Int("numa_nodes"), Column::Int("cpu_count")});
  rs.Add({Value::Int(os(c.state).value("numa_nodes", 1)), Value::Int(os(c.state).value("cpu_count", 8))});
  c.reply.Rows(std::move(rs));
}

void RegisterConfiguration(Registry& r) {
  r.Statement("configuration.get", std::string(kConfiguration) + kConfigurationByName,
              [](Call& c) { configuration(c, true); });
  r.Statement("configuration.all", kConfiguration, [](Call& c) { configuration(c, false); });
  // The value quoted, as the program sends it, or a number, as a DBA types
  // it. Azure SQL Database has neither sp_configure nor RECONFIGURE.
  auto configure = [](Call& c) {
    if (!catalog::NoSuchProcedureInAzure(c, "sp_configure")) spConfigure(c, c.match.Get("name"), c.match.Get("value"));
  };
  r.Statement("configuration.sp_configure", "EXEC sp_configure {str:name}, {str:value}", configure);
  r.Statement("configuration.sp_configure_number", "EXEC sp_configure {str:name}, {int:value}", configure);
  auto install = [](bool override) {
    return [override](Call& c) {
      if (catalog::AzureSQLDatabase(c.state)) return catalog::NotInAzure(c.reply, "RECONFIGURE");
      reconfigure(c, override);
    };
  };
  r.Statement("configuration.reconfigure", "RECONFIGURE", install(false));
  r.Statement("configuration.reconfigure_override", "RECONFIGURE WITH OVERRIDE", install(true));
  r.Statement("configuration.plain_script", kPlainScript, [](Call& c) {
    if (!catalog::NoSuchProcedureInAzure(c, "sp_configure")) plainScript(c);
  });
  r.Statement("configuration.advanced_script", kAdvancedScript, [](Call& c) {
    if (!catalog::NoSuchProcedureInAzure(c, "sp_configure")) advancedScript(c);
  });
  r.Statement("configuration.physical_memory", kPhysicalMemory, physicalMemory);
  r.Statement("configuration.processors", kProcessors, processors);
}

SIM_RECOGNISERS(RegisterConfiguration);

}  // namespace
}  // namespace tessaro::sim
