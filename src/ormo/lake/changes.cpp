#include "ormo/lake/changes.h"

namespace tessaro::ormo::lake {

void ChangeLog::Add(std::shared_ptr<const Reach> reach) {
  if (!reach) reach = std::make_shared<const Reach>();
  std::lock_guard lock(mu_);
  reaches_.push_back(std::move(reach));
  // Counted once it is there, so a count read at any time has its reaches.
  count_.store(reaches_.size());
}

void ChangeLog::Each(std::uint64_t from, std::uint64_t to, const std::function<void(const Reach&)>& each) const {
  std::vector<std::shared_ptr<const Reach>> some;
  {
    std::lock_guard lock(mu_);
    to = std::min<std::uint64_t>(to, reaches_.size());
    if (from < to) some.assign(reaches_.begin() + static_cast<std::ptrdiff_t>(from), reaches_.begin() + static_cast<std::ptrdiff_t>(to));
  }
  for (const auto& r : some) each(*r);
}

}  // namespace tessaro::ormo::lake
