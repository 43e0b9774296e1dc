#pragma once
// A test seam: collects what the logger writes instead of the console.

#include <mutex>
#include <string>
#include <string_view>

#include "log/log.h"
#include "log/writer.h"

namespace tessaro::log {

/// While it lives, lines and prompts go to this buffer instead of the
/// console, with the given colour mode and no progress line open. On
/// destruction the previous writers, colour mode, level and progress state
/// come back. One at a time: captures do not nest across threads.
class Capture final : private Writer {
 public:
  explicit Capture(Color color = Color::Off);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  /// Everything written so far, byte for byte.
  std::string Text() const;
  /// Forgets what was written so far.
  void Clear();

 private:
  base::Error Write(std::string_view data) override;

  mutable std::mutex mu_;
  std::string text_;
  Writer& prevOutput_;
  Writer& prevConsole_;
  Color prevColor_;
  Level prevLevel_;
  bool prevNewLine_;
};

}  // namespace tessaro::log
