#include "app/audit_trail.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "log/log.h"
#include "pkg/dates/time.h"

namespace tessaro::app {
namespace {

// The records of one trail's statements in flight, for a process that
// ends before they are written.
struct Flight {
  audit::LogFile* log = nullptr;
  std::vector<audit::Event> records;  // the message first, when it has one
  bool taken = false;                 // the ending process writes them
};

// Every trail's statements in flight, and how many records threads are
// writing now: a process that ends on a second interrupt takes the first
// and waits for the second.
struct Flights {
  std::mutex mu;
  std::condition_variable done;  // a write ended
  std::map<const AuditTrail*, Flight> trails;
  int writing = 0;
};

// Never destroyed: the ending process may use it while the program's own
// end runs.
Flights& flights() {
  static Flights* f = new Flights();
  return *f;
}

// The process is ending and writes this trail's records itself: the
// thread waits for the end instead of writing or letting go of the file.
[[noreturn]] void awaitEnd(std::unique_lock<std::mutex>& lock) {
  for (;;) flights().done.wait(lock);
}

bool sameRecord(const audit::Event& a, const audit::Event& b) {
  return a.Message == b.Message && a.Database == b.Database && a.Command == b.Command;
}

// A statement's record: its database and text, "err" with its error when
// it did not report success.
audit::Event statementEvent(const ormo::tsql::Script& script) {
  audit::Event e;
  e.Database = script.Database;
  e.Command = script.Statement;
  if (script.Error) {
    e.Level = "err";
    e.Error = script.Error.Message();
  }
  return e;
}

}  // namespace

AuditTrail::~AuditTrail() { Settled(); }

void AuditTrail::StartResource() {
  messageWritten_ = false;
  failureWritten_ = false;
}

audit::Event AuditTrail::stamped(audit::Event event) const {
  event.Time = dates::Now();
  event.Domain = srv_.Domain;
  event.Instance = srv_.InstanceName;
  event.User = srv_.OriginalLogin;
  return event;
}

// Stamps the record with the time and the target's handle, and writes it;
// its copy among the records in flight is no longer needed.
base::Error AuditTrail::write(audit::Event event, std::string_view label) {
  Flights& f = flights();
  {
    std::unique_lock<std::mutex> lock(f.mu);
    auto it = f.trails.find(this);
    if (it != f.trails.end()) {
      if (it->second.taken) awaitEnd(lock);
      auto& records = it->second.records;
      for (auto r = records.begin(); r != records.end(); ++r) {
        if (!sameRecord(*r, event)) continue;
        records.erase(r);
        break;
      }
    }
    ++f.writing;
  }
  base::Error err = base::Wrap(label, log_.WriteEvent(stamped(std::move(event))).err);
  {
    std::lock_guard<std::mutex> lock(f.mu);
    --f.writing;
  }
  f.done.notify_all();
  if (err && !err_) err_ = err;
  return err;
}

base::Error AuditTrail::Message(std::string_view message) {
  if (messageWritten_ || message.empty()) return {};
  messageWritten_ = true;
  audit::Event e;
  e.Message = message;
  return write(std::move(e), "logfile.writeevent.msg");
}

base::Error AuditTrail::Statement(const ormo::tsql::Script& script) {
  if (script.Error) failureWritten_ = true;
  base::Error err = write(statementEvent(script), "logfile.writeevent.script");
  if (err) log::Errorf("[%s] %s", srv_.InstanceName, script.Statement);
  return err;
}

void AuditTrail::Sending(std::vector<ormo::tsql::Script> unknown, std::string_view message) {
  Flight flight;
  flight.log = &log_;
  if (!message.empty() && !messageWritten_) {
    audit::Event e;
    e.Message = message;
    flight.records.push_back(stamped(std::move(e)));
  }
  for (const auto& script : unknown) flight.records.push_back(stamped(statementEvent(script)));
  Flights& f = flights();
  std::unique_lock<std::mutex> lock(f.mu);
  auto it = f.trails.find(this);
  if (it != f.trails.end() && it->second.taken) awaitEnd(lock);
  f.trails[this] = std::move(flight);
}

void AuditTrail::Settled() {
  Flights& f = flights();
  std::unique_lock<std::mutex> lock(f.mu);
  auto it = f.trails.find(this);
  if (it == f.trails.end()) return;
  if (it->second.taken) awaitEnd(lock);
  f.trails.erase(it);
}

void AuditTrail::FinishResource(const vorn::ProcessResult& pr) {
  if (!pr.LogMessage.empty() && Message(pr.LogMessage)) return;
  if (!pr.Error || failureWritten_ || err_) return;
  audit::Event e;
  e.Level = "err";
  e.Error = pr.Error.Message();
  (void)write(std::move(e), "logfile.writeevent.script");
}

void RecordInFlight(std::chrono::steady_clock::time_point deadline) {
  Flights& f = flights();
  std::vector<std::pair<audit::LogFile*, audit::Event>> records;
  {
    std::unique_lock<std::mutex> lock(f.mu);
    for (auto& [trail, flight] : f.trails) {
      if (flight.taken) continue;
      flight.taken = true;
      for (auto& r : flight.records) records.emplace_back(flight.log, std::move(r));
    }
    f.done.wait_until(lock, deadline, [&] { return f.writing == 0; });
  }
  for (auto& [log, record] : records) {
    record.Time = dates::Now();
    std::string instance = record.Instance, statement = record.Command;
    if (log->WriteEventBy(std::move(record), deadline).err && !statement.empty())
      log::Errorf("[%s] %s", instance, statement);
  }
}

}  // namespace tessaro::app
