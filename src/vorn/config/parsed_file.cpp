#include "vorn/config/parsed_file.h"

#include <mutex>
#include <unordered_map>

#include "vorn/config/resource_file.h"

namespace tessaro::vorn {
namespace {

// The parse of one file name, with its own lock so that workers wanting
// different files do not wait for each other.
struct Slot {
  std::mutex mu;
  std::shared_ptr<const ParsedFile> parsed;
};

std::shared_ptr<Slot> slotFor(const std::string& filename) {
  static std::mutex mu;
  static std::unordered_map<std::string, std::shared_ptr<Slot>> slots;
  std::lock_guard lock(mu);
  auto& slot = slots[filename];
  if (!slot) slot = std::make_shared<Slot>();
  return slot;
}

}  // namespace

std::shared_ptr<const ParsedFile> ParseConfigFileOnce(std::string_view src, const std::string& filename) {
  std::shared_ptr<Slot> slot = slotFor(filename);
  std::lock_guard lock(slot->mu);
  if (slot->parsed && slot->parsed->src == src) return slot->parsed;
  auto parsed = std::make_shared<ParsedFile>();
  parsed->src = std::string(src);
  parsed->file = ParseConfigFile(parsed->src, filename, parsed->diags);
  slot->parsed = parsed;
  return parsed;
}

base::Result<std::shared_ptr<const ParsedFile>> ReadParsedFile(const std::string& path) {
  auto src = ReadFileRaw(path);
  if (!src) return base::Fail(src.error());
  return ParseConfigFileOnce(*src, path);
}

}  // namespace tessaro::vorn
