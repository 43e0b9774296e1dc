#include "ormo/configuration.h"

#include <algorithm>

#include "base/format.h"
#include "base/nearest.h"
#include "ormo/catalog.h"
#include "ormo/quote.h"

namespace tessaro::ormo {

namespace {

constexpr std::string_view kConfiguration =
    "SELECT configuration_id, [name], CAST([value] AS INT) AS [value], CAST(minimum AS INT) AS minimum, "
    "CAST(maximum AS INT) AS maximum, CAST(value_in_use AS INT) AS value_in_use, [description], "
    "is_dynamic, is_advanced FROM sys.configurations";
constexpr std::string_view kConfigurationByName = " WHERE [name] = @p1";

constexpr std::string_view kPhysicalMemory = "SELECT total_physical_memory_kb FROM sys.dm_os_sys_memory;";

// Memory node 64 is the dedicated administrator connection's.
constexpr std::string_view kProcessors =
    "SELECT numa_nodes = (SELECT COUNT(*) FROM sys.dm_os_memory_nodes WHERE memory_node_id <> 64), "
    "cpu_count = (SELECT cpu_count FROM sys.dm_os_sys_info)";

// The change runs inside TRY: when sp_configure or RECONFIGURE fails, CATCH
// puts the configured value back (a refused value left configured would
// make every later RECONFIGURE on the server fail too) and raises the
// server's error again. Advanced settings can be changed only while show
// advanced options is on: the script turns it on for the change and back
// off afterwards, whatever fails, only when it was off before, so a server
// that shows them keeps showing them.
constexpr std::string_view kWritten = "DECLARE @written INT = 0";
constexpr std::string_view kShowAdvanced =
    ", @show_advanced INT = (SELECT CAST(value_in_use AS INT) FROM sys.configurations "
    "WHERE [name] = 'show advanced options')";
constexpr std::string_view kShow =
    "IF @show_advanced = 0 BEGIN EXEC sp_configure 'show advanced option', '1'; RECONFIGURE; END; ";
constexpr std::string_view kHide =
    "IF @show_advanced = 0 BEGIN EXEC sp_configure 'show advanced option', '0'; RECONFIGURE; END; ";

struct processors {
  std::int64_t NumaNodes = 0;
  std::int64_t CPUs = 0;
  void Columns(lake::Fields& f) {
    f.Add("numa_nodes", NumaNodes);
    f.Add("cpu_count", CPUs);
  }
};

}  // namespace

void ServerConfiguration::Columns(lake::Fields& f) {
  f.Add("configuration_id", ID);
  f.Add("name", Name);
  f.Add("value", Value);
  f.Add("minimum", Minimum);
  f.Add("maximum", Maximum);
  f.Add("value_in_use", ValueInUse);
  f.Add("description", Description);
  f.Add("is_dynamic", Dynamic);
  f.Add("is_advanced", Advanced);
}

namespace {

// "; did you mean '<name>'?" for the setting of table nearest to a name the
// server does not have, when one is near enough to be meant; "" otherwise.
std::string nearestSetting(const SnapshotTable<ServerConfiguration>& table, std::string_view name) {
  std::vector<std::string> names;
  for (const auto& row : table.rows) names.push_back(row.Name);
  std::string near = base::Nearest(name, names);
  return near.empty() ? "" : base::Sprintf("; did you mean '%s'?", near);
}

}  // namespace

base::WithError<ServerConfiguration> GetConfiguration(const Server& srv, std::string_view name) {
  ServerConfiguration c;
  // As catalog::GetByKey, keeping the snapshot's rows: a name they lack is
  // refused with the nearest of them.
  auto answer = srv.FindInSnapshot<ServerConfiguration>(
      "configurations", "", std::string(name),
      [&] { return catalog::SelectAll<ServerConfiguration>(srv, "master", kConfiguration); },
      [](const ServerConfiguration& row) { return row.Name; });
  base::Result<bool> found = false;
  if (answer.hit == SnapshotIndex::Hit::Found) {
    c = *answer.row;
    found = true;
  } else if (answer.hit == SnapshotIndex::Hit::Ask) {
    found = catalog::GetOnMaster(srv, "db.get", c, std::string(kConfiguration) + std::string(kConfigurationByName),
                                 {std::string(name)});
  }
  base::Error err;
  if (!found) err = found.error();
  else if (!*found)
    err = base::Errorf("invalid configuration: '%s'%s", name, answer.table ? nearestSetting(*answer.table, name) : "");
  if (err) c = ServerConfiguration{};
  c.set_server(srv);
  return {std::move(c), err};
}

base::Result<tsql::ScriptArray> ServerConfiguration::Script(std::int64_t value) const {
  if (Name.empty()) return base::Fail(base::New("invalid name: empty"));
  if (!Dynamic) return base::Fail(base::New("can't set options that require a service restart"));
  if (Settled(value)) return tsql::ScriptArray{};
  if (value < Minimum) return base::Fail(base::Errorf("value: %d is below minimum: %d", value, Minimum));
  if (value > Maximum) return base::Fail(base::Errorf("value: %d is above maximum: %d", value, Maximum));
  if (Name == "max server memory (MB)" && value < 500)
    return base::Fail(base::Errorf("tessaro prohibits 'max server memory (MB)' below 500; value: %d", value));
  auto name = QuoteString(Name);
  if (!name) return base::Fail(name.error());

  std::string stmt(kWritten);
  if (Advanced) stmt += kShowAdvanced;
  stmt += "; BEGIN TRY ";
  if (Advanced) stmt += kShow;
  stmt += base::Sprintf("EXEC sp_configure %s, '%d'; SET @written = 1; RECONFIGURE; ", *name, value);
  if (Advanced) stmt += kHide;
  stmt += base::Sprintf("END TRY BEGIN CATCH IF @written = 1 EXEC sp_configure %s, '%d'; ", *name, Value);
  if (Advanced) stmt += kHide;
  stmt += "THROW; END CATCH; ";
  tsql::ScriptArray scripts;
  scripts.Add(std::move(stmt));
  return scripts;
}

base::Error ReconfigureRefusal(const Server& srv, const ServerConfiguration& cfg, std::int64_t value) {
  auto refused = [&](const std::string& reason) {
    return base::Errorf("RECONFIGURE refuses '%s' = %d: %s", cfg.Name, value, reason);
  };
  if (cfg.Name == "recovery interval (min)" && value > 60)
    return refused("Recovery intervals above 60 minutes not recommended. Use the RECONFIGURE WITH OVERRIDE "
                   "statement to force this configuration.");
  bool min = cfg.Name == "min server memory (MB)", max = cfg.Name == "max server memory (MB)";
  if (!min && !max) return {};
  auto [other, err] = GetConfiguration(srv, min ? "max server memory (MB)" : "min server memory (MB)");
  if (err) return err;
  std::int64_t low = min ? value : other.Value, high = min ? other.Value : value;
  if (low > high)
    return refused(base::Sprintf("Minimum server memory value (%d) must be less than or equal to the maximum value (%d).",
                                 low, high));
  return {};
}

std::int64_t calcMaxMemory(std::int64_t mb) {
  if (mb <= 4096) return mb / 2;
  return mb - 1024 - std::min<std::int64_t>(mb, 16384) / 4 - std::max<std::int64_t>(0, mb - 16384) / 8;
}

std::int64_t calcMaxDop(std::int64_t numa_nodes, std::int64_t cpus) {
  std::int64_t per_node = cpus / std::max<std::int64_t>(numa_nodes, 1);
  return std::clamp<std::int64_t>(per_node, 1, 8);
}

base::Result<std::int64_t> ServerConfiguration::GetDynamicMaxMem() const {
  std::int64_t kb = 0;
  if (base::Error err = server_.Get(kb, kPhysicalMemory)) return base::Fail(base::Wrap("db.get", err));
  return calcMaxMemory(kb / 1024);
}

base::Result<std::int64_t> ServerConfiguration::GetDynamicMaxDop() const {
  processors p;
  base::Error err = server_.Get(p, kProcessors);
  if (base::Is(err, lake::ErrNoRows)) return 0;
  if (err) return base::Fail(base::Wrap("db.get", err));
  return calcMaxDop(p.NumaNodes, p.CPUs);
}

}  // namespace tessaro::ormo
