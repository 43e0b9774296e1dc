/*
 * Test helper. The initialisers redirect the logger's output and console to this buffer, set the
 * colour mode and clear the progress flag, saving each previous setting. The destructor restores
 * all of them in reverse order, and writes append to a mutex-guarded string.
 */
#include "log/capture.h"

#include "log/internal.h"

namespace tessaro::log {
namespace {

// Swaps the flag under the logger's mutex and returns the old value for restoring.
bool swapNewLine(bool v) {
  std::lock_guard lock(std.mu);
  bool prev = needNewLine;
  needNewLine = v;
  return prev;
}

}  // namespace

Capture::Capture(Color color)
    : prevOutput_(SetOutput(*this)),
      prevConsole_(SetConsole(*this)),
      prevColor_(SetColor(color)),
      prevLevel_(GetLevel()),
      prevNewLine_(swapNewLine(false)) {}

Capture::~Capture() {
  swapNewLine(prevNewLine_);
  SetLevel(prevLevel_);
  SetColor(prevColor_);
  SetConsole(prevConsole_);
  SetOutput(prevOutput_);
}

std::string Capture::Text() const {
  std::lock_guard lock(mu_);
  return text_;
}

void Capture::Clear() {
  std::lock_guard lock(mu_);
  text_.clear();
}

base::Error Capture::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  text_.append(data);
  return {};
}

}  // namespace tessaro::log
