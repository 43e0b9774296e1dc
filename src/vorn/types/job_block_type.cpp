#include "vorn/types/job_block_type.h"

#include <memory>

#include <optional>

#include "base/format.h"
#include "vorn/config/job_block.h"
#include "vorn/types/type_description.h"

namespace tessaro::vorn {
namespace {

// The reading of a job block's resource: the block, and every fault of it
// that no server could accept.
struct JobBlockResourceReading : ResourceReading {
  std::shared_ptr<MetaBlocker> block;  // none: the resource was not made by a block
};

std::unique_ptr<ResourceReading> readJobBlock(const ResourceBlock& rb, const ParseContext&) {
  auto out = std::make_unique<JobBlockResourceReading>();
  out->type = rb.ResourceType;
  out->id = rb.ResourceID;
  out->ensure = rb.Ensure;
  out->block = rb.MetaBlock;
  if (out->block)
    for (base::Error& err : out->block->Check()) out->faults.emplace_back(std::move(err));
  return out;
}

ProcessResult processJobBlock(const ResourceReading& r, const HandlerTarget& t) {
  const auto& reading = As<JobBlockResourceReading>(r);
  if (!reading.block) {
    ProcessResult out = NewProcessResult();
    out.Error = base::Errorf("contact support: missing meta block: %s", reading.id);
    return out;
  }
  return reading.block->Process(ParseContext(t.run), t.srv, t.apply);
}

// "/agent/job/<name>", the job's name as the block settles it.
base::Result<std::string> jobBlockKey(const ResourceBlock& rb, const ParseContext&) {
  const auto* job = dynamic_cast<const JobBlock*>(rb.MetaBlock.get());
  if (job == nullptr) return base::Fail(base::Errorf("contact support: missing urn: %s", rb.ResourceID));
  return "/agent/job/" + job->Label;
}

// The job a job block's resource describes, read without a server.
std::optional<JobBlockReading> readingOf(const ResourceReading& r) {
  const auto* job = dynamic_cast<const JobBlock*>(As<JobBlockResourceReading>(r).block.get());
  if (job == nullptr) return std::nullopt;
  return job->Read(nullptr);
}

// A job block takes its attributes by its own schema: it has no rows.
const AttributeList& jobBlockRows() {
  static const AttributeList rows{kJobBlockType, {}};
  return rows;
}

}  // namespace

TypeDescription jobBlockType() {
  TypeDescription d{kJobBlockType, readJobBlock, processJobBlock, jobBlockKey, jobBlockRows};
  d.compositeBlock = true;
  d.creates = [](const ResourceReading& r) {
    const auto* job = dynamic_cast<const JobBlock*>(As<JobBlockResourceReading>(r).block.get());
    if (job == nullptr) return std::vector<ServerObject>{};
    return std::vector<ServerObject>{{ObjectKind::Job, job->Label}};
  };
  // The operator the job notifies, when the block sends one; its owner;
  // the databases its steps run in.
  d.references = {{"operator", ObjectKind::Operator,
                   [](const ResourceReading& r) {
                     auto read = readingOf(r);
                     if (!read || !read->op) return std::vector<std::string>{};
                     return NamesOf(read->job.Operator);
                   }},
                  {.attribute = "owner",
                   .kind = ObjectKind::Login,
                   .names = [](const ResourceReading& r) {
                     auto read = readingOf(r);
                     return read ? NamesOf(read->job.Owner) : std::vector<std::string>{};
                   },
                   .refusal = [](const ResourceReading&, const std::string& name) {
                     return base::Sprintf("The specified @owner_login_name ('%s') does not exist.", name);
                   }},
                  {"step.database", ObjectKind::Database, [](const ResourceReading& r) {
                     std::vector<std::string> out;
                     if (auto read = readingOf(r))
                       for (const auto& step : read->job.Steps)
                         if (!step.Database.empty()) out.push_back(step.Database);
                     return out;
                   }}};
  return d;
}

}  // namespace tessaro::vorn
