#pragma once
// State the logger's files share; not part of the package's interface.

#include <source_location>
#include <string>
#include <string_view>

#include "log/log.h"

namespace tessaro::log {

/// The one logger record.
extern Logger std;

/// True while a progress line is open on the console. Guarded by std.mu.
extern bool needNewLine;

/// The console writer prompts go to; null means Console(). Guarded by std.mu.
extern Writer* console;

/// text wrapped in SGR colour sgr when colour is on, else text itself.
std::string colored(int sgr, std::string_view text);

/// Where the caller of a trace function is.
struct Frame {
  std::string function;
  std::string file;
  int line = 0;
};

/// The caller's function (shortened), file (see relative) and line;
/// "unknown", "" and 0 when the location is empty.
Frame getFrame(const std::source_location& where);

/// The qualified function name of a compiler signature, without return
/// type, parameters, the tessaro root or anonymous namespaces.
std::string shortFunction(std::string_view pretty);

/// file with forward slashes, less the source root when it lies inside it.
std::string relative(std::string_view file);

/// The source root for a logger source file: the folder two levels above
/// it, with forward slashes, and a trailing "/".
std::string initRelative(std::string_view loggerSource);

}  // namespace tessaro::log
