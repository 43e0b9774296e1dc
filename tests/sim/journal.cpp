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
  j["outcome"] = outcome;
  if (outcome == "error") {
    j["error"] = error;
    j["message"] = message;
  }
  return j;
}

Journal::~Journal() {
  if (file_) std::fclose(file_);
}

base::Error Journal::OpenFile(const std::string& path) {
  std::lock_guard lock(mu_);
  FILE* f = std::fopen(path.c_str(), "a");
  if (!f) return base::Errorf("journal %s: %s", path, std::strerror(errno));
  if (file_) std::fclose(file_);
  file_ = f;
  return {};
}

void Journal::Add(JournalEntry e) {
  std::lock_guard lock(mu_);
  e.seq = ++seq_;
  if (file_) {
    std::string line = base::JSONDump(e.ToJSON()) + "\n";
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
  }
  entries_.push_back(std::move(e));
}

std::vector<JournalEntry> Journal::Entries() const {
  std::lock_guard lock(mu_);
  return entries_;
}

void Journal::Clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
}

}  // namespace tessaro::sim
