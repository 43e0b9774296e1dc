#pragma once
// The targets file: the SQL Server instances a run may configure, as
// `target "name" { ... }` blocks and one optional `target_defaults` block,
// decoded with literal values only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "hcl/diagnostic.h"
#include "hcl/pos.h"

namespace tessaro::hclx {

/// One `target` block. Every field but Name is absent when the attribute is
/// absent (or null), so an empty or false value is told apart from none.
struct HCLTarget {
  std::string Name;  // the block's label
  std::optional<std::string> FQDN;
  std::optional<std::string> Database;
  std::optional<std::vector<std::string>> Tags;
  std::optional<bool> ForceTags;
  std::optional<bool> Skip;
  std::optional<bool> AG;
  std::optional<std::int64_t> ConnectTimeout;
  std::optional<std::int64_t> DialTimeout;
  std::optional<std::string> CredentialName;  // tessaro_credential
  hcl::Range CredentialRange;                  // where tessaro_credential is written
  hcl::Range TagsRange;                        // where tags is written
  hcl::Range DefRange;                         // where the block starts
};

/// The `target_defaults` block.
struct HCLTargetDefaults {
  std::optional<std::vector<std::string>> Tags;
  std::optional<std::int64_t> ConnectTimeout;
  std::optional<std::int64_t> DialTimeout;
  std::optional<std::string> CredentialName;  // tessaro_credential
  hcl::Range CredentialRange;                  // where tessaro_credential is written
  hcl::Range TagsRange;                        // where tags is written
};

/// A decoded targets file.
struct HCLTargetFile {
  std::vector<HCLTarget> Targets;  // in file order
  std::optional<HCLTargetDefaults> Defaults;
};

/// Parses and decodes a targets file. The file is read with the
/// configuration files' backslash rule (a run of n backslashes in a quoted
/// text reads as (n+1)/2 and escapes nothing), so bytes already given the
/// backslash pre-pass read the same. Syntax errors, anything outside the
/// schema, wrong value types, fractional numbers, variables and function
/// calls are HCL diagnostics: one is returned as its own error, several
/// are each logged once and returned as "%d faults in %s". Two targets with the same key (the
/// lower-cased fqdn, else the lower-cased label, then "/" and the
/// lower-cased database when one is given) fail with "duplicate target: %s"
/// naming the second one's label, after the second one's place
/// ("targets.hcl:6: ") and followed by the first one's (" (first at
/// targets.hcl:1)").
base::Result<HCLTargetFile> ParseTargetFile(std::string_view src, const std::string& filename);


}  // namespace tessaro::hclx
