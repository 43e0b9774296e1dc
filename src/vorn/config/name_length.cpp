#include "vorn/config/name_length.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/config/job_block.h"
#include "vorn/types/registry.h"

namespace tessaro::vorn {
namespace {

base::Error tooLong(std::string_view file, std::string_view what, std::string_view type, std::string_view id) {
  return base::Errorf("file: '%s': %s is longer than %d characters for %s::%s", file, what, kMaxNameLength, type, id);
}

bool fits(std::string_view text) { return NameLength(text) <= kMaxNameLength; }

// The job block's names: the job, its owner and operator, each step's
// name, database and proxy, each schedule's name, as the block reads them.
std::optional<std::string> longJobName(const JobBlock& jb) {
  const ormo::agent::Job job = jb.Read(nullptr).job;
  if (!fits(job.Name)) return "the job name";
  if (!fits(job.Owner)) return "'owner'";
  if (!fits(job.Operator)) return "'operator'";
  for (size_t i = 0; i < job.Steps.size(); ++i) {
    const auto& s = job.Steps[i];
    if (!fits(s.Name)) return base::Sprintf("the name of step %d", i + 1);
    if (!fits(s.Database)) return base::Sprintf("the database of step %d", i + 1);
    if (!fits(s.Proxy)) return base::Sprintf("the proxy of step %d", i + 1);
  }
  for (size_t i = 0; i < job.Schedules.size(); ++i)
    if (!fits(job.Schedules[i].Name)) return base::Sprintf("the name of schedule %d", i + 1);
  return std::nullopt;
}

// Whether the attribute, a text or a list of texts, holds a text that is
// too long. An attribute that reads as neither is left alone.
bool attributeTooLong(const ResourceBlock& rb, const ParseContext& ctx,
                      const std::map<std::string, std::string>& texts, std::string_view attr) {
  if (auto it = texts.find(std::string(attr)); it != texts.end()) return !fits(it->second);
  auto list = ReadList(rb, ctx, attr);
  return list && !std::all_of(list->begin(), list->end(), fits);
}

}  // namespace

size_t NameLength(std::string_view text) { return base::ToUTF16(text).size(); }

base::Error CheckNameLengths(const ResourceBlock& rb, const ParseContext& ctx, std::string_view file) {
  if (const auto* jb = dynamic_cast<const JobBlock*>(rb.MetaBlock.get())) {
    if (auto what = longJobName(*jb)) return tooLong(file, *what, "job", jb->Label);
    return {};
  }
  // The names are those the type's attribute list marks; the object's own
  // name is the first present of the list's name attributes, else the id.
  const TypeDescription* type = FindResourceType(rb.ResourceType);
  if (type == nullptr) return {};
  const AttributeList* list = &type->rows();
  auto texts = ReadTexts(rb, ctx);
  const auto& own = list->nameAttributes;
  if (!own.empty()) {
    auto present = std::find_if(own.begin(), own.end(), [&](std::string_view a) { return rb.Exists(a); });
    if (present == own.end()) {
      if (!fits(rb.ResourceID)) return tooLong(file, "the name", rb.ResourceType, rb.ResourceID);
    } else if (attributeTooLong(rb, ctx, texts, *present)) {
      return tooLong(file, base::Sprintf("'%s'", *present), rb.ResourceType, rb.ResourceID);
    }
  }
  for (const AttributeSpec& a : list->attributes) {
    if (!a.objectName || std::find(own.begin(), own.end(), a.name) != own.end() || !rb.Exists(a.name)) continue;
    if (attributeTooLong(rb, ctx, texts, a.name))
      return tooLong(file, base::Sprintf("'%s'", a.name), rb.ResourceType, rb.ResourceID);
  }
  return {};
}

}  // namespace tessaro::vorn
