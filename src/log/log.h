#pragma once
// The process-wide console logger. Every message reaches the console through
// it: messages are filtered by a numbered level, each kind has a fixed prefix
// and colour, the names and values a message holds are shown with their
// control and invisible characters (line feeds included) written as
// escapes, so that only the line breaks of a format start a line (and
// those of a T-SQL statement, each continuation line marked), every
// line ends in CR LF, a long pass can draw a progress line of dots that the
// next message closes, and prompts are written without a line end. Safe to
// use from many threads: each line is one write.

#include <atomic>
#include <mutex>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "log/writer.h"

namespace tessaro::log {

/// A logging level; a higher level shows more. No print function starts at
/// NOTICE, so NOTICE shows the same as WARNING.
using Level = int;
inline constexpr Level CRITICAL = 0;
inline constexpr Level ERROR = 1;
inline constexpr Level WARNING = 2;
inline constexpr Level NOTICE = 3;
inline constexpr Level INFO = 4;
inline constexpr Level VERBOSE = 5;
inline constexpr Level DEBUG = 6;
inline constexpr Level TRACE = 7;

/// Whether lines are wrapped in SGR colour sequences. Auto colours when
/// standard output was a terminal at start-up, TERM was not "dumb" and
/// NO_COLOR is unset or empty (NO_COLOR is also honoured when set later).
enum class Color { Auto, On, Off };

/// The logger record: one per process. The mutex serialises Output, the
/// console-control functions and the settings; the level is read by the
/// print functions without it.
struct Logger {
  std::mutex mu;
  std::string prefix;        // written ahead of every text; always empty
  Writer* writer = nullptr;  // where lines go; null means Console()
  std::string buf;           // the line being assembled, reused
  std::atomic<Level> level{INFO};

  /// Writes text as one line in one write: a pending CR LF that closes an
  /// open progress line, the prefix, the text, and CR LF unless the text
  /// ends with a line feed. Returns the writer's error.
  base::Error Output(std::string_view text);
};

/// The --trace option's text; shown in one trace line, filters nothing.
extern std::string TraceFilter;

/// Sets the level.
void SetLevel(Level level);
/// The current level.
Level GetLevel();
/// Makes w the writer lines go to and returns the previous one. w must
/// outlive its use.
Writer& SetOutput(Writer& w);
/// Makes w the console writer prompts go to and returns the previous one
/// (standard output by default; replaced in tests).
Writer& SetConsole(Writer& w);
/// Sets the colour mode and returns the previous one.
Color SetColor(Color mode);

/// An error as the console shows it: its plain form (base::Error::Plain),
/// or from DEBUG up the whole chain with the labels of its steps.
std::string Said(const base::Error& err);

/// Closes an open progress line, then writes text without colour or line
/// end and marks the progress line open.
void Progress(std::string_view text);
/// Writes one "." and marks the progress line open.
void Dot();
/// Writes CR LF when a progress line is open, and closes it.
void EndProgress();
/// Closes an open progress line, then writes text in bright yellow without
/// a line end, straight to the console writer, leaving the cursor after it.
void Prompt(std::string_view text);

namespace detail {

/// True when messages of level l are shown (no lock taken).
inline bool Shown(Level l);

/// Shows text as base::Visible does, keeping raw only the line feeds at the
/// offsets formatLineFeeds (those a format wrote) and a last line feed that
/// ends the text; colours it with SGR colour sgr (when colour is on) and
/// writes it as one line. Write errors are ignored. Every print function
/// passes through here (or PrintAndExit), so a name or value inside any
/// message, however it got there, never starts a line of its own.
void Print(int sgr, std::string_view text, std::span<const size_t> formatLineFeeds = {});

/// Prints like Print, then ends the process with status 1 through _exit, so
/// that no static destructor runs under threads still working.
[[noreturn]] void PrintAndExit(int sgr, std::string_view text);

/// The first operand of Trace, carrying the caller's location with it. It
/// keeps only the operand's address, so that nothing (an error's message,
/// say) is built before the level test.
struct FirstOperand {
  template <class T>
  FirstOperand(const T& v, std::source_location loc = std::source_location::current())
      : value(&v), arg(&argOf<T>), where(loc) {}
  const void* value;
  base::Arg (*arg)(const void*);
  std::source_location where;

 private:
  template <class T>
  static base::Arg argOf(const void* v) {
    return base::Arg(*static_cast<const T*>(v));
  }
};

/// The format of Tracef, carrying the caller's location with it.
struct TraceFormat {
  TraceFormat(const char* f, std::source_location loc = std::source_location::current()) : text(f), where(loc) {}
  TraceFormat(std::string_view f, std::source_location loc = std::source_location::current()) : text(f), where(loc) {}
  TraceFormat(const std::string& f, std::source_location loc = std::source_location::current())
      : text(f), where(loc) {}
  std::string_view text;
  std::source_location where;
};

extern Logger& logger;

/// Prints the joined operands in colour sgr when level from is shown; the
/// level test comes before any text is built.
template <class... A>
void Operands(Level from, int sgr, const A&... a);

/// Prints prefix and the formatted text in colour sgr when level from is
/// shown.
template <class... A>
void Formatted(Level from, int sgr, std::string_view prefix, std::string_view format, const A&... a);

}  // namespace detail

/// The location suffix of a trace line: " [function => file:line]".
std::string getTraceMsg(const std::source_location& where);

// Print functions. "Operands" are joined as base::Sprint joins them; a
// "format" is a printf-style program text with its operands.

/// "ERROR " and the operands, red; shown from ERROR.
template <class... A>
void Error(const A&... a) {
  detail::Operands(ERROR, 31, "ERROR ", a...);
}
/// "ERROR " and the formatted text, red; shown from ERROR.
template <class... A>
void Errorf(std::string_view format, const A&... a) {
  detail::Formatted(ERROR, 31, "ERROR ", format, a...);
}
/// The faults found in one file as one error: the fault itself when there
/// is one; when there are several, each is logged as an ERROR line first
/// and the error is "%d faults in %s" (count, file). No faults: no error.
base::Error Faults(const std::vector<base::Error>& faults, std::string_view file);

/// "WARN  " and the operands, yellow; shown from WARNING.
template <class... A>
void Warn(const A&... a) {
  detail::Operands(WARNING, 33, "WARN  ", a...);
}
/// "WARN  " and the formatted text, yellow; shown from WARNING.
template <class... A>
void Warnf(std::string_view format, const A&... a) {
  detail::Formatted(WARNING, 33, "WARN  ", format, a...);
}
/// The operands, white; shown from INFO.
template <class... A>
void Info(const A&... a) {
  detail::Operands(INFO, 37, a...);
}
/// The formatted text, white; shown from INFO.
template <class... A>
void Infof(std::string_view format, const A&... a) {
  detail::Formatted(INFO, 37, "", format, a...);
}
/// A message about removing an object, yellow; shown from INFO.
template <class... A>
void Remove(const A&... a) {
  detail::Operands(INFO, 33, a...);
}
/// The operands, white; shown from VERBOSE.
template <class... A>
void Verbose(const A&... a) {
  detail::Operands(VERBOSE, 37, a...);
}
/// T-SQL text, grey; shown from VERBOSE.
template <class... A>
void SQL(const A&... a) {
  detail::Operands(VERBOSE, 90, a...);
}
/// What starts each continuation line of a statement SQLStatement shows.
inline constexpr std::string_view kStatementContinued = "  | ";
/// head and a T-SQL statement, grey; shown from VERBOSE. The statement is
/// shown on its own lines: each of its line breaks (a line feed, or CR LF)
/// starts a new line that begins with kStatementContinued, so that no line
/// of the statement, nor a name or value inside it that holds a line feed,
/// can pass for a line of its own. Every other control character, a lone
/// carriage return included, is escaped as in any message; head is shown
/// as any message is. Only what is shown changes: the statement itself is
/// sent and recorded as it is.
void SQLStatement(std::string_view head, std::string_view statement);
/// The operands, grey; shown from DEBUG.
template <class... A>
void Debug(const A&... a) {
  detail::Operands(DEBUG, 90, a...);
}
/// The formatted text, grey; shown from DEBUG.
template <class... A>
void Debugf(std::string_view format, const A&... a) {
  detail::Formatted(DEBUG, 90, "", format, a...);
}
/// The operands followed by the caller's location, grey; shown from TRACE.
template <class... A>
void Trace(detail::FirstOperand first, const A&... rest) {
  if (detail::Shown(TRACE))
    detail::Print(90, base::SprintArgs({first.arg(first.value), base::Arg(rest)...}) + getTraceMsg(first.where));
}
/// Trace with no operands: the location alone.
inline void Trace(std::source_location where = std::source_location::current()) {
  if (detail::Shown(TRACE)) detail::Print(90, getTraceMsg(where));
}
/// The formatted text, a blank and the caller's location, grey; shown from
/// TRACE.
template <class... A>
void Tracef(detail::TraceFormat format, const A&... a) {
  if (!detail::Shown(TRACE)) return;
  std::vector<size_t> lineFeeds;
  std::string text = base::SprintfArgs(format.text, {base::Arg(a)...}, &lineFeeds);
  detail::Print(90, text + " " + getTraceMsg(format.where), lineFeeds);
}
/// The operands in blue, at every level.
template <class... A>
void Blue(const A&... a) {
  detail::Operands(CRITICAL, 34, a...);
}
/// The operands in cyan, at every level.
template <class... A>
void Cyan(const A&... a) {
  detail::Operands(CRITICAL, 36, a...);
}
/// "FATAL " and the operands in red, at every level; then ends the process
/// with exit status 1.
template <class... A>
[[noreturn]] void Fatal(const A&... a) {
  detail::PrintAndExit(31, base::Sprint("FATAL ", a...));
}

inline bool detail::Shown(Level l) { return detail::logger.level.load(std::memory_order_relaxed) >= l; }

template <class... A>
void detail::Operands(Level from, int sgr, const A&... a) {
  if (Shown(from)) Print(sgr, base::Sprint(a...));
}

template <class... A>
void detail::Formatted(Level from, int sgr, std::string_view prefix, std::string_view format, const A&... a) {
  if (!Shown(from)) return;
  std::vector<size_t> lineFeeds;
  std::string text = base::SprintfArgs(std::string(prefix).append(format), {base::Arg(a)...}, &lineFeeds);
  Print(sgr, text, lineFeeds);
}

}  // namespace tessaro::log
