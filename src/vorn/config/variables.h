#pragma once
// Variables: named values that configuration files define in variable
// blocks and that resource attributes refer to by their bare names.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hcl/eval.h"
#include "hcl/value.h"
#include "vorn/config/diagnostics.h"

namespace tessaro::vorn {

/// One variable: its value and every file that set it, in reading order.
struct Variable {
  std::string Name;
  hcl::Value Value;
  std::vector<std::string> Files;
  std::string Place;  // "file:line" of the value that counts, the last one read

  /// "name='value' (file, file)".
  std::string StringDetailed() const;
};

/// Variables by name; names compare exactly (Region and region differ).
struct Variables {
  std::map<std::string, Variable> Vars;

  /// An evaluation context holding every variable, and no functions.
  hcl::EvalContext EvalContext() const;
  /// Every "name='value'", sorted and joined with ", ".
  std::string Display() const;
};

/// No variables.
Variables NewVariables();

/// The variables of the files in order, read through the configuration file
/// system (each parsed once per run, ReadParsedFile): a later file's value
/// wins and its path is appended to Files. The first failure stops the
/// reading; the variables gathered so far are returned with it.
std::pair<Variables, Diagnostics> VariablesFromFiles(const std::vector<std::string>& paths);

/// The variables of one file: its variable blocks, each with a literal
/// value. A name defined twice or empty after trimming is an error.
std::pair<Variables, Diagnostics> GetVariablesFromBytes(std::string_view src, const std::string& filename);

/// A value as text for messages: a text as it is, anything else in its
/// JSON form.
std::string ValueText(const hcl::Value& v);

}  // namespace tessaro::vorn
