#pragma once
// The reading of a resource's configuration that needs no server: every
// attribute its handler uses, evaluated as the handler will use it, with
// every rule the configuration alone decides. The handler's change step
// takes the same reading, so what the check before sending accepts is what
// the handler accepts.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "vorn/kit/fault.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"

namespace tessaro::vorn {

/// Every fault of rb's configuration that no server could accept, as its
/// type's reading finds them (each one value, without rb's place); a
/// composite block runs its own checks. A type without a description has
/// none here: dispatch refuses it.
std::vector<Fault> ReadingFaults(const ResourceBlock& rb, const ParseContext& ctx);

/// Counts, while one lives, the readings its thread makes of resources by
/// their types (ReadResource), by "type::id": how a test shows that a pass
/// reads each resource once.
class ReadCounter {
 public:
  ReadCounter();
  ~ReadCounter();
  ReadCounter(const ReadCounter&) = delete;
  ReadCounter& operator=(const ReadCounter&) = delete;

  /// Every resource read, in the order first read, with its count.
  const std::vector<std::pair<std::string, int>>& All() const { return counts_; }
  /// Notes one reading on the thread's counter, when one lives.
  static void Note(std::string_view type, std::string_view id);

 private:
  std::vector<std::pair<std::string, int>> counts_;
  ReadCounter* outer_;
};

}  // namespace tessaro::vorn
