#pragma once
// The engine edition of a SQL Server instance (SERVERPROPERTY('EngineEdition')).

#include <cstdint>
#include <string>

namespace tessaro::ormo {

/// An engine edition number as the server reports it. Any value is valid:
/// servers report editions this program does not know.
struct Edition {
  std::int32_t value = 0;

  /// The edition's name; "Unknown<n>" for a value without one.
  std::string String() const;
  bool operator==(const Edition&) const = default;
};

inline constexpr Edition EditionUnknown{0};
inline constexpr Edition EditionPersonal{1};
inline constexpr Edition EditionStandard{2};
inline constexpr Edition EditionEnterprise{3};
inline constexpr Edition EditionExpress{4};
inline constexpr Edition EditionSQLDatabase{5};
inline constexpr Edition EditionSynapse{6};
inline constexpr Edition EditionManaged{8};
inline constexpr Edition EditionSQLEdge{9};

}  // namespace tessaro::ormo
