// The usage and servers reports, the log dump and the info command.
#include "app/reports.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/visible.h"
#include "log/log.h"
#include "pkg/audit/read.h"
#include "pkg/dates/date.h"
#include "pkg/friendly/duration.h"
#include "vorn/config/fs.h"

namespace tessaro::app {
namespace {

// "HH:MM:SS" of the clock in the time's own zone.
std::string clockText(const dates::Time& t) {
  auto wall = t.Wall();
  std::chrono::hh_mm_ss hms{wall - std::chrono::floor<std::chrono::days>(wall)};
  return base::Sprintf("%02d:%02d:%02d", hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

// "2024-03-05T14:07:09 +01:00", in the zone the time was recorded in.
std::string changeText(const dates::Time& t) {
  return dates::DateOf(t).String() + "T" + clockText(t) + " " + dates::FormatOffset(t.offset, dates::OffsetColon::Yes);
}

// The zone as the log dump shows it: UTC, the abbreviation, or the offset.
std::string zoneText(const dates::Time& t) {
  if (!t.zone.empty()) return t.zone;
  return dates::FormatOffset(t.offset, dates::OffsetColon::No);
}

// A reader's error; in a folder without logs/ it first says that no audit
// log exists there, since that is the likely cause (nothing applied yet, or
// the wrong working folder).
base::Error readError(const std::string& dir, base::Error err) {
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::path(dir) / "logs", ec)) return err;
  return base::Wrap(base::Sprintf("no audit log exists in %s (it has no logs folder)", base::AbsolutePath(dir)), err);
}

// An error text as an audit record keeps it ("s.getdatabaseuser: db.get:
// operation cancelled") as the console says it: without the labels of the
// steps it passed through in front of its words, as log::Said shows an
// error; from DEBUG up, whole.
std::string saidText(std::string_view chain) {
  if (log::GetLevel() >= log::DEBUG) return std::string(chain);
  for (size_t colon = chain.find(": "); colon != std::string_view::npos && base::IsLabel(chain.substr(0, colon));
       colon = chain.find(": "))
    chain.remove_prefix(colon + 2);
  return std::string(chain);
}

// Every record under dir, or nothing after the error was logged.
std::optional<std::vector<audit::Event>> events(const std::string& dir) {
  auto all = audit::GetEvents(dir);
  if (!all) {
    log::Error(log::Said(readError(dir, all.error())));
    return std::nullopt;
  }
  return std::move(*all);
}

// The records of statements that ran (and of resources' messages), and
// apart from them those of statements that failed or whose outcome is
// unknown: a failure is no change.
struct Counts {
  std::int64_t changes = 0, failures = 0;

  void Add(const audit::Event& e) { ++(e.Level == "err" ? failures : changes); }
};

}  // namespace

Status reportUsage(const std::string& dir) {
  auto all = events(dir);
  if (!all) return Status::Failed;
  std::map<std::string, std::int64_t> instances;  // domain "::" instance
  std::map<std::string, Counts> domains;          // sorted, so two runs print alike
  Counts total;
  for (const audit::Event& e : *all) {
    ++instances[e.Domain + "::" + e.Instance];
    domains[e.Domain].Add(e);
    total.Add(e);
  }
  if (!all->empty()) log::Infof("First Change:    %s", changeText(all->front().Time));
  log::Infof("Total Instances: %s", base::Comma(static_cast<std::int64_t>(instances.size())));
  log::Infof("Total Changes:   %s", base::Comma(total.changes));
  if (total.failures > 0) log::Infof("Total Failures:  %s", base::Comma(total.failures));
  if (all->size() >= 2) log::Infof("Last Change:     %s", changeText(all->back().Time));
  if (domains.size() >= 2) {
    log::Info();
    for (const auto& [domain, c] : domains) {
      std::string line = base::Sprintf("Domain: %-20s Changes: %s", domain, base::Comma(c.changes));
      if (c.failures > 0) line += base::Sprintf("  Failures: %s", base::Comma(c.failures));
      log::Info(line);
    }
  }
  return Status::Ok;
}

Status reportServers(const App& a, const std::string& dir) {
  auto began = std::chrono::steady_clock::now();
  auto all = events(dir);
  if (!all) return Status::Failed;
  log::Debugf("events load time: %s",
              friendly::Duration(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - began)
                                     .count()));
  struct Changes {
    Counts counts;
    dates::Date first, last;
  };
  std::map<std::pair<std::string, std::string>, Changes> servers;  // by domain, then server
  for (const audit::Event& e : *all) {
    dates::Date day = dates::DateOf(e.Time);
    auto [it, added] = servers.try_emplace({e.Domain, e.Instance}, Changes{{}, day, day});
    it->second.counts.Add(e);
    if (day.After(it->second.last)) it->second.last = day;
  }
  // The five columns the report has always had keep their order, so that a
  // script reading its CSV file by position goes on reading them; failures
  // come after them. --sort also takes two alternate names: count for the
  // changes, and instance, the audit record's word for the server.
  std::vector<result::Row> rows;
  for (const auto& [key, c] : servers)
    rows.push_back({key.first, key.second, c.counts.changes, c.first, c.last, c.counts.failures});
  if (base::Error err = a.HandleTable({"domain", "server", "changes", "first", "last", "failures"}, std::move(rows),
                                      {{"count", "changes"}, {"instance", "server"}})) {
    log::Error(err);
    return Status::Failed;
  }
  log::Info();
  return Status::Ok;
}

Status dumpLogs(const std::string& dir, const std::string& start) {
  auto all = events(dir);
  if (!all) return Status::Failed;
  if (!start.empty()) {
    auto day = dates::ParseDate(start);
    if (!day) {
      log::Error(day.error());
      return Status::Failed;
    }
    dates::Time from = day->In(dates::Zone::UTC());
    std::erase_if(*all, [&](const audit::Event& e) { return !e.Time.After(from); });
  }
  // The records come from files others can write: the logger shows each
  // on one line, its control characters escaped. The instances line up as
  // shown.
  size_t width = 1;
  for (const audit::Event& e : *all) width = std::max(width, base::Visible(e.Instance).size());
  for (const audit::Event& e : *all) {
    std::string instance = e.Instance + std::string(width - base::Visible(e.Instance).size(), ' ');
    // A statement that failed, or whose outcome is unknown, is marked as
    // such and shown with its error: it must not read as one that ran.
    std::string statement = e.Command;
    if (e.Level == "err") statement = "FAILED: " + statement + " | error: " + saidText(e.Error);
    log::Info(dates::DateOf(e.Time).String(), " | ", clockText(e.Time), " ", zoneText(e.Time), " | ", instance, " | ",
              statement);
  }
  return Status::Ok;
}

Status countLogs(const std::string& dir) {
  log::Info();
  Status status = Status::Ok;
  auto count = audit::EventCount(dir);
  if (!count) {
    log::Error(log::Said(readError(dir, count.error())));
    status = Status::Failed;
  }
  log::Infof("Total Logged Changes: %d", count.value_or(0));
  log::Info();
  return status;
}

bool setUp(App& a) {
  if (base::Error err = a.Setup()) {
    log::Error(err);
    return false;
  }
  return true;
}

Status App::CmdReportUsage() { return setUp(*this) ? reportUsage(".") : Status::Failed; }
Status App::CmdReportServers() { return setUp(*this) ? reportServers(*this, ".") : Status::Failed; }
Status App::Logs(const std::string& start) { return setUp(*this) ? dumpLogs(".", start) : Status::Failed; }

void raiseLogLevel(const App& a) {
  if (a.Verbose && log::GetLevel() < log::VERBOSE) log::SetLevel(log::VERBOSE);
  if (a.Debug && log::GetLevel() < log::DEBUG) log::SetLevel(log::DEBUG);
}

Status App::Info() {
  raiseLogLevel(*this);
  log::Debugf("Configuration Path: %s", Path);
  vorn::SetFS(std::make_shared<base::DiskFS>(Path));
  return countLogs(".");
}

}  // namespace tessaro::app
