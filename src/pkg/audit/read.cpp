/*
 * Finds the audit files under dir/logs through walkFiles, keeps those with an audit extension,
 * then counts their lines or decodes the ".ndjson" ones into records. Both readers open each file
 * with LineReader and stop at the first open, read or decode failure, wrapping it with the step's
 * name.
 */
#include "pkg/audit/read.h"

#include <algorithm>
#include <string_view>

#include "base/format.h"
#include "base/path.h"
#include "pkg/audit/lines.h"
#include "pkg/audit/logfile.h"
#include "pkg/audit/walk.h"

namespace tessaro::audit {
namespace {

// The text of the file name from its last dot, or nothing.
std::string_view extension(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "logs/v1.2/file" has no extension, while
  // "a.tar.ndjson" gives ".ndjson".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot);
}

}  // namespace

base::Result<std::vector<std::string>> ListFiles(const std::string& dir) {
  auto all = walkFiles(base::JoinPath(dir, kLogsDir));
  if (!all) return base::Fail(base::Wrap("filepath.walk", base::Wrap("walk.entry", all.error())));
  std::vector<std::string> files;
  for (auto& path : *all) {
    std::string_view ext = extension(path);
    // Only the exact last extension counts, so "x.ndjson.bak" (".bak") is left out.
    if (ext == ".log" || ext == ".ndjson") files.push_back(std::move(path));
  }
  return files;
}

base::Result<std::int64_t> EventCount(const std::string& dir) {
  auto files = ListFiles(dir);
  if (!files) return base::Fail(base::Wrap("getfiles", files.error()));
  std::int64_t count = 0;
  std::string line;
  for (const auto& path : *files) {
    auto in = LineReader::Open(path);
    if (!in) return base::Fail(base::Wrap("fs.open", in.error()));
    while (in->Next(line)) ++count;
    // Next returns false both at the end and on a read failure; Err tells the two apart.
    if (in->Err()) return base::Fail(base::Wrap("fs.read", in->Err()));
  }
  return count;
}

base::Result<std::int64_t> EventCount() { return EventCount("."); }

base::Result<std::vector<Event>> GetEvents(const std::string& dir) {
  auto files = ListFiles(dir);
  if (!files) return base::Fail(base::Wrap("getfiles", files.error()));
  std::vector<Event> events;
  std::string line;
  for (const auto& path : *files) {
    // ".log" files are listed but hold no records to decode.
    if (extension(path) != ".ndjson") continue;
    auto in = LineReader::Open(path);
    if (!in) return base::Fail(base::Wrap("readlines", in.error()));
    // Numbering from 1 lets the error name the line as a person counts it, such as "path:3".
    for (int number = 1; in->Next(line); ++number) {
      auto event = DecodeEvent(line);
      if (!event) {
        return base::Fail(base::Wrap("json.unmarshal", base::Wrap(base::Sprintf("%s:%d", path, number), event.error())));
      }
      events.push_back(std::move(*event));
    }
    if (in->Err()) return base::Fail(base::Wrap("readlines", in->Err()));
  }
  // A stable sort keeps records of equal time in file order, then line order.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.Time.Before(b.Time); });
  return events;
}

base::Result<std::vector<Event>> GetEvents() { return GetEvents("."); }

}  // namespace tessaro::audit
