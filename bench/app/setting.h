#pragma once
// What the driver benchmarks run in: a private folder with HOME and the
// vault inside as the working folder of the runs, one simulator per target
// (as separate servers would be) on the shipped state with what a benchmark
// adds to it, the targets file and a defaults file.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/format.h"
#include "pkg/vault/local/local.h"
#include "sim/server.h"

namespace tessaro::bench {

class Setting {
 public:
  Setting(int targets, const std::string& defaults, const std::function<void(sim::State&)>& seed = {}) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/tessaro-bench-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    for (const char* d : {"home", "appdata", "config"}) fs::create_directories(dir_ / d);
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    ::setenv("LOCALAPPDATA", (dir_ / "appdata").c_str(), 1);
    (void)local::Open()->Set("sim-sa", "sa", "Simulat0r!");
    std::ofstream t(dir_ / "config/targets.hcl");
    for (int i = 0; i < targets; ++i) {
      auto state = sim::State::Load(SIM_STATE);
      if (seed) seed(*state);
      servers_.push_back(std::move(*sim::Server::Start(std::move(*state))));
      t << base::Sprintf("target \"t%d\" {\n  fqdn = \"127.0.0.1,%d\"\n  tessaro_credential = \"sim-sa\"\n}\n", i,
                         servers_.back()->port());
    }
    std::ofstream(dir_ / "config/defaults.hcl") << defaults;
    fs::current_path(dir_);
  }
  ~Setting() {
    for (auto& s : servers_) s->Stop();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir_);
  }

  /// What the simulators' journals hold: requests (the messages the client
  /// sent after its logins: batches, calls and cancels, a batch of several
  /// statements once), the statements in them, and new connections (their
  /// login entries).
  struct Counts {
    size_t requests = 0, statements = 0, connections = 0;
  };
  Counts Journal() const {
    Counts c;
    for (const auto& s : servers_) {
      std::set<std::pair<int, int>> requests;
      for (const auto& e : s->journal().Entries()) {
        if (e.kind == "login") {
          ++c.connections;
          continue;
        }
        ++c.statements;
        requests.emplace(e.connection, e.request);
      }
      c.requests += requests.size();
    }
    return c;
  }

  /// The folder the runs work in (the audit files are under logs).
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::vector<std::unique_ptr<sim::Server>> servers_;
};

}  // namespace tessaro::bench
