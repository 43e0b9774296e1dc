// The init command.
#include "app/init.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>

#include "base/file.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "log/log.h"
#include "platform/identity.h"
#include "vorn/config/fs.h"
#include "vorn/vornrepo/vornrepo.h"

namespace tessaro::app {

// The .vscode/extensions.json that init writes: a tab-indented JSON list of editor extensions to
// recommend.
const std::string_view kExtensionsJSON =
    "{\n"
    "\t\"recommendations\": [\n"
    "\t\t\"hashicorp.hcl\",\n"
    "\t\t\"aeschli.vscode-ndjson\",\n"
    "\t\t\"tamasfe.even-better-toml\"\n"
    "\t]\n"
    "}\n";

// Only cost_threshold is live; every other sample resource sits inside the block comment and takes
// no effect until the comment is removed.
const std::string_view kDefaultsHCL =
    "\n"
    "\n"
    "# The settings in defaults.hcl are applied to all targets.\n"
    "\n"
    "# 50 is a reasonable default for the cost threshold for parallelism.\n"
    "# 49 should differ from what the servers have, so a test shows a change.\n"
    "resource \"configuration\" \"cost_threshold\" {\n"
    "\tname = \"cost threshold for parallelism\"\n"
    "\tvalue = 49\n"
    "\tensure = \"alter\"\n"
    "}\n"
    "\n"
    "/*\n"
    "resource \"configuration\" \"xp_cmdshell\" {\n"
    "\tname = \"xp_cmdshell\"\n"
    "\tvalue = 0\n"
    "\tensure = \"alter\"\n"
    "}\n"
    "\n"
    "resource \"configuration\" \"backup_compression\" {\n"
    "\tname = \"backup compression default\"\n"
    "\tvalue = 1\n"
    "\tensure = \"alter\"\n"
    "}\n"
    "\n"
    "resource \"configuration\" \"maxdop\" {\n"
    "\tname = \"max degree of parallelism\"\n"
    "\t# -1 sets a value from each server's core count.\n"
    "\t# See the configuration settings in the documentation.\n"
    "\tvalue = -1\n"
    "\tensure = \"alter\"\n"
    "}\n"
    "\n"
    "resource \"configuration\" \"max_memory\" {\n"
    "\tname = \"max server memory (MB)\"\n"
    "\t# -1 sets a value from each server's memory.\n"
    "\t# See the configuration settings in the documentation.\n"
    "\tvalue = -1\n"
    "\tensure = \"alter\"\n"
    "}\n"
    "\n"
    "# Disable the sa login.\n"
    "resource \"login\" \"sa\" {\n"
    "\tname = \"sa\"\n"
    "\tdisabled = true\n"
    "\tensure = \"alter\"\n"
    "}\n"
    "\n"
    "resource \"database\" \"model\" {\n"
    "\tname = \"model\"\n"
    "\towner = \"sa\"\n"
    "\trecovery_model = \"simple\"\n"
    "\tensure = \"alter\"\n"
    "}\n"
    "*/\n";

// Only the localhost target is live; the naming examples are commented out.
const std::string_view kTargetsHCL =
    "\n"
    "\n"
    "target \"localhost\" {\n"
    "}\n"
    "\n"
    "/*\n"
    "# A target is named by its computer name, by computer and instance, or by\n"
    "# its fully qualified domain name.\n"
    "target \"computer_name\" {\n"
    "}\n"
    "\n"
    "target \"computer\\instance\" {\n"
    "}\n"
    "\n"
    "target \"fqdn.domain.tld\" {\n"
    "}\n"
    "*/\n";

// Its 48 differs from the 49 of defaults.hcl, so a test against the matching node shows the node
// file winning.
const std::string_view kNodeHCL =
    "\n"
    "\n"
    "# The settings in this file override the others when the node name matches.\n"
    "# See the file name conventions in the documentation.\n"
    "resource \"configuration\" \"cost_threshold\" {\n"
    "\tname = \"cost threshold for parallelism\"\n"
    "\tvalue = 48\n"
    "\tensure = \"alter\"\n"
    "}\n";

namespace {

// Builds a message as "op path: system text", for instance "mkdir config/nodes: " followed by
// strerror of the code.
base::Error osError(std::string_view op, const std::string& path, int err) {
  return base::New(base::Sprintf("%s %s: %s", op, path, ::strerror(err)));
}

// Logs "%s exists" when path exists, else "Making %s..." and makes it; a
// failure to look it up other than its absence is returned.
base::Error ensure(const std::string& path, const std::function<base::Error()>& make) {
  // stat follows links, and any entry found counts as present: a plain file named like a wanted
  // folder is left alone and is no error.
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    log::Infof("%s exists", path);
    return {};
  }
  // errno is read straight after the failed stat; only ENOENT means absent, and any other failure
  // stops init without making anything.
  if (errno != ENOENT) return osError("stat", path, errno);
  log::Infof("Making %s...", path);
  return make();
}

}  // namespace

base::Error initDir(const std::string& path) {
  return ensure(path, [&]() -> base::Error {
    // 0700: a folder needs its execute bit to be entered.
    if (::mkdir(path.c_str(), 0700) != 0) return osError("mkdir", path, errno);
    return {};
  });
}

base::Error initFile(const std::string& dir, const std::string& name, std::string_view content) {
  std::string path = base::JoinPath(dir, name);
  // The file is written whole at mode 0600, and only when nothing of that name exists.
  return ensure(path, [&] { return base::WriteFileAtomic(path, content, 0600); });
}

Status initConfig(const App& a, const HostNamer& host) {
  log::Debug(a.VersionString());
  log::Debugf("Configuration Path: %s", a.Path);
  // Roots the configuration file system at a.Path before any folder or file is made.
  vorn::SetFS(std::make_shared<base::DiskFS>(a.Path));

  // Each failure is logged once here and becomes Status::Failed, ending init at that step.
  auto failed = [](const base::Error& err) {
    log::Error(err);
    return Status::Failed;
  };
  // .vscode sits beside the configuration folder: a Path of "config" gives "config/../.vscode".
  const std::string vscode = base::JoinPath(base::JoinPath(a.Path, ".."), ".vscode");
  const std::string nodes = base::JoinPath(a.Path, "nodes");
  // The order matters because initDir makes one level only: a.Path first, then its subfolders, and
  // "nodes" before the node file is written into it.
  if (base::Error err = initDir(a.Path)) return failed(err);
  if (base::Error err = initDir(vscode)) return failed(err);
  if (base::Error err = initFile(vscode, "extensions.json", kExtensionsJSON)) return failed(err);
  // Makes nodes, scripts and tags under a.Path, stopping at the first that fails.
  for (const char* folder : {"nodes", "scripts", "tags"})
    if (base::Error err = initDir(base::JoinPath(a.Path, folder))) return failed(err);
  if (base::Error err = initFile(a.Path, "defaults.hcl", kDefaultsHCL)) return failed(err);
  if (base::Error err = initFile(a.Path, "targets.hcl", kTargetsHCL)) return failed(err);
  // The host name is asked for only after the shared files exist, so a failure here leaves those
  // files in place.
  auto name = host();
  if (!name) return failed(name.error());
  // The node file is named after the host: a host of "web01" gives nodes/web01.hcl.
  if (base::Error err = initFile(nodes, *name + ".hcl", kNodeHCL)) return failed(err);
  log::Debugf("vornrepo.NewReader in %s", a.Path);
  // Only the error of opening the repository reader at a.Path is used; it is wrapped
  // "vornrepo.newreader".
  if (base::Error err = vorn::vornrepo::NewReader(base::OSFS(), a.Path).err)
    return failed(base::Wrap("vornrepo.newreader", err));
  return Status::Ok;
}

Status App::Init() {
  // Logging is set first because initConfig's Debug lines depend on the level it sets.
  SetLogging();
  // The command passes platform::HostName; tests call initConfig with their own HostNamer.
  return initConfig(*this, platform::HostName);
}

}  // namespace tessaro::app
