#include "vorn/config/resource_file.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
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
#include "vorn/config/resource_map.h"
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

// The blocks a login, sql_logins or job block stands for; a login block's
// user_databases sub-blocks go to later, to expand with the file's
// user_databases blocks. Its decoding failures are added to diags.
base::Result<std::vector<ResourceBlock>> composite(hcl::Block& b, ParseContext& ctx, hcl::Diagnostics& diags,
                                                   std::vector<LoginUserDatabases>& later) {
  const hcl::EvalContext& vars = ctx.Context;
  if (b.type == "login") {
    LoginBlock lb = LoginBlock::Decode(b, vars, diags);
    if (diags.HasErrors()) return std::vector<ResourceBlock>{};
    auto parts = lb.Parse(ctx, b);
    if (parts) later = std::move(lb.UserDatabases);
    return parts;
  }
  if (b.type == "job") {
    JobBlock jb = JobBlock::Decode(b, vars, diags);
    if (diags.HasErrors()) return std::vector<ResourceBlock>{};
    return jb.Parse(ctx, b);
  }
  SQLLoginsBlock sb = SQLLoginsBlock::Decode(b, vars, diags);
  if (diags.HasErrors()) return std::vector<ResourceBlock>{};
  return sb.Parse(ctx, b);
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

namespace {

struct Parses {
  std::mutex mu;
  std::unordered_map<std::string, int> by;  // by file name
};

Parses& parses() {
  static Parses p;
  return p;
}

}  // namespace

hcl::File ParseConfigFile(std::string_view src, const std::string& filename, hcl::Diagnostics& diags) {
  {
    std::lock_guard lock(parses().mu);
    ++parses().by[filename];
  }
  return hcl::ParseFile(src, filename, diags, hcl::ParseOptions{hcl::Backslashes::Halve});
}

int ParseCount(const std::string& filename) {
  std::lock_guard lock(parses().mu);
  auto it = parses().by.find(filename);
  return it == parses().by.end() ? 0 : it->second;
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

Diagnostics ReadBeforeVariables(const Diagnostics& faults) {
  Diagnostics out;
  for (const auto& e : faults) {
    if (e.Message().find("Unknown variable") == std::string::npos) {
      out.Add(e);
      continue;
    }
    out.Add(base::Errorf("%s (defaults and node files are read for their tags before any variable is known)",
                         e.Message()));
  }
  return out;
}

namespace {

// While it lives, ctx evaluates as before any variable is known, when
// before is set: a default or node file names its resources without them.
class WithoutVariables {
 public:
  WithoutVariables(ParseContext& ctx, bool before) : ctx_(ctx) {
    if (before) saved_ = std::exchange(ctx.Context, hcl::EvalContext::With({}));
  }
  ~WithoutVariables() {
    if (saved_) ctx_.Context = std::move(*saved_);
  }
  WithoutVariables(const WithoutVariables&) = delete;
  WithoutVariables& operator=(const WithoutVariables&) = delete;

 private:
  ParseContext& ctx_;
  std::optional<hcl::EvalContext> saved_;
};

// The checks of finished blocks: an error per resource whose ensure is not
// exactly absent, present or alter (naming the three) or whose id is
// empty, then per name too long for the server (with the target's
// variables), each naming the resource and its place.
Diagnostics checked(const ParseContext& ctx, std::span<const ResourceBlock> blocks, const std::string& filename) {
  Diagnostics out;
  for (const auto& rb : blocks) {
    if (rb.Ensure != "absent" && rb.Ensure != "present" && rb.Ensure != "alter")
      out.Add(rb.ReadingError(base::Errorf("invalid ensure: '%s' (one of: absent, present, alter)", rb.Ensure)));
    if (rb.ResourceID.empty()) out.Add(rb.ReadingError(base::New("empty resource name")));
  }
  // Names too long for the server are refused here, before any statement
  // of the target runs.
  for (const auto& rb : blocks)
    if (base::Error err = CheckNameLengths(rb, ctx, filename)) out.Add(rb.ReadingError(err));
  return out;
}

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

// The blocks of a parsed file into out, its user_databases blocks and
// login blocks' user_databases sub-blocks left pending: f and diags are
// the parser's tree and report, taken apart here. A fault of one block
// does not stop the reading of the others: every fault of the file is
// returned, each naming its block and place.
Diagnostics resourceBlocks(ParseContext* ctx, hcl::File f, hcl::Diagnostics diags, const std::string& filename,
                           DSFile& out) {
  if (!ctx) return Diagnostics(base::Errorf("missing context: %s", filename));
  ctx->Context.mode = hcl::EvalContext::Mode::Variables;
  std::optional<WithoutVariables> naming(std::in_place, *ctx, out.BeforeVariables);
  const hcl::EvalContext& vars = ctx->Context;
  if (Diagnostics errs = fileTags(f, diags, vars, filename, out); errs.HasError())
    return out.BeforeVariables ? ReadBeforeVariables(errs) : errs;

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
    if (b.type == "user_databases") {
      hcl::Diagnostics own;
      UserDatabasesBlock ub = UserDatabasesBlock::Decode(b, vars, own);
      if (own.HasErrors()) {
        errs.Append(diagErrors(own));
        continue;
      }
      out.UserDatabases.push_back({out.Resources.size(), std::move(ub), b.DefRange(), ""});
      continue;
    }
    if (b.type != "resource") {
      hcl::Diagnostics own;
      std::vector<LoginUserDatabases> later;
      auto blocks = composite(b, *ctx, own, later);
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
        rb.Composite = b.type;
        out.Resources.push_back(std::move(rb));
        finished.push_back(false);
      }
      for (auto& u : later) out.UserDatabases.push_back({out.Resources.size(), std::move(u), b.DefRange(), b.type});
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
    // The database a present database resource names, unless the target's
    // release skips it: the user_databases blocks and sub-blocks of every
    // file of the target expand over it too, their resources after it. A
    // name that cannot be read is the check's to report.
    if (rb.ResourceType == "database" && rb.Ensure == "present" && !OutsideVersions(rb, *ctx))
      if (auto name = ReadName(rb, *ctx, HandlerAttributeList(rb.ResourceType).nameAttributes))
        if (ctx->AddConfiguredDatabase(*name, rb.Key)) log::Trace("added configured database: " + *name);
    out.Resources.push_back(std::move(rb));
    finished.push_back(true);
  }

  for (size_t i = 0; i < out.Resources.size(); ++i) {
    if (finished[i]) continue;
    if (auto err = out.Resources[i].SetDefaults(*ctx)) errs.Add(out.Resources[i].ReadingError(err));
  }
  naming.reset();
  if (out.BeforeVariables) errs = ReadBeforeVariables(errs);
  errs.Append(checked(*ctx, out.Resources, filename));
  return errs;
}

}  // namespace

Diagnostics ExpandUserDatabases(ParseContext& ctx, DSFile& out) {
  Diagnostics errs;
  if (out.UserDatabases.empty()) return errs;
  std::vector<ResourceBlock> all;
  size_t next = 0;  // the first resource of the file not yet in all
  auto upTo = [&](size_t at) {
    for (; next < at; ++next) all.push_back(std::move(out.Resources[next]));
  };
  for (auto& pending : out.UserDatabases) {
    upTo(pending.At);
    std::vector<ResourceBlock> copies = ExpandOverUserDatabases(pending.Block, ctx, pending.Range, errs);
    {
      WithoutVariables naming(ctx, out.BeforeVariables);
      Diagnostics named;
      for (auto& rb : copies) {
        if (rb.DefRange.filename.empty()) rb.DefRange = pending.Range;
        rb.Composite = pending.Composite;
        if (auto err = rb.SetDefaults(ctx)) named.Add(rb.ReadingError(err));
      }
      errs.Append(out.BeforeVariables ? ReadBeforeVariables(named) : named);
    }
    errs.Append(checked(ctx, copies, std::string(pending.Range.filename.str())));
    for (auto& rb : copies) all.push_back(std::move(rb));
  }
  upTo(out.Resources.size());
  out.Resources = std::move(all);
  out.UserDatabases.clear();
  return errs;
}

namespace {

// The tags of a shared parse into out, as fileTags reads them: the top
// level only, the blocks' bodies neither copied nor read.
Diagnostics parsedTags(const ParsedFile& parsed, const hcl::EvalContext& vars, const std::string& filename,
                       DSFile& out) {
  const hcl::Body& body = parsed.file.body;
  hcl::File top;
  top.filename = parsed.file.filename;
  top.body.attributes = body.attributes;
  top.body.range = body.range;
  top.body.end_range = body.end_range;
  for (const auto& b : body.blocks)
    top.body.blocks.push_back(
        hcl::Block{b.type, b.labels, b.type_range, b.label_ranges, b.open_brace_range, b.close_brace_range, {}});
  hcl::Diagnostics diags = parsed.diags;
  return fileTags(top, diags, vars, filename, out);
}

// The tags of a tag file's parse, evaluated literally; where, when given,
// gets the attribute's range when it is written.
std::pair<Texts, Diagnostics> literalTags(const ParsedFile& parsed, const std::string& filename, hcl::Range* where) {
  DSFile out;
  if (Diagnostics errs = parsedTags(parsed, hcl::EvalContext{}, filename, out); errs.HasError()) return {{}, errs};
  if (where && !out.TagsRange.filename.empty()) *where = out.TagsRange;
  return {std::move(out.Tags), {}};
}

}  // namespace

std::pair<Texts, Diagnostics> GetTags(std::string_view src, const std::string& filename, hcl::Range* where) {
  return literalTags(*ParseConfigFileOnce(src, filename), filename, where);
}

std::pair<Texts, Diagnostics> GetTagFile(const std::string& filename, hcl::Range* where) {
  auto parsed = ReadParsedFile(filename);
  if (!parsed) return {{}, Diagnostics(parsed.error())};
  return literalTags(**parsed, filename, where);
}

Diagnostics GetTagsFileContext(const ParseContext& ctx, const std::string& filename, DSFile& out) {
  auto parsed = ReadParsedFile(filename);
  if (!parsed) return Diagnostics(parsed.error());
  hcl::EvalContext vars = ctx.Context;
  vars.mode = hcl::EvalContext::Mode::Variables;
  return parsedTags(**parsed, vars, filename, out);
}

namespace {

// The parse's faults, then those of the expansion of the file's
// user_databases blocks.
Diagnostics expanded(ParseContext* ctx, Diagnostics errs, DSFile& out) {
  if (ctx) errs.Append(ExpandUserDatabases(*ctx, out));
  return errs;
}

}  // namespace

Diagnostics GetResourceBlocksContext(ParseContext* ctx, std::string_view src, const std::string& filename,
                                     DSFile& out) {
  if (!ctx) return Diagnostics(base::Errorf("missing context: %s", filename));
  hcl::Diagnostics diags;
  hcl::File f = ParseConfigFile(src, filename, diags);
  return expanded(ctx, resourceBlocks(ctx, std::move(f), std::move(diags), filename, out), out);
}

Diagnostics ReadResourceBlocksFile(ParseContext* ctx, const std::string& filename, DSFile& out,
                                   bool beforeVariables) {
  auto parsed = ReadParsedFile(filename);
  if (!parsed) return Diagnostics(parsed.error());
  const ParsedFile& p = **parsed;
  out.BeforeVariables = beforeVariables;
  return resourceBlocks(ctx, p.file, p.diags, filename, out);
}

Diagnostics GetResourceBlocksFileContext(ParseContext* ctx, const std::string& filename, DSFile& out) {
  return expanded(ctx, ReadResourceBlocksFile(ctx, filename, out), out);
}

}  // namespace tessaro::vorn
