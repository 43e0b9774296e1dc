// The version and docs commands.
#include <ostream>

#include "app/app.h"
#include "base/format.h"
#include "log/log.h"
#include "pkg/build/build.h"
#include "platform/opener.h"

namespace tessaro::app {

std::string_view CommandText(Command c) { return c == Command::List ? "List" : "Unknown"; }

base::Error OpenInBrowser(const std::string& url) { return platform::OpenURL(url); }

std::string VersionLine(std::string_view version, std::string_view commit, std::string_view built) {
  return base::Sprintf("TESSARO.EXE: Version: %s; Commit: %s; Built: %s", version, commit,
                       build::FormatBuilt(build::ParseBuilt(built)));
}

std::string App::VersionString() const { return VersionLine(build::versionFlag, build::commitFlag, build::builtFlag); }

Status App::Version(std::ostream& out) {
  SetLogging();
  SetProxy();
  // Straight to standard output: no colour and no CR, so scripts can read it.
  out << VersionString() << '\n';
  out.flush();
  return out ? Status::Ok : Status::Failed;
}

Status App::Docs(const std::vector<std::string>& args, const Opener& open) {
  std::string page = build::WhatsNewPage(!args.empty() && args[0] == "beta");
  log::Infof("Launching '%s'...", page);
  if (auto err = open(page)) {
    // Without the desktop's opener (a server, a container) the address is
    // all the user needs.
    log::Error(err);
    log::Infof("Open this address in a browser: %s (tessaro docs opens it with xdg-open, from the xdg-utils package)",
               page);
    return Status::Failed;
  }
  return Status::Ok;
}

}  // namespace tessaro::app
