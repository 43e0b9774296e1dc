#include "vorn/config/resource_file.h"

#include <algorithm>
#include <utility>

#include "base/format.h"
#include "base/utf8.h"
#include "hcl/convert.h"
#include "hcl/parser.h"
#include "log/log.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/config/composite.h"
#include "vorn/config/job_block.h"
#include "vorn/config/fs.h"
#include "vorn/plan/server_refusals.h"
#include "vorn/config/name_length.h"
#include "vorn/config/parsed_file.h"
#include "vorn/types/login_block_type.h"
#include "vorn/types/registry.h"

namespace tessaro::vorn {
namespace {

using Texts = std::vector<std::string>;

// The attribute converted to a list of texts; nullopt when it is null or
// after adding the failure to diags.
std::optional<Texts> textList(const hcl::Attribute& a, const hcl::EvalContext& ctx, hcl::Diagnostics& diags) {
  auto v = hcl::DecodeAttribute(a, hcl::Type::List(hcl::Type::String()), ctx, diags);
  if (!v || v->IsNull()) return std::nullopt;
  Texts out;
  out.reserve(v->Length());
  for (const auto& e : v->Elements()) out.push_back(e.AsString());
  return out;
}

// The tags attribute of a checked body; empty when absent.
Texts tagsOf(const hcl::Body& body, const hcl::EvalContext& ctx, hcl::Diagnostics& diags) {
  const hcl::Attribute* tags = body.Find("tags");
  if (!tags) return {};
  return textList(*tags, ctx, diags).value_or(Texts{});
}

// True when the top level plainly fits the root schema, so that the full
// check can have nothing to report.
bool fitsRoot(const hcl::Body& body) {
  const hcl::BodySchema& schema = rootSchema();
  for (const auto& a : body.attributes)
    if (a.name != "tags") return false;
  for (const auto& b : body.blocks) {
    auto s = std::find_if(schema.blocks.begin(), schema.blocks.end(), [&](auto& bs) { return bs.type == b.type; });
    if (s == schema.blocks.end() || s->label_names.size() != b.labels.size()) return false;
  }
  return true;
}

// Checks the top level against the root schema. The blocks' bodies are set
// aside meanwhile, so that the check copies only their headers.
void checkRoot(hcl::Body& body, hcl::Diagnostics& diags) {
  if (fitsRoot(body)) return;
  std::vector<hcl::Body> bodies;
  bodies.reserve(body.blocks.size());
  for (auto& b : body.blocks) bodies.push_back(std::exchange(b.body, hcl::Body{}));
  hcl::Content(body, rootSchema(), diags);
  for (size_t i = 0; i < bodies.size(); ++i) body.blocks[i].body = std::move(bodies[i]);
}

}  // namespace

bool DecodeResourceBody(hcl::Block& b, const hcl::EvalContext& ctx, hcl::Diagnostics& diags, ResourceBlock& rb) {
  size_t before = diags.ErrorCount();
  if (!b.body.blocks.empty()) {
    hcl::Body nested;
    nested.blocks = b.body.blocks;
    hcl::JustAttributes(nested, diags);
  }
  for (auto& a : b.body.attributes) {
    if (a.name == "depends_on") {
      rb.DependsOn = textList(a, ctx, diags);
      rb.DependsOnRanges.assign(rb.DependsOn ? rb.DependsOn->size() : 0, a.range);
    } else if (a.name == "for_versions") {
      rb.ForVersions = textList(a, ctx, diags);
      for (const auto& release : rb.ForVersions.value_or(Texts{}))
        if (base::Error e = RefuseUnknownRelease(release)) diags.Error("Unknown release", e.Message(), a.range);
    } else {
      std::string name = a.name;
      rb.Attributes.insert_or_assign(std::move(name), std::move(a));
    }
  }
  return diags.ErrorCount() == before;
}

namespace {

// The blocks a login, sql_logins, job or user_databases block stands for.
// Its decoding failures are added to diags, the faults of the resources
// nested in a user_databases block to faults.
base::Result<std::vector<ResourceBlock>> composite(hcl::Block& b, ParseContext& ctx, hcl::Diagnostics& diags,
                                                   Diagnostics& faults) {
  const hcl::EvalContext& vars = ctx.Context;
  if (b.type == "login") {
    LoginBlock lb = LoginBlock::Decode(b, vars, diags);
    if (diags.HasErrors()) return std::vector<ResourceBlock>{};
    return lb.Parse(ctx, b);
  }
  if (b.type == "job") {
    JobBlock jb = JobBlock::Decode(b, vars, diags);
    if (diags.HasErrors()) return std::vector<ResourceBlock>{};
    return jb.Parse(ctx, b);
  }
  if (b.type == "sql_logins") {
    SQLLoginsBlock sb = SQLLoginsBlock::Decode(b, vars, diags);
    if (diags.HasErrors()) return std::vector<ResourceBlock>{};
    return sb.Parse(ctx, b);
  }
  UserDatabasesBlock ub = UserDatabasesBlock::Decode(b, vars, diags);
  if (diags.HasErrors()) return std::vector<ResourceBlock>{};
  return ub.Parse(ctx, b.DefRange(), faults);
}

}  // namespace

const hcl::BodySchema& rootSchema() {
  static const hcl::BodySchema schema{
      {{"tags", false}},
      {
          {"resource", {"resourcetype", "resourceid"}, hcl::BlockOccurs::Many},
          {"user_databases", {}, hcl::BlockOccurs::Many},
          {"login", {"name"}, hcl::BlockOccurs::Many},
          {"job", {"name"}, hcl::BlockOccurs::Many},
          {"variable", {"name"}, hcl::BlockOccurs::Many},
          {"sql_logins", {}, hcl::BlockOccurs::Many},
      }};
  return schema;
}

hcl::File ParseConfigFile(std::string_view src, const std::string& filename, hcl::Diagnostics& diags) {
  return hcl::ParseFile(src, filename, diags, hcl::ParseOptions{hcl::Backslashes::Halve});
}

Diagnostics formatDiags(const hcl::Diagnostics& diags, const std::string& filename) {
  Diagnostics out;
  for (const auto& d : diags) {
    // The range names the file itself: the place is said once.
    std::string place = d.subject ? d.subject->String() : filename;
    out.Add(base::Errorf("%s: %s", place, d.detail.empty() ? d.summary : d.detail));
  }
  return out;
}

Diagnostics diagErrors(const hcl::Diagnostics& diags) {
  Diagnostics out;
  for (const auto& d : diags)
    if (d.severity == hcl::Severity::Error) out.Add(base::New(d.Error()));
  return out;
}

base::Result<std::string> ReadFileRaw(const std::string& path) {
  auto data = FS().ReadFile(path);
  if (!data) return base::Fail(base::Wrap("fs.readfile", data.error()));
  return data;
}

std::pair<Texts, Diagnostics> GetTags(std::string_view src, const std::string& filename, hcl::Range* where) {
  hcl::Diagnostics diags;
  hcl::File f = ParseConfigFile(src, filename, diags);
  if (diags.HasErrors()) return {{}, formatDiags(diags, filename)};
  checkRoot(f.body, diags);
  if (diags.HasErrors()) return {{}, diagErrors(diags)};
  Texts tags = tagsOf(f.body, hcl::EvalContext{}, diags);
  if (diags.HasErrors()) return {{}, diagErrors(diags)};
  if (const hcl::Attribute* a = f.body.Find("tags"); a && where) *where = a->range;
  return {std::move(tags), {}};
}


Diagnostics DSFile::validate() const {
  Diagnostics out;
  for (const auto& rb : Resources) {
    if (rb.Ensure != "absent" && rb.Ensure != "present" && rb.Ensure != "alter")
      out.Add(rb.ReadingError(base::Errorf("invalid ensure: '%s' (one of: absent, present, alter)", rb.Ensure)));
    if (rb.ResourceID.empty()) out.Add(rb.ReadingError(base::New("empty resource name")));
  }
  return out;
}

namespace {

// The tags of a parsed file into out, once its top level is checked: f and
// diags are the parser's tree and report.
Diagnostics fileTags(hcl::File& f, hcl::Diagnostics& diags, const hcl::EvalContext& vars, const std::string& filename,
                     DSFile& out) {
  if (diags.HasErrors()) return formatDiags(diags, filename);
  checkRoot(f.body, diags);
  if (diags.HasErrors()) return diagErrors(diags);
  out.Tags = tagsOf(f.body, vars, diags);
  if (const hcl::Attribute* a = f.body.Find("tags")) out.TagsRange = a->range;
  if (diags.HasErrors()) return diagErrors(diags);
  return {};
}

// How an error of a composite block names it: "<type>::<label>" as
// written, or the type alone for a block without a label, and its place.
std::string compositePlace(const hcl::Block& b) {
  return BlockPlace(b.labels.empty() ? b.type : b.type + "::" + b.labels[0], b.DefRange());
}

// The blocks of a parsed file into out: f and diags are the parser's tree
// and report, taken apart here. A fault of one block does not stop the
// reading of the others: every fault of the file is returned, each naming
// its block and place.
Diagnostics resourceBlocks(ParseContext* ctx, hcl::File f, hcl::Diagnostics diags, const std::string& filename,
                           DSFile& out) {
  if (!ctx) return Diagnostics(base::Errorf("missing context: %s", filename));
  ctx->Context.mode = hcl::EvalContext::Mode::Variables;
  const hcl::EvalContext& vars = ctx->Context;
  if (Diagnostics errs = fileTags(f, diags, vars, filename, out); errs.HasError()) return errs;

  // Blocks of composite blocks are finished together at the end; resource
  // blocks are finished as they are read.
  Diagnostics errs;
  std::vector<bool> finished;
  out.Resources.reserve(f.body.blocks.size());
  for (auto& b : f.body.blocks) {
    if (b.type == "variable") continue;
    if (base::Error e = RefuseNulInLabels(b.labels)) {
      errs.Add(base::Wrap(BlockPlace(b.type, b.DefRange()), e));
      continue;
    }
    if (b.type != "resource") {
      hcl::Diagnostics own;
      auto blocks = composite(b, *ctx, own, errs);
      if (own.HasErrors()) {
        errs.Append(diagErrors(own));
        continue;
      }
      if (!blocks) {
        errs.Add(base::Wrap(compositePlace(b), blocks.error()));
        continue;
      }
      for (auto& rb : *blocks) {
        if (rb.DefRange.filename.empty()) rb.DefRange = b.DefRange();
        if (b.type != "user_databases") rb.Composite = b.type;
        out.Resources.push_back(std::move(rb));
        finished.push_back(false);
      }
      continue;
    }
    ResourceBlock rb = NewResourceBlock(b.labels[0], b.labels[1]);
    hcl::Diagnostics own;
    if (!DecodeResourceBody(b, vars, own, rb)) {
      errs.Append(diagErrors(own));
      continue;
    }
    rb.FileName = filename;
    rb.DefRange = b.DefRange();
    if (auto err = rb.SetDefaults(*ctx)) {
      errs.Add(rb.ReadingError(err));
      continue;
    }
    // The database a present database resource names: the user_databases
    // blocks after it expand over it too. A name that cannot be read is
    // the check's to report.
    if (rb.ResourceType == "database" && rb.Ensure == "present")
      if (auto name = ReadName(rb, *ctx, HandlerAttributeList(rb.ResourceType).nameAttributes))
        if (ctx->AddConfiguredDatabase(*name)) log::Trace("added configured database: " + *name);
    out.Resources.push_back(std::move(rb));
    finished.push_back(true);
  }

  for (size_t i = 0; i < out.Resources.size(); ++i) {
    if (finished[i]) continue;
    if (auto err = out.Resources[i].SetDefaults(*ctx)) errs.Add(out.Resources[i].ReadingError(err));
  }
  errs.Append(out.validate());
  // Names too long for the server are refused here, before any statement
  // of the target runs.
  for (const auto& rb : out.Resources)
    if (base::Error err = CheckNameLengths(rb, *ctx, filename)) errs.Add(rb.ReadingError(err));
  return errs;
}

}  // namespace

Diagnostics GetTagsFileContext(const ParseContext& ctx, const std::string& filename, DSFile& out) {
  auto parsed = ReadParsedFile(filename);
  if (!parsed) return Diagnostics(parsed.error());
  // The top level only: the blocks' bodies are neither copied nor read.
  const hcl::Body& body = (*parsed)->file.body;
  hcl::File top;
  top.filename = (*parsed)->file.filename;
  top.body.attributes = body.attributes;
  top.body.range = body.range;
  top.body.end_range = body.end_range;
  for (const auto& b : body.blocks)
    top.body.blocks.push_back(
        hcl::Block{b.type, b.labels, b.type_range, b.label_ranges, b.open_brace_range, b.close_brace_range, {}});
  hcl::Diagnostics diags = (*parsed)->diags;
  hcl::EvalContext vars = ctx.Context;
  vars.mode = hcl::EvalContext::Mode::Variables;
  return fileTags(top, diags, vars, filename, out);
}

Diagnostics GetResourceBlocksContext(ParseContext* ctx, std::string_view src, const std::string& filename,
                                     DSFile& out) {
  if (!ctx) return Diagnostics(base::Errorf("missing context: %s", filename));
  hcl::Diagnostics diags;
  hcl::File f = ParseConfigFile(src, filename, diags);
  return resourceBlocks(ctx, std::move(f), std::move(diags), filename, out);
}

Diagnostics GetResourceBlocksFileContext(ParseContext* ctx, const std::string& filename, DSFile& out) {
  auto parsed = ReadParsedFile(filename);
  if (!parsed) return Diagnostics(parsed.error());
  const ParsedFile& p = **parsed;
  return resourceBlocks(ctx, p.file, p.diags, filename, out);
}

}  // namespace tessaro::vorn
