// The set-up of a run: logging level, configuration root, proxy, vault
// provider, and the whole set-up of the data commands.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/app.h"
#include "base/fs.h"
#include "base/path.h"
#include "log/log.h"
#include "ormo/lake/tdsconf.h"
#include "ormo/server.h"
#include "pkg/dmap/dmap.h"
#include "pkg/friendly/duration.h"
#include "pkg/settings/settings.h"
#include "pkg/vault/vaulter.h"
#include "update/proxy.h"
#include "vorn/config/fs.h"
#include "vorn/vornrepo/vornrepo.h"

namespace tessaro::app {

void App::SetLogging() {
  // The logger already writes to the colour-capable console writer unless a
  // test put its own in place, so only the level is set here.
  log::Level level = log::GetLevel();
  auto raise = [&level](log::Level l) {
    if (l > level) level = l;
  };
  if (Verbose) raise(log::VERBOSE);
  if (Debug) raise(log::DEBUG);
  if (!TraceFilter.empty()) {
    Trace = true;
    raise(log::TRACE);
    if (TraceFilter != "nofilter") log::TraceFilter = TraceFilter;
  }
  log::SetLevel(level);
  log::Tracef("trace filter: '%s' (%s)", log::TraceFilter, TraceFilter);
  log::Debugf("config file: %s", settings::Global().File());
}

base::Error App::setupFS() {
  log::Debugf("Configuration Path: %s", Path);
  vorn::SetFS(std::make_shared<base::DiskFS>(Path));
  auto exists = vorn::FS().Exists(".");
  if (!exists) return base::Wrap(base::Sprintf("vorn.fs.stat (%s)", Path), exists.error());
  // The text says 'config' whatever the path, so the folder looked for
  // follows it.
  if (!*exists) {
    return base::Errorf("%s (looked for %s)",
                        "'config' directory not found.  Please run 'tessaro init' or see the docs",
                        base::AbsolutePath(Path));
  }
  return {};
}

void App::SetProxy() {
  if (auto given = settings::Global().Get("http_proxy")) Portal.HTTPProxy = *given;
  // The address may carry a password: every line shows it masked.
  log::Tracef("a.portal.httpproxy: %s", update::MaskPassword(Portal.HTTPProxy));
  if (Portal.HTTPProxy.empty()) return;
  const char* old = std::getenv("HTTPS_PROXY");
  if (old != nullptr && *old != '\0' && Portal.HTTPProxy != old) {
    log::Infof("Overriding HTTPS_PROXY from %s to %s", update::MaskPassword(old),
               update::MaskPassword(Portal.HTTPProxy));
  }
  if (::setenv("HTTPS_PROXY", Portal.HTTPProxy.c_str(), 1) != 0) {
    log::Error(base::Errorf("setenv HTTPS_PROXY: %s", std::strerror(errno)));
  }
}

base::Error App::setupvault() {
  auto provider = vault::CheckProvider(settings::Global().String("tessaro_vault_provider"));
  if (!provider) return provider.error();
  Vault.Provider = *provider;
  return {};
}

base::Error App::Setup() {
  SetLogging();
  log::Trace("app.Setup...");
  log::Debug(VersionString());

  settings::Store& s = settings::Global();
  SettingsFile = s.File();
  if (!SettingsFile.empty()) log::Debugf("Settings file: %s", SettingsFile);
  auto parallel = s.Bool("parallel");
  if (!parallel) return parallel.error();
  Parallel = *parallel;
  auto threads = s.Int("threads");
  if (!threads) return threads.error();
  Threads = *threads;
  if (auto proxy = s.Get("http_proxy")) Portal.HTTPProxy = *proxy;
  log::Tracef("a.portal.httpproxy: %s", update::MaskPassword(Portal.HTTPProxy));

  if (auto err = setupvault()) return err;
  log::Debugf("vault: provider: %s", Vault.Provider);

  if (auto err = setupFS()) return err;

  auto reader = vorn::vornrepo::NewReader(vorn::FS(), ".");
  if (reader.err) return base::Wrap("vornrepo.newreader", reader.err);
  auto current = reader.value.Current();
  if (!current) return base::Wrap("vornrepo.current", current.error());
  if (!current->current) {
    for (const auto& m : current->messages) log::Warn(m);
    return base::New("repository needs to be upgraded (see the docs)");
  }
  auto id = reader.value.RepositoryID();
  if (!id) return base::Wrap("repositoryid", id.error());
  Portal.RepositoryID = *id;

  SetProxy();
  if (Parallel) log::Debugf("Parallel: %v", Parallel);
  if (Threads < 0) Threads = 0;

  if (SQLMaxConns == ormo::MaxOpenConns) {
    log::Tracef("sql max conns: %d", SQLMaxConns);
  } else {
    ormo::MaxOpenConns = static_cast<int>(SQLMaxConns);
    log::Debugf("sql max conns: %d", SQLMaxConns);
  }
  std::string lifetime = friendly::Duration(SQLMaxLifetime.count());
  if (SQLMaxLifetime == ormo::ConnMaxLifetime) {
    log::Tracef("sql max lifetime: %s", lifetime);
  } else {
    ormo::ConnMaxLifetime = std::chrono::duration_cast<std::chrono::seconds>(SQLMaxLifetime);
    log::Debugf("sql max lifetime: %s", lifetime);
  }

  // The SQL driver's private configuration goes into the environment once;
  // done here, on the main thread, before any worker can connect. Only
  // connections that require encryption need it, and they report its
  // absence themselves, so a failure here is reported and the run goes on.
  if (auto err = ormo::lake::PrepareConfig()) log::Error(err);

  auto tf = getTargetFile();
  if (!tf) return base::Wrap("gettargetfile", tf.error());
  log::Tracef("setup: prefix: %s", tf->prefix);

  auto dm = dmap::Open(vorn::FS(), tf->prefix);
  if (!dm) return base::Wrap("dmap.open", dm.error());
  DomainMap = std::move(*dm);
  return {};
}

}  // namespace tessaro::app
