// The update command: lists the releases of a channel, or replaces the
// running executable with a release from the download server after the
// user confirms. It sets up only logging and the proxy; the manifest is
// verified with the build's public key before anything is chosen from it.
#include <chrono>
#include <iostream>
#include <thread>

#include "app/app.h"
#include "app/interrupt.h"
#include "app/pass.h"
#include "base/format.h"
#include "log/log.h"
#include "pkg/build/build.h"
#include "pkg/dates/time.h"
#include "update/flow.h"
#include "update/settings.h"

namespace tessaro::app {
namespace {

// A time as "2024-03-05 14:07:09 +0000 UTC": its own zone's clock reading,
// the numeric offset and the zone's name (the offset again when unnamed).
std::string timeText(const dates::Time& t) {
  std::string rfc = dates::FormatRFC3339(t);
  std::string offset = dates::FormatOffset(t.offset, dates::OffsetColon::No);
  return rfc.substr(0, 10) + " " + rfc.substr(11, 8) + " " + offset + " " + (t.zone.empty() ? offset : t.zone);
}

class Updater {
 public:
  explicit Updater(update::Settings s) : settings_(std::move(s)) { client_.ca_file = settings_.ca_file; }

  base::Error listReleases(const std::string& channel) {
    auto m = getManifest(channel);
    if (!m) return m.error();
    auto releases = m->GetReleases(channel);
    if (releases.empty()) {
      log::Info("No releases found");
      return {};
    }
    log::Info("Available Releases");
    for (const auto& r : releases) log::Info(r.String());
    return {};
  }

  base::Error update(const std::string& channel, const std::string& version) {
    log::Cyan(base::Sprintf("Current Version: %s (Built: %s)", build::versionFlag, timeText(build::Built())));
    auto m = getManifest(channel);
    if (!m) return m.error();
    wickra::Semver current = update::CurrentVersion(build::versionFlag);
    auto plan = update::Choose(*m, channel, version, current);
    if (!plan) return plan.error();
    const wickra::Release& r = plan->release;
    if (plan->rolling_back) log::Warnf("ROLLING BACK: %s => %s", current.String(), r.Version.String());
    if (plan->up_to_date) {
      log::Info("You are on the latest version");
      return {};
    }
    log::Cyan("Update available: " + r.String());

    {
      PromptGuard atPrompt;
      if (auto err = confirm(std::cin)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return base::Wrap("confirm", err);
      }
    }

    auto url = update::ReleaseURL(r, settings_.base_url);
    if (!url) return url.error();
    log::Infof("Downloading: %s...", *url);
    printProxy(*url);
    auto body = client_.Download(*url);
    if (!body) return body.error();

    log::Debug("Updating: " + *url);
    auto checksum = update::DecodeChecksum(r);
    if (!checksum) return checksum.error();

    log::Info("Applying update (often slow due to anti-virus)...");
    if (update::ApplyError e = update::Install(*body, *checksum)) {
      log::Error("Rolling back:" + e.err.Message());
      log::Error("Errors often happen if a firewall or proxy intercept or block dowloading the executable.");
      return update::InstallFailure(e);
    }
    log::Cyan(base::Sprintf("Updated to %s (Released %s)", r.Version.String(), timeText(r.Date)));
    log::Info(std::string("*** Please see What's New at ") + build::docsSite + " for breaking changes");
    return {};
  }

 private:
  base::Result<wickra::Manifest> getManifest(const std::string& channel) {
    log::Infof("Checking updates: %s ('%s' channel)", settings_.base_url, channel);
    if (auto url = update::ManifestURL(settings_.base_url)) {
      printProxy(*url);
      log::Debugf("Getting: %s", *url);
    }
    auto m = update::GetManifest(client_, settings_.base_url, settings_.public_key_pem);
    if (!m) return base::Fail(base::Wrap("getmanifest", m.error()));
    return m;
  }

  // The proxy a request to url goes through, at trace level, passwords
  // masked.
  void printProxy(const std::string& url) const {
    for (const auto& line : update::ProxyTrace(client_.proxy, url)) log::Trace(line);
  }

  update::Settings settings_;
  // Made after SetProxy, so that it follows the proxy the run asked for.
  update::Client client_;
};

}  // namespace

Status App::Update(const std::vector<std::string>& args) {
  SetLogging();
  SetProxy();
  update::Settings s = update::BuildSettings();
  if (auto err = update::CheckSettings(s)) {
    log::Error(err.Message());
    return Status::Failed;
  }
  Updater u(std::move(s));
  base::Error err;
  if (args.empty()) err = u.update("stable", "");
  else if (args[0] == "list") err = u.listReleases(args.size() > 1 ? args[1] : "stable");
  else err = u.update(args[0], args.size() > 1 ? args[1] : "");
  if (err) {
    log::Error(err.Message());
    return Status::Failed;
  }
  return Status::Ok;
}

}  // namespace tessaro::app
