#pragma once
// Server configuration settings: one row of sys.configurations, the
// script that changes it with sp_configure, and the values suggested for
// max server memory and max degree of parallelism.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ormo/lake/scan.h"
#include "ormo/server.h"
#include "ormo/tsql/script.h"

namespace tessaro::ormo {

/// One server configuration setting as sys.configurations describes it.
struct ServerConfiguration {
  std::int64_t ID = 0;
  std::string Name;  // as the server spells it
  std::int64_t Value = 0;  // the configured value
  std::int64_t Minimum = 0;
  std::int64_t Maximum = 0;
  std::int64_t ValueInUse = 0;  // the value in effect
  std::string Description;
  bool Dynamic = false;   // takes effect with RECONFIGURE, without a restart
  bool Advanced = false;  // visible only with show advanced options

  void Columns(lake::Fields& f);

  /// The value the setting has in effect as far as RECONFIGURE decides:
  /// the value in use for a dynamic setting, the configured value for one
  /// that waits for a restart (nothing but the restart puts that in use).
  std::int64_t InEffect() const { return Dynamic ? ValueInUse : Value; }
  /// Whether the setting has value both in effect and configured: a value
  /// configured but not in use is put in use by the next RECONFIGURE, of
  /// whatever setting, so the setting is settled only when both agree.
  bool Settled(std::int64_t value) const { return value == InEffect() && value == Value; }

  /// The script, in master, that sets the configured value to value and
  /// puts it in use; no scripts when it is settled already (Settled).
  /// Refuses, in this order: an empty name, a setting that needs a
  /// restart, a value outside the setting's range, and max server memory
  /// (MB) below 500. When sp_configure or RECONFIGURE fails, the script puts
  /// the configured value back and fails with the server's error. For an
  /// advanced setting the script shows advanced options for the change and
  /// hides them again, whatever fails, only when they were hidden before.
  base::Result<tsql::ScriptArray> Script(std::int64_t value) const;

  /// The max server memory (MB) suggested for the machine's physical memory
  /// (see calcMaxMemory); a failed query, no row included, is wrapped
  /// "db.get".
  base::Result<std::int64_t> GetDynamicMaxMem() const;

  /// The max degree of parallelism suggested for the machine's processors
  /// and NUMA nodes (see calcMaxDop); 0 when the server gives no row, a
  /// failed query wrapped "db.get".
  base::Result<std::int64_t> GetDynamicMaxDop() const;

  /// The handle the setting was read from.
  void set_server(const Server& srv) { server_ = srv; }

 private:
  Server server_;
};

/// Reads the setting of exactly that name. A name the server does not have
/// gives "invalid configuration: '%s'", followed by "; did you mean '%s'?"
/// when one of the server's settings is near enough to be meant; another
/// failure is wrapped "db.get". The record holds the handle in every case.
base::WithError<ServerConfiguration> GetConfiguration(const Server& srv, std::string_view name);

/// The refusal RECONFIGURE would answer to the setting at value, named with
/// the setting and the server's reason: a recovery interval above 60
/// minutes, or min server memory (MB) above max server memory (MB) (the
/// other read through srv, whose failure is returned). None when it takes it.
base::Error ReconfigureRefusal(const Server& srv, const ServerConfiguration& cfg, std::int64_t value);

/// Memory for SQL Server out of mb megabytes of physical memory: half of it
/// up to 4096 MB; above, all but 1024 MB, a quarter of the first 16384 MB
/// and an eighth of the rest.
std::int64_t calcMaxMemory(std::int64_t mb);

/// Degree of parallelism for cpus processors on numa_nodes nodes: the
/// processors of one node, at most 8 and at least 1. A node count below 1
/// counts as one node.
std::int64_t calcMaxDop(std::int64_t numa_nodes, std::int64_t cpus);

}  // namespace tessaro::ormo
