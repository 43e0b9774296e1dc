// Which targets file a run reads: the domain filter's, the user's domain's,
// or the plain one.
#include <cstdlib>

#include "app/app.h"
#include "app/select.h"
#include "base/format.h"
#include "vorn/config/fs.h"

namespace tessaro::app {

base::Result<TargetFileCheck> getTargetFileFromPrefix(std::string_view prefix) {
  TargetFileCheck c;
  c.file = prefix.empty() ? std::string("targets.hcl") : base::Sprintf("%s.targets.hcl", prefix);
  auto exists = vorn::FS().Exists(c.file);
  if (!exists) return base::Fail(base::Wrap(base::Sprintf("file: %s", c.file), exists.error()));
  c.exists = *exists;
  return c;
}

base::Result<App::TargetFile> App::getTargetFile() const {
  std::vector<std::string> prefixes;
  if (!DomainFilter.empty()) prefixes.push_back(DomainFilter);
  if (const char* d = std::getenv("USERDOMAIN"); d != nullptr && *d != '\0') prefixes.emplace_back(d);
  prefixes.emplace_back();
  for (const auto& prefix : prefixes) {
    auto c = getTargetFileFromPrefix(prefix);
    if (!c) return base::Fail(c.error());
    if (c->exists) return TargetFile{c->file, prefix};
  }
  return base::Fail(base::New("missing targets.hcl"));
}

}  // namespace tessaro::app
