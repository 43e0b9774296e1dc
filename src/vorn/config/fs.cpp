#include "vorn/config/fs.h"

namespace tessaro::vorn {
namespace {

std::shared_ptr<base::FS>& current() {
  // The plain disk view lives for the whole process; the pointer does not
  // own it.
  static std::shared_ptr<base::FS> fs(&base::OSFS(), [](base::FS*) {});
  return fs;
}

}  // namespace

base::FS& FS() { return *current(); }

std::shared_ptr<base::FS> SharedFS() { return current(); }

void SetFS(std::shared_ptr<base::FS> fs) { current() = std::move(fs); }

}  // namespace tessaro::vorn
