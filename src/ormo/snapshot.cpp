#include "ormo/snapshot.h"

#include "base/utf8.h"

namespace tessaro::ormo {
namespace {

// The key as the most permissive collation compares it, part by part: a
// key whose loose form equals a row's may name that row on some server.
std::string looseSnapshotKey(const std::string& key) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = key.find('\0', start);
    std::string_view part = std::string_view(key).substr(start, end == std::string::npos ? end : end - start);
    out += base::LooseFold(part);
    if (end == std::string::npos) return out;
    out += '\0';
    start = end + 1;
  }
}

}  // namespace

std::string SnapshotKey(std::initializer_list<std::string_view> parts) {
  std::string key;
  bool first = true;
  for (std::string_view p : parts) {
    if (!first) key += '\0';
    first = false;
    key += p;
  }
  return key;
}

void SnapshotIndex::Add(const std::string& key, std::size_t row) {
  exact_.emplace(key, row);
  loose_.insert(looseSnapshotKey(key));
}

SnapshotIndex::Answer SnapshotIndex::Find(const std::string& key) const {
  if (auto it = exact_.find(key); it != exact_.end()) return {Hit::Found, it->second};
  if (loose_.contains(looseSnapshotKey(key))) return {Hit::Ask, 0};
  return {Hit::Missing, 0};
}

bool WorthReadingAgain(std::size_t rows, std::size_t asked) { return asked >= 8 + rows / 100; }

std::shared_ptr<const void> Snapshots::current(const std::string& id, std::uint64_t changes, bool& read) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(id);
  if (it == entries_.end()) {
    read = true;
    return nullptr;
  }
  Entry& e = it->second;
  if (e.changes == changes && !e.failed) return e.table;
  if (WorthReadingAgain(e.rows, e.asked)) {
    read = true;
    return nullptr;
  }
  ++e.asked;
  return nullptr;
}

void Snapshots::keep(const std::string& id, std::shared_ptr<const void> table, std::uint64_t changes,
                     std::size_t rows) {
  std::lock_guard lock(mu_);
  entries_[id] = Entry{std::move(table), changes, rows, 0};
}

void Snapshots::failed(const std::string& id, std::uint64_t changes) {
  std::lock_guard lock(mu_);
  entries_[id] = Entry{nullptr, changes, 0, 0, true};
}

void Snapshots::Clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
}

}  // namespace tessaro::ormo
