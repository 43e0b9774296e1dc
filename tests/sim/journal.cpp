/*
 * Records requests in order. Add numbers each entry under the lock, appends it as one JSON line to
 * the file when one is open, and keeps it in a deque. Old entries are trimmed by count and
 * estimated size. footprint is applied both on insert and on removal, so bytes_ stays the sum over
 * the kept entries. Clear empties memory only; seq_ and the file carry on.
 */
#include "sim/journal.h"

#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "base/json.h"

namespace tessaro::sim {

Json JournalEntry::ToJSON() const {
  Json j = Json::object();
  j["seq"] = seq;
  j["connection"] = connection;
  // The login's request number 0 is omitted.
  if (request) j["request"] = request;
  j["kind"] = kind;
  j["login"] = login;
  j["database"] = database;
  if (!application.empty()) j["application"] = application;
  if (!encryption.empty()) j["encryption"] = encryption;
  if (!text.empty()) j["text"] = text;
  if (!procedure.empty()) j["procedure"] = procedure;
  if (!params.empty()) {
    Json ps = Json::array();
    for (const auto& p : params) ps.push_back({{"name", p.name}, {"type", p.type}, {"value", p.value.ToJSON()}});
    j["params"] = ps;
  }
  if (!recogniser.empty()) j["recogniser"] = recogniser;
  if (!nulled.empty()) j["nulled"] = nulled;
  j["outcome"] = outcome;
  if (outcome == "error") {
    j["error"] = error;
    j["message"] = message;
  }
  return j;
}

namespace {

// About how many bytes an entry holds.
size_t footprint(const JournalEntry& e) {
  // This is an estimate. For parameters it counts only the name, the type and the value's string
  // part.
  size_t n = sizeof e + e.kind.size() + e.login.size() + e.application.size() + e.encryption.size() +
             e.database.size() + e.text.size() + e.procedure.size() + e.recogniser.size() + e.outcome.size() +
             e.message.size();
  for (const auto& p : e.params) n += sizeof p + p.name.size() + p.type.size() + p.value.s.size();
  return n;
}

}  // namespace

Journal::~Journal() {
  if (file_) std::fclose(file_);
}

base::Error Journal::OpenFile(const std::string& path) {
  std::lock_guard lock(mu_);
  // The file is opened in append mode, so earlier lines stay. The new file is opened before the
  // old one is closed, so a failed open leaves the current file in use.
  FILE* f = std::fopen(path.c_str(), "a");
  if (!f) return base::Errorf("journal %s: %s", path, std::strerror(errno));
  if (file_) std::fclose(file_);
  file_ = f;
  return {};
}

void Journal::Add(JournalEntry e) {
  std::lock_guard lock(mu_);
  // Numbering happens under the lock, so sequence numbers start at 1 and match the file's line
  // order.
  e.seq = ++seq_;
  if (file_) {
    std::string line = base::JSONDump(e.ToJSON()) + "\n";
    std::fwrite(line.data(), 1, line.size(), file_);
    // Each line is flushed at once, so the file is complete up to the last entry while the server
    // runs.
    std::fflush(file_);
  }
  bytes_ += footprint(e);
  entries_.push_back(std::move(e));
  // The size() > 1 test always keeps the newest entry, even one bigger than the byte limit.
  // Example: with a limit of 2 entries, a third Add drops the oldest.
  while (entries_.size() > 1 && (entries_.size() > limits_.entries || bytes_ > limits_.bytes)) {
    bytes_ -= footprint(entries_.front());
    entries_.pop_front();
  }
}

std::vector<JournalEntry> Journal::Entries() const {
  std::lock_guard lock(mu_);
  return {entries_.begin(), entries_.end()};
}

void Journal::Clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
  // seq_ is not reset, so later entries keep counting from where numbering stopped.
  bytes_ = 0;
}

}  // namespace tessaro::sim
