/*
 * Parses a targets file in HCL and decodes it into an HCLTargetFile, keeping the diagnostics of
 * the two passes apart. Parse errors stop the work before any block is decoded. Each top-level
 * block is then decoded with the schema for its type, and any decode error fails the whole file.
 * Duplicate targets are looked for by targetKey only after a clean decode, so the first clash in
 * file order is reported with both places. Every value is evaluated in an empty context.
 */
#include "pkg/hclx/target_file.h"

#include <map>

#include "base/format.h"
#include "base/utf8.h"
#include "hcl/decode.h"
#include "hcl/eval.h"
#include "hcl/parser.h"
#include "log/log.h"

namespace tessaro::hclx {
namespace {

// Top level: no attributes, any number of target blocks with one label, and at most one
// target_defaults block.
const hcl::BodySchema& fileSchema() {
  static const hcl::BodySchema schema{
      {},
      {
          {"target", {"name"}, hcl::BlockOccurs::Many},
          {"target_defaults", {}, hcl::BlockOccurs::AtMostOne},
      }};
  return schema;
}

// Attributes only, no nested blocks.
const hcl::BodySchema& targetSchema() {
  static const hcl::BodySchema schema{{{"fqdn"},
                                       {"database"},
                                       {"tags"},
                                       {"force_tags"},
                                       {"skip"},
                                       {"ag"},
                                       {"connect_timeout"},
                                       {"dial_timeout"},
                                       {"tessaro_credential"}},
                                      {}};
  return schema;
}

const hcl::BodySchema& defaultsSchema() {
  static const hcl::BodySchema schema{
      {{"tags"}, {"connect_timeout"}, {"dial_timeout"}, {"tessaro_credential"}}, {}};
  return schema;
}

// Values of the targets file are literals: any variable is an error, and
// there are no functions.
const hcl::EvalContext kLiteral{};

// Where the attribute is written; an empty range when it is absent.
hcl::Range targetFileRangeOf(const hcl::Attributes& a, const std::string& name) {
  auto it = a.find(name);
  return it == a.end() ? hcl::Range{} : it->second.range;
}

HCLTarget decodeTarget(const hcl::Block& b, hcl::Diagnostics& diags) {
  hcl::Attributes a = hcl::Content(b.body, targetSchema(), diags).attributes;
  HCLTarget t;
  // fileSchema declares exactly one label for target blocks, which makes labels[0] the block's
  // name.
  t.Name = b.labels[0];
  // Reads are not checked one at a time; their faults go into diags, which the caller checks after
  // every block is decoded.
  t.FQDN = hcl::ReadText(a, "fqdn", kLiteral, diags);
  t.Database = hcl::ReadText(a, "database", kLiteral, diags);
  t.Tags = hcl::ReadTextList(a, "tags", kLiteral, diags);
  t.ForceTags = hcl::ReadBool(a, "force_tags", kLiteral, diags);
  t.Skip = hcl::ReadBool(a, "skip", kLiteral, diags);
  t.AG = hcl::ReadBool(a, "ag", kLiteral, diags);
  t.ConnectTimeout = hcl::ReadInt(a, "connect_timeout", kLiteral, diags);
  t.DialTimeout = hcl::ReadInt(a, "dial_timeout", kLiteral, diags);
  t.CredentialName = hcl::ReadText(a, "tessaro_credential", kLiteral, diags);
  t.CredentialRange = targetFileRangeOf(a, "tessaro_credential");
  t.TagsRange = targetFileRangeOf(a, "tags");
  t.DefRange = b.DefRange();
  return t;
}

HCLTargetDefaults decodeDefaults(const hcl::Block& b, hcl::Diagnostics& diags) {
  hcl::Attributes a = hcl::Content(b.body, defaultsSchema(), diags).attributes;
  HCLTargetDefaults d;
  d.Tags = hcl::ReadTextList(a, "tags", kLiteral, diags);
  d.ConnectTimeout = hcl::ReadInt(a, "connect_timeout", kLiteral, diags);
  d.DialTimeout = hcl::ReadInt(a, "dial_timeout", kLiteral, diags);
  d.CredentialName = hcl::ReadText(a, "tessaro_credential", kLiteral, diags);
  d.CredentialRange = targetFileRangeOf(a, "tessaro_credential");
  d.TagsRange = targetFileRangeOf(a, "tags");
  return d;
}

// The key two targets clash on. It is built from the address as written, so
// "host,1433" and "host:1433" are different keys.
std::string targetKey(const HCLTarget& t) {
  // For example, fqdn "Host:1433" with database "Sales" gives "host:1433/sales"; with no fqdn, the
  // label takes its place.
  std::string key = base::Lower(t.FQDN ? *t.FQDN : t.Name);
  if (t.Database) key += "/" + base::Lower(*t.Database);
  return key;
}

}  // namespace

namespace {

// The error diagnostics of the targets file as one error, each said once.
base::Error faults(const hcl::Diagnostics& diags, const std::string& filename) {
  std::vector<base::Error> errs;
  // Diagnostics below error severity, such as warnings, are dropped here.
  for (const auto& d : diags)
    if (d.severity == hcl::Severity::Error) errs.push_back(base::New(d.Error()));
  return log::Faults(errs, filename);
}

}  // namespace

base::Result<HCLTargetFile> ParseTargetFile(std::string_view src, const std::string& filename) {
  hcl::Diagnostics diags;
  hcl::File f = hcl::ParseFile(src, filename, diags, hcl::ParseOptions{hcl::Backslashes::Halve});
  // Parse errors return at once, so the decode pass runs only on a file that parsed cleanly.
  if (diags.HasErrors()) return base::Fail(faults(diags, filename));

  // A separate list, so that decode faults are gathered and reported on their own.
  hcl::Diagnostics decode;
  HCLTargetFile out;
  for (const auto& b : hcl::Content(f.body, fileSchema(), decode).blocks) {
    if (b.type == "target") out.Targets.push_back(decodeTarget(b, decode));
    else out.Defaults = decodeDefaults(b, decode);
  }
  if (decode.HasErrors()) return base::Fail(faults(decode, filename));

  // The pointers point into out.Targets, which the loop below does not change, so they stay valid.
  std::map<std::string, const HCLTarget*> seen;
  auto line = [](const hcl::Range& r) { return base::Sprintf("%s:%d", r.filename.str(), r.start.line); };
  for (const auto& t : out.Targets) {
    // On a clash, emplace keeps the entry already in the map, so first->second is always the
    // earlier target in file order.
    auto [first, fresh] = seen.emplace(targetKey(t), &t);
    if (!fresh)
      return base::Fail(base::Errorf("%s: duplicate target: %s (first at %s)", line(t.DefRange), t.Name,
                                     line(first->second->DefRange)));
  }
  return out;
}

}  // namespace tessaro::hclx
