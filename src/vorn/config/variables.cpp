/*
 * Reads variable blocks out of configuration files and keeps them by exact name. variablesOf turns
 * one parsed file into a Variables set, refusing parse errors, non-literal values, empty names and
 * repeats. GetVariablesFromBytes gives it freshly parsed text. VariablesFromFiles gives it each
 * path's parse in order and merges the results, so a later file's value replaces an earlier one.
 * EvalContext and Display expose the gathered values to evaluation and to messages, with ValueText
 * giving the text form.
 */
#include "vorn/config/variables.h"

#include <algorithm>

#include "base/format.h"
#include "base/utf8.h"
#include "hcl/decode.h"
#include "hcl/value_json.h"
#include "vorn/config/parsed_file.h"
#include "vorn/config/resource_block.h"
#include "vorn/config/resource_file.h"

namespace tessaro::vorn {
namespace {

const hcl::BodySchema& variableSchema() {
  static const hcl::BodySchema schema{{{"value", true}}, {}};
  return schema;
}

}  // namespace

std::string ValueText(const hcl::Value& v) {
  if (v.kind() == hcl::Kind::String) return v.AsString();
  // A string comes back raw, without quotes; anything else is dumped as compact JSON (indent -1),
  // with invalid UTF-8 replaced instead of throwing.
  return hcl::ToJSON(v).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string Variable::StringDetailed() const {
  std::string files;
  for (const auto& f : Files) files += (files.empty() ? "" : ", ") + f;
  return base::Sprintf("%s='%s' (%s)", Name, ValueText(Value), files);
}

hcl::EvalContext Variables::EvalContext() const {
  std::map<std::string, hcl::Value> vars;
  for (const auto& [name, v] : Vars) vars.emplace(name, v.Value);
  return hcl::EvalContext::With(std::move(vars));
}

std::string Variables::Display() const {
  std::vector<std::string> parts;
  for (const auto& [name, v] : Vars) parts.push_back(base::Sprintf("%s='%s'", name, ValueText(v.Value)));
  // Order follows the whole formatted text, not the map: "a-x='…'" sorts before "a='…'" because
  // '-' is below '='.
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

Variables NewVariables() { return Variables{}; }

namespace {

// The variables of a parsed file: f and diags are the parser's tree and
// report.
std::pair<Variables, Diagnostics> variablesOf(const hcl::File& f, hcl::Diagnostics diags, const std::string& filename) {
  Variables out;
  // diags is this call's own copy, so the checks below add to it without touching the caller's
  // report.
  if (diags.HasErrors()) return {Variables{}, formatDiags(diags, filename)};
  hcl::BodyContent content = hcl::Content(f.body, rootSchema(), diags);
  if (diags.HasErrors()) return {Variables{}, diagErrors(diags)};
  for (const auto& b : content.blocks) {
    if (b.type != "variable") continue;
    // diags is shared across blocks, but any earlier error has already returned, so HasErrors here
    // reflects only this block.
    hcl::BodyContent body = hcl::Content(b.body, variableSchema(), diags);
    std::optional<hcl::Value> value;
    // The value is evaluated with an empty context, so a value that names another variable fails
    // here.
    if (!diags.HasErrors()) value = hcl::ReadAny(body.attributes, "value", hcl::EvalContext{}, diags);
    if (diags.HasErrors()) return {Variables{}, diagErrors(diags)};
    // Trimming makes " a " and "a" the same name, so the second is reported as a duplicate.
    std::string name = base::TrimSpace(b.labels[0]);
    if (name.empty())
      return {Variables{}, Diagnostics(base::Errorf("empty variable name: %s (%s)", filename, b.DefRange().String()))};
    if (out.Vars.contains(name))
      return {Variables{},
              Diagnostics(base::Errorf("duplicate variable: %s in %s (%s)", name, filename, b.DefRange().String()))};
    auto written = body.attributes.find("value");
    // Place is the line of the value attribute when present, else the block's own definition.
    std::string place = FileLine(written == body.attributes.end() ? b.DefRange() : written->second.range);
    // A block without a value holds Null.
    out.Vars.emplace(name, Variable{name, value.value_or(hcl::Value::Null()), {filename}, std::move(place)});
  }
  return {std::move(out), {}};
}

}  // namespace

std::pair<Variables, Diagnostics> GetVariablesFromBytes(std::string_view src, const std::string& filename) {
  hcl::Diagnostics diags;
  hcl::File f = ParseConfigFile(src, filename, diags);
  return variablesOf(f, std::move(diags), filename);
}

std::pair<Variables, Diagnostics> VariablesFromFiles(const std::vector<std::string>& paths) {
  Variables all;
  for (const auto& path : paths) {
    auto parsed = ReadParsedFile(path);
    if (!parsed) return {std::move(all), Diagnostics(parsed.error())};
    // The cached diagnostics are copied into variablesOf, so each call starts from the file's own
    // parse report.
    auto [vars, errs] = variablesOf((*parsed)->file, (*parsed)->diags, path);
    if (errs.HasError()) return {std::move(all), std::move(errs)};
    // A repeat keeps its first Name and Files entry and appends this path; a file that defines no
    // variables is never listed in Files.
    for (auto& [name, v] : vars.Vars) {
      auto it = all.Vars.find(name);
      if (it == all.Vars.end()) {
        all.Vars.emplace(name, std::move(v));
      } else {
        it->second.Value = std::move(v.Value);
        it->second.Files.push_back(path);
        it->second.Place = std::move(v.Place);
      }
    }
  }
  return {std::move(all), {}};
}

}  // namespace tessaro::vorn
