#include "ormo/snapshot.h"

#include <algorithm>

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

std::uint64_t Snapshots::lastOfAny(const Entry& e) {
  std::uint64_t last = e.whole;
  for (const auto& [key, n] : e.keys) last = std::max(last, n);
  for (const auto& [part, n] : e.parts) last = std::max(last, n);
  return last;
}

std::uint64_t Snapshots::lastChange(const Entry& e, const std::string& key) {
  std::uint64_t last = e.whole;
  if (auto k = e.keys.find(looseSnapshotKey(key)); k != e.keys.end()) last = std::max(last, k->second);
  if (e.parts.empty()) return last;
  int part = 0;
  std::size_t start = 0;
  for (;; ++part) {
    std::size_t end = key.find('\0', start);
    std::string_view p = std::string_view(key).substr(start, end == std::string::npos ? end : end - start);
    if (auto k = e.parts.find({part, base::LooseFold(p)}); k != e.parts.end()) last = std::max(last, k->second);
    if (end == std::string::npos) return last;
    start = end + 1;
  }
}

std::string Snapshots::id(std::string_view catalog, std::string_view database) {
  return std::string(catalog) + '\0' + std::string(database);
}

Snapshots::Lookup Snapshots::lookup(std::string_view catalog, std::string_view database, const std::string& key,
                                    const lake::ChangeLog& changes, std::uint64_t count) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(id(catalog, database));
  if (it == entries_.end()) return {};
  Entry& e = it->second;
  // The changes since the last look-up, each numbered by the count it made.
  std::uint64_t n = e.folded;
  changes.Each(e.folded, count, [&](const lake::Reach& r) {
    ++n;
    if (r.everything) {
      e.whole = n;
      return;
    }
    for (const lake::Mark& m : r.marks) {
      if ((m.catalog != lake::catalogs::kEvery && m.catalog != e.catalog) || base::LooseFold(m.database) != e.database)
        continue;
      if (m.part == lake::Mark::kWhole) e.whole = n;
      else if (m.part == lake::Mark::kKey) e.keys[looseSnapshotKey(m.key)] = n;
      else e.parts[{m.part, base::LooseFold(m.key)}] = n;
    }
  });
  e.folded = std::max(e.folded, count);
  // The whole catalog (an empty key) is as old as its last change of any
  // row, and read again once one reached it.
  std::uint64_t last = key.empty() ? lastOfAny(e) : lastChange(e, key);
  if (key.empty() && (e.failed || last > e.changes)) return {};
  Lookup out;
  if (auto k = e.kept.find(key); k != e.kept.end() && last <= k->second.noted) {
    out.kind = Lookup::Kind::Kept;
    out.kept = k->second;
    out.table = e.table;
    return out;
  }
  if (!e.failed && last <= e.changes) {
    out.kind = Lookup::Kind::Table;
    out.table = e.table;
    return out;
  }
  bool whole = e.failed || e.whole > e.changes;
  if (whole && WorthReadingAgain(e.rows, e.asked)) return out;  // Read
  if (whole) ++e.asked;
  out.kind = Lookup::Kind::Ask;
  return out;
}

void Snapshots::keep(std::string_view catalog, std::string_view database, std::shared_ptr<const void> table,
                     std::uint64_t changes, std::size_t rows) {
  std::lock_guard lock(mu_);
  Entry e;
  e.catalog = std::string(catalog);
  e.database = base::LooseFold(database);
  e.table = std::move(table);
  e.changes = e.folded = changes;
  e.rows = rows;
  entries_[id(catalog, database)] = std::move(e);
}

void Snapshots::failed(std::string_view catalog, std::string_view database, std::uint64_t changes) {
  keep(catalog, database, nullptr, changes, 0);
  std::lock_guard lock(mu_);
  entries_[id(catalog, database)].failed = true;
}

void Snapshots::keepRow(const std::string& id, const std::string& key, std::shared_ptr<const void> row, bool found,
                        std::uint64_t noted) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(id);
  // Older than the snapshot, it could only answer less than it does; for
  // a key no change reached, the snapshot answers, or the key is one it
  // cannot tell (a name only a collation may match), asked every time.
  if (it == entries_.end() || noted < it->second.changes) return;
  Entry& e = it->second;
  if (!e.failed && lastChange(e, key) <= e.changes) return;
  e.kept[key] = Kept{std::move(row), found, noted};
}

void Snapshots::Clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
}

}  // namespace tessaro::ormo
