#include "sim/key_index.h"

namespace tessaro::sim {
namespace {

// True when every position is still an element whose key is key.
bool holds(const nlohmann::ordered_json& array, const KeyOf& key_of, const std::string& key,
           const std::vector<size_t>& positions) {
  for (size_t i : positions)
    if (i >= array.size() || key_of(array, i) != key) return false;
  return true;
}

}  // namespace

std::vector<size_t> ScanKeys(const nlohmann::ordered_json& array, const KeyOf& key_of, const std::string& key) {
  std::vector<size_t> out;
  if (!array.is_array()) return out;
  for (size_t i = 0; i < array.size(); ++i)
    if (key_of(array, i) == key) out.push_back(i);
  return out;
}

std::vector<size_t> KeyIndex::Find(const nlohmann::ordered_json& array, std::string_view kind, const KeyOf& key_of,
                                   const std::string& key) {
  if (!array.is_array()) return {};
  // The array's own storage object keeps its address when the value holding
  // it moves (a parent array or object growing).
  const void* id = &array.get_ref<const nlohmann::ordered_json::array_t&>();
  std::pair<const void*, std::string> name(id, kind);
  if (auto it = entries_.find(name); it != entries_.end()) {
    if (it->second.size == array.size()) {
      auto hit = it->second.at.find(key);
      if (hit == it->second.at.end()) return {};
      if (holds(array, key_of, key, hit->second)) return hit->second;
    }
    entries_.erase(it);
  }
  // Built aside, so that a key_of that throws leaves no half index behind.
  Entry built;
  built.size = array.size();
  for (size_t i = 0; i < array.size(); ++i)
    if (auto k = key_of(array, i)) built.at[*k].push_back(i);
  auto hit = built.at.find(key);
  std::vector<size_t> found = hit == built.at.end() ? std::vector<size_t>{} : hit->second;
  entries_.emplace(std::move(name), std::move(built));
  return found;
}

}  // namespace tessaro::sim
