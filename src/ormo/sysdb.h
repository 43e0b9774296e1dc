#pragma once
// The system databases: those every instance has, and those of the
// reporting, replication and integration services.

#include <array>
#include <string_view>

namespace tessaro::ormo {

inline constexpr std::array<std::string_view, 8> SystemDatabases = {
    "master", "model", "tempdb", "msdb", "ReportServer", "ReportServerTempDB", "distribution", "SSISDB"};

/// True when name is one of SystemDatabases, without regard to case.
bool IsSystemDatabase(std::string_view name);

}  // namespace tessaro::ormo
