#pragma once
// The system databases: those every instance has, and those of the
// reporting, replication and integration services.

#include <array>
#include <string_view>

namespace tessaro::ormo {

inline constexpr std::array<std::string_view, 8> SystemDatabases = {
    "master", "model", "tempdb", "msdb", "ReportServer", "ReportServerTempDB", "distribution", "SSISDB"};

/// True when name is one of SystemDatabases, as a server of the collation
/// (ormo::Server::Collation) compares names; empty: the default collation,
/// which ignores case.
bool IsSystemDatabase(std::string_view name, std::string_view collation = {});

}  // namespace tessaro::ormo
