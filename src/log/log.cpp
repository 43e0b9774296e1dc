#include "log/log.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/visible.h"
#include "log/internal.h"

namespace tessaro::log {

constinit Logger std;
constinit bool needNewLine = false;
constinit Writer* console = nullptr;
std::string TraceFilter;
Logger& detail::logger = std;

namespace {

constinit std::atomic<Color> colorMode{Color::Auto};

bool envEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr || *v == '\0';
}

// Colour as the environment decided it when the logger was first used.
bool startupColor() {
  static const bool on = [] {
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) == 1 && envEmpty("NO_COLOR") && !(term && std::strcmp(term, "dumb") == 0);
  }();
  return on;
}

bool colorOn() {
  switch (colorMode.load()) {
    case Color::On: return true;
    case Color::Off: return false;
    case Color::Auto: break;
  }
  return startupColor() && envEmpty("NO_COLOR");
}

Writer& writerOf(Writer* w) { return w ? *w : Console(); }

}  // namespace

std::string colored(int sgr, std::string_view text) {
  if (!colorOn()) return std::string(text);
  std::string out = "\x1b[" + std::to_string(sgr) + "m";
  out.append(text);
  out += "\x1b[0m";
  return out;
}

base::Error Logger::Output(std::string_view text) {
  std::lock_guard lock(mu);
  buf.clear();
  if (needNewLine) {
    needNewLine = false;
    buf += "\r\n";
  }
  buf += prefix;
  buf.append(text);
  if (text.empty() || text.back() != '\n') buf += "\r\n";
  return writerOf(writer).Write(buf);
}

void SetLevel(Level level) {
  std::lock_guard lock(std.mu);
  std.level.store(level);
}

Level GetLevel() {
  std::lock_guard lock(std.mu);
  return std.level.load();
}

std::string Said(const base::Error& err) { return detail::Shown(DEBUG) ? err.Message() : err.Plain(); }

Writer& SetOutput(Writer& w) {
  std::lock_guard lock(std.mu);
  Writer& prev = writerOf(std.writer);
  std.writer = &w;
  return prev;
}

Writer& SetConsole(Writer& w) {
  std::lock_guard lock(std.mu);
  Writer& prev = writerOf(console);
  console = &w;
  return prev;
}

Color SetColor(Color mode) { return colorMode.exchange(mode); }

void Progress(std::string_view text) {
  std::lock_guard lock(std.mu);
  std::string out = needNewLine ? "\r\n" : "";
  out.append(base::Visible(text));
  needNewLine = true;
  (void)writerOf(std.writer).Write(out);
}

void Dot() {
  std::lock_guard lock(std.mu);
  needNewLine = true;
  (void)writerOf(std.writer).Write(".");
}

void EndProgress() {
  std::lock_guard lock(std.mu);
  if (!needNewLine) return;
  needNewLine = false;
  (void)writerOf(std.writer).Write("\r\n");
}

void Prompt(std::string_view text) {
  std::lock_guard lock(std.mu);
  if (needNewLine) (void)writerOf(std.writer).Write("\r\n");
  needNewLine = false;
  (void)writerOf(console).Write(colored(93, text));
}

namespace {

// The text of a message made safe for the terminal before its colour goes
// round it: messages carry names, values and errors from servers and files,
// whose control characters must never reach the terminal raw. Only the
// line breaks of the message's format stay, and a line feed that ends it
// (which Output takes for the line end). The message is shown in one pass,
// so that no backslash it holds is doubled twice.
std::string shown(int sgr, std::string_view text, std::span<const size_t> formatLineFeeds) {
  std::vector<size_t> kept(formatLineFeeds.begin(), formatLineFeeds.end());
  if (text.ends_with('\n') && (kept.empty() || kept.back() != text.size() - 1)) kept.push_back(text.size() - 1);
  return colored(sgr, base::Visible(text, kept));
}

}  // namespace

void detail::Print(int sgr, std::string_view text, std::span<const size_t> formatLineFeeds) {
  (void)std.Output(shown(sgr, text, formatLineFeeds));
}

void SQLStatement(std::string_view head, std::string_view statement) {
  if (!detail::Shown(VERBOSE)) return;
  std::string text(head);
  std::vector<size_t> breaks;  // the line feeds written here: the only ones kept
  size_t from = 0;
  for (size_t lf; (lf = statement.find('\n', from)) != std::string_view::npos; from = lf + 1) {
    std::string_view line = statement.substr(from, lf - from);
    if (line.ends_with('\r')) line.remove_suffix(1);
    text.append(line).append("\r");
    breaks.push_back(text.size());
    text.append("\n").append(kStatementContinued);
  }
  text.append(statement.substr(from));
  detail::Print(90, text, breaks);
}

void detail::PrintAndExit(int sgr, std::string_view text) {
  (void)std.Output(shown(sgr, text, {}));
  std::fflush(nullptr);
  _exit(1);
}

base::Error Faults(const std::vector<base::Error>& faults, std::string_view file) {
  if (faults.empty()) return {};
  if (faults.size() == 1) return faults[0];
  for (const auto& f : faults) Error(f.Message());
  return base::Errorf("%d faults in %s", faults.size(), file);
}

}  // namespace tessaro::log
