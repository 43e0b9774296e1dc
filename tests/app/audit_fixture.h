#pragma once
// A working folder with audit files written line by line, for the tests of
// the commands that read the audit log.

#include <string>
#include <vector>

#include "base/file.h"
#include "base/format.h"
#include "testutil/tempdir.h"

namespace tessaro::app::testing {

class AuditDir {
 public:
  AuditDir() { (void)base::MakeDirs(dir / "logs/2024", 0700); }

  // Writes lines, each ended by a line feed, as logs/2024/<name>.
  void File(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    (void)base::WriteFileAtomic(dir / ("logs/2024/" + name), text);
  }

  // One record line.
  static std::string Record(const std::string& time, const std::string& domain, const std::string& instance,
                            const std::string& cmd = "") {
    std::string line = base::Sprintf("{\"time\":\"%s\"", time);
    if (!domain.empty()) line += base::Sprintf(",\"domain\":\"%s\"", domain);
    if (!instance.empty()) line += base::Sprintf(",\"instance\":\"%s\"", instance);
    if (!cmd.empty()) line += base::Sprintf(",\"cmd\":\"%s\"", cmd);
    else line += ",\"msg\":\"a message\"";
    return line + "}";
  }

  const std::string& path() const { return dir.path(); }

  testutil::TempDir dir;
};

}  // namespace tessaro::app::testing
