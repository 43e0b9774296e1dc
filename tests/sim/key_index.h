#pragma once
// Indexes of the arrays of a state document by a key each element derives
// (its folded name, a login's SID), so that a look-up costs a hash probe
// instead of a scan. An index is found by the array's address and the
// kind of key; it is rebuilt when the array's size has changed, and every
// position it answers is checked against the element before it is used.
// What the size and the check cannot see (a rename, a whole array put in
// the place of another of the same size) is the owner's to report with
// Clear(): State does it whenever the document may have changed.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaro::sim {

/// The key the element at index i of an array derives, or none when it has
/// none (it is then never found).
using KeyOf = std::function<std::optional<std::string>(const nlohmann::ordered_json& array, size_t i)>;

/// The indexes of one state. Copies start empty: an index belongs to the
/// document it was built from.
class KeyIndex {
 public:
  KeyIndex() = default;
  KeyIndex(const KeyIndex&) {}
  KeyIndex& operator=(const KeyIndex&) {
    Clear();
    return *this;
  }

  /// The positions, in order, of the elements of array whose key (named
  /// kind, derived by key_of) equals key.
  std::vector<size_t> Find(const nlohmann::ordered_json& array, std::string_view kind, const KeyOf& key_of,
                           const std::string& key);
  /// Forgets every index.
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    size_t size = 0;
    std::unordered_map<std::string, std::vector<size_t>> at;
  };
  std::map<std::pair<const void*, std::string>, Entry> entries_;
};

/// The same positions without an index: every element's key compared.
std::vector<size_t> ScanKeys(const nlohmann::ordered_json& array, const KeyOf& key_of, const std::string& key);

}  // namespace tessaro::sim
