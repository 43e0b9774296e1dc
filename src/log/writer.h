#pragma once
// Where the logger's bytes go: an interface with one real implementation,
// standard output, so that tests can put a buffer in its place.

#include <string_view>

#include "base/error.h"

namespace tessaro::log {

/// A sink for console bytes. Each call gets one whole line (or one progress
/// or prompt piece) and must write it in one go.
class Writer {
 public:
  /// Writes data; returns the write error, if any.
  virtual base::Error Write(std::string_view data) = 0;

 protected:
  ~Writer() = default;
};

/// The colour-capable console writer: standard output through stdio, so its
/// bytes keep their order with tables printed to stdout. Terminals here
/// interpret SGR sequences themselves. Flushes after every write.
Writer& Console();

}  // namespace tessaro::log
