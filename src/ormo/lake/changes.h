#pragma once
// The changes a server handle's pools have seen, counted, each with its
// reach: readers that keep what they read note the count, and later ask
// what the changes since then reached.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ormo/lake/reach.h"

namespace tessaro::ormo::lake {

/// Safe for use by several threads.
class ChangeLog {
 public:
  /// How many changes were added so far.
  std::uint64_t Count() const { return count_.load(); }
  /// Adds one change (a statement that was sent or is done, or a change
  /// made by other means) and what it may have reached.
  void Add(std::shared_ptr<const Reach> reach);
  /// Calls each with the reach of every change after the first from and up
  /// to the first to, in order.
  void Each(std::uint64_t from, std::uint64_t to, const std::function<void(const Reach&)>& each) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<const Reach>> reaches_;
  std::atomic<std::uint64_t> count_{0};
};

}  // namespace tessaro::ormo::lake
