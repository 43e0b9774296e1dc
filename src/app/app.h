#pragma once
// The run record: everything one run of tessaro needs to know, filled by
// the command line and the settings file, completed by set-up, and the one
// method per command that the command tree calls.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "pkg/result/value.h"
#include "vorn/run/run_sidmap.h"

namespace tessaro::dmap {
class DomainMap;
}

namespace tessaro::app {

/// Which command runs, where a pass needs to know it.
enum class Command : int { Unknown = 0, List = 1 };

/// "Unknown" or "List".
std::string_view CommandText(Command c);

/// What an action gives back: Failed whenever it ended the command after an
/// ERROR line, so that the process exits 1; Interrupted when a signal ended
/// it, so that the process exits 128 + the signal's number.
enum class Status { Ok, Failed, Interrupted };

/// Opens an address in the browser; the docs command takes one so tests can
/// put a fake in its place.
using Opener = std::function<base::Error(const std::string& url)>;

/// The default opener: the desktop's browser through platform::OpenURL.
base::Error OpenInBrowser(const std::string& url);

/// The vault options.
struct VaultOptions {
  bool ListReveal = false;  // --reveal
  std::string Provider;     // set-up: "local" or "repository"
};

/// The update portal's options.
struct PortalOptions {
  std::string HTTPProxy;     // --http_proxy or the setting http_proxy
  std::string RepositoryID;  // set-up: from the repository file
};

/// The query and report options.
struct QueryOptions {
  bool EachDB = false;     // --eachdb
  std::string Sort;        // --sort
  bool Descending = false; // --desc
  std::int64_t Top = 0;    // --top
  std::string Null;        // --null, "<NULL>" by default
};

/// The names of the targets a test pass found different from their desired
/// state; the apply pass works on these.
using DirtySet = std::set<std::string>;

/// The run record. Written on the main thread only, before any worker
/// starts; read-only afterwards.
struct App {
  app::Command Command = app::Command::Unknown;
  bool Verbose = false;
  bool Trace = false;          // set by SetLogging when --trace was given
  std::string TraceFilter;     // --trace ("nofilter" when given bare)
  bool Debug = false;
  bool Apply = false;          // set by the apply command
  std::string PushFile;        // --push
  bool ConfirmFlag = false;    // --confirm
  std::string Path;            // --path, "config" by default
  bool Metrics = false;
  bool Dots = false;
  bool ApplyAll = false;
  std::int64_t Threads = 0;    // --threads, then the setting threads
  bool Parallel = false;       // --parallel, then the setting parallel
  std::string SettingsFile;    // set-up: the settings file found
  bool PrintVars = false;      // --vars
  std::int64_t SQLMaxConns = 0;                     // --sql_max_conns, 5 by default
  std::chrono::nanoseconds SQLMaxLifetime{0};       // --sql_max_lifetime, 60s by default
  std::string TagFilter;
  std::string DomainFilter;
  std::string TargetFilter;
  std::int64_t ColumnWidth = 0;  // --width, 100 by default
  std::string CSVFile;           // --csv
  VaultOptions Vault;
  PortalOptions Portal;
  QueryOptions Query;
  std::shared_ptr<dmap::DomainMap> DomainMap;  // set-up: the opened domain map
  // The run's SID map, shared by both passes and every target; opened by
  // the first login resource.
  std::shared_ptr<vorn::RunSIDMap> SIDs = std::make_shared<vorn::RunSIDMap>();

  /// Sets the logger's level from Verbose, Debug and TraceFilter (the
  /// highest asked for wins; never lowered) and copies a trace filter.
  void SetLogging();
  /// Roots the configuration file system at Path; fails when it is missing.
  base::Error setupFS();
  /// Hands the HTTP proxy (flag, else setting) to HTTPS_PROXY.
  void SetProxy();
  /// Takes the vault provider setting into Vault.Provider, refusing any
  /// but "local" and "repository".
  base::Error setupvault();
  /// The set-up of the data commands: logging, settings, vault provider,
  /// configuration root, repository file, proxy, pool limits, targets-file
  /// prefix and domain map.
  base::Error Setup();

  /// The targets file found for the filters and the environment, and its
  /// prefix (empty for "targets.hcl").
  struct TargetFile {
    std::string file;
    std::string prefix;
  };
  base::Result<TargetFile> getTargetFile() const;

  /// "TESSARO.EXE: Version: %s; Commit: %s; Built: %v" for this build.
  std::string VersionString() const;

  /// The version command: writes VersionString and a line feed to out.
  Status Version(std::ostream& out);

  /// The docs command: opens the "what's new" page of the beta site when
  /// the first argument is exactly "beta", else of the documentation site.
  Status Docs(const std::vector<std::string>& args, const Opener& open = OpenInBrowser);

  // Commands whose driver comes later; each reports that it is not built.
  Status TestApply();
  Status Info();
  Status Init();
  Status Logs(const std::string& start);
  Status CmdQuery(const std::string& file);
  Status CmdReportUsage();
  Status CmdReportServers();
  Status Update(const std::vector<std::string>& args);
  Status VaultList();
  Status VaultSave(const std::vector<std::string>& args);
  Status VaultTest(const std::vector<std::string>& args);
  Status GetLogin(const std::vector<std::string>& args);
  Status VaultInit();

  /// Sorts the rows by --sort/--desc, keeps --top of them, writes NULL as
  /// --null, then writes the CSV file of --csv or prints the console table
  /// at --width. Logs only the no-match warning and "Writing to %s...".
  /// --sort may also give a column by one of its alternate names, each
  /// alternate followed by the header's name it stands for.
  base::Error HandleTable(const std::vector<std::string>& header, std::vector<result::Row> rows,
                          const std::vector<std::pair<std::string, std::string>>& alternates = {}) const;
};

/// The version line for the given build texts; the time (the commit's,
/// see build::Built) is written as build::FormatBuilt of
/// build::ParseBuilt(built).
std::string VersionLine(std::string_view version, std::string_view commit, std::string_view built);

}  // namespace tessaro::app
