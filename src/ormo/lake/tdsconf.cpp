#include "ormo/lake/tdsconf.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "base/file.h"
#include "base/format.h"
#include "ormo/lake/run_folder.h"

namespace tessaro::ormo::lake {
namespace {

// The process's private configuration: made once, then only grown by new
// sections. Never destroyed, so that no connection made while the process
// ends finds it gone.
struct Config {
  std::once_flag once;
  base::Error setup_err;
  std::mutex mu;  // guards everything below
  RunFolder folder;  // the folder and the lock that marks it as this run's
  std::string path;
  std::string text;                             // the file's content
  std::map<std::string, Section> sections;  // by server and CA
  int next = 1;
  std::string ca_file;
};

Config& TheConfig() {
  static Config* c = new Config();
  return *c;
}

void RemoveConfig() {
  Config& c = TheConfig();
  std::lock_guard<std::mutex> lock(c.mu);
  RemoveRunFolder(c.folder);
}

bool IsHostName(std::string_view h) {
  if (h.empty() || h.size() > 253 || h.front() == '-' || h.front() == '.') return false;
  for (char c : h) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  }
  return true;
}

bool IsInstanceName(std::string_view n) {
  if (n.empty() || n.size() > 128) return false;
  for (char c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') return false;
  }
  return true;
}

// A path the configuration file can hold as one value: no character that
// ends a line, starts a comment, a key or a section, and no blank at either
// end, which the driver would trim.
bool IsConfigPath(std::string_view p) {
  if (p.empty() || p.front() == ' ' || p.back() == ' ') return false;
  for (char c : p) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || std::strchr(";#=[]", c) != nullptr) return false;
  }
  return true;
}

void SetUp(Config& c) {
  // The file FREETDSCONF named before keeps applying: its text heads ours.
  if (const char* prev = std::getenv("FREETDSCONF"); prev != nullptr && *prev != '\0') {
    if (auto text = base::ReadFile(prev)) {
      c.text = std::move(*text);
      if (!c.text.empty() && c.text.back() != '\n') c.text.push_back('\n');
    }
  }
  // The folders of runs that were killed before they could remove theirs.
  std::string root = TempRoot();
  RemoveEndedRunFolders(root);
  auto folder = MakeRunFolder(root);
  if (!folder) {
    c.setup_err = folder.error();
    return;
  }
  std::lock_guard<std::mutex> lock(c.mu);
  std::string path = folder->dir + "/freetds.conf";
  if (auto err = base::WriteFileAtomic(path, c.text, 0600)) {
    RemoveRunFolder(*folder);
    c.setup_err = base::Wrap("cannot write the driver's configuration", err);
    return;
  }
  c.folder = std::move(*folder);
  c.path = path;
  ::setenv("FREETDSCONF", c.path.c_str(), 1);
  std::atexit(RemoveConfig);
}

}  // namespace

void SetCAFile(std::string path) {
  Config& c = TheConfig();
  std::lock_guard<std::mutex> lock(c.mu);
  c.ca_file = std::move(path);
}

int PortTried(const Params& p) {
  if (p.port != 0) return p.port;
  return p.instance.empty() ? 1433 : 0;
}

base::Result<std::string> SectionText(std::string_view name, const Params& p, std::string_view ca_file) {
  if (!IsHostName(p.host)) return base::Fail(base::Errorf("invalid host name for an encrypted connection: %q", p.host));
  std::string s = base::Sprintf("[%s]\n\thost = %s\n", name, p.host);
  if (int port = PortTried(p)) {
    s += base::Sprintf("\tport = %d\n", port);
  } else {
    if (!IsInstanceName(p.instance)) {
      return base::Fail(base::Errorf("invalid instance name for an encrypted connection: %q", p.instance));
    }
    s += base::Sprintf("\tinstance = %s\n", p.instance);
  }
  if (!IsConfigPath(ca_file)) return base::Fail(base::Errorf("invalid CA file path: %q", ca_file));
  s += base::Sprintf("\ttds version = 7.4\n\tencryption = require\n\tca file = %s\n\tcheck certificate hostname = yes\n",
                     ca_file);
  return s;
}

base::Error PrepareConfig() {
  Config& c = TheConfig();
  std::call_once(c.once, SetUp, std::ref(c));
  return c.setup_err;
}

base::Result<Section> RequireSection(const Params& p) {
  Config& c = TheConfig();
  std::lock_guard<std::mutex> lock(c.mu);
  // Preparing it here would change the environment while other threads may
  // read it: set-up does that once, before any worker starts.
  if (c.path.empty()) return base::Fail(base::New("the driver's configuration file was not prepared at set-up"));
  std::string ca = c.ca_file.empty() ? std::string(kSystemCAFile) : c.ca_file;
  std::string port = PortTried(p) != 0 ? std::to_string(PortTried(p)) : "";
  std::string key = p.host + '\n' + port + '\n' + (port.empty() ? p.instance : "") + '\n' + ca;
  if (auto it = c.sections.find(key); it != c.sections.end()) return it->second;

  std::string name = "tessaro_" + std::to_string(c.next);
  auto section = SectionText(name, p, ca);
  if (!section) return base::Fail(section.error());
  if (::access(ca.c_str(), R_OK) != 0) {
    return base::Fail(base::Errorf("CA file %q cannot be read: %s", ca, std::strerror(errno)));
  }
  std::string text = c.text + (c.text.empty() ? "" : "\n") + *section;
  if (auto err = base::WriteFileAtomic(c.path, text, 0600)) {
    return base::Fail(base::Wrap("cannot write the driver's configuration", err));
  }
  c.text = std::move(text);
  ++c.next;
  Section made{std::move(name), std::move(ca)};
  c.sections.emplace(std::move(key), made);
  return made;
}

}  // namespace tessaro::ormo::lake
