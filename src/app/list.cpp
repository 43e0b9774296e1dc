// The list command's table of the selected targets.
#include <algorithm>

#include "app/pass.h"
#include "base/error.h"
#include "log/log.h"
#include "pkg/result/table.h"

namespace tessaro::app {

// Builds one row per target and prints them as a single console table; an error from printing is
// logged rather than returned, so the list command carries on.
void listTargets(const std::vector<vorn::Target>& targets, std::int64_t width) {
  // The FQDN and Database columns appear only when at least one target would fill them.
  bool fqdn = std::any_of(targets.begin(), targets.end(), [](const auto& t) { return t.FQDN != t.Name; });
  bool database = std::any_of(targets.begin(), targets.end(), [](const auto& t) { return !t.Database.empty(); });
  std::vector<const vorn::Target*> sorted;
  for (const auto& t : targets) sorted.push_back(&t);
  // A stable sort keeps targets with equal names in their file order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->Name < b->Name; });

  std::vector<std::string> header = {"Target"};
  if (fqdn) header.push_back("FQDN");
  if (database) header.push_back("Database");
  header.push_back("Tags");
  std::vector<result::TextRow> rows;
  for (const vorn::Target* t : sorted) {
    result::TextRow row = {t->Name};
    // An FQDN equal to the name shows as a blank cell.
    if (fqdn) row.push_back(t->FQDN == t->Name ? "" : t->FQDN);
    if (database) row.push_back(t->Database);
    std::string tags;
    for (const auto& tag : t->Tags) tags += (tags.empty() ? "" : ", ") + tag;
    row.push_back(std::move(tags));
    rows.push_back(std::move(row));
  }
  // Clamping to 0 through 1<<20 keeps the int cast from overflowing; for example, a width of -5
  // becomes 0.
  int w = static_cast<int>(std::clamp<std::int64_t>(width, 0, 1 << 20));
  if (base::Error err = result::ArrayToConsole(header, rows, w)) log::Error(err);
}

}  // namespace tessaro::app
