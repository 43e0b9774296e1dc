#pragma once
// The generated input of the HCL benchmarks: a resource file of ordinary
// login blocks.

#include <string>

#include "base/format.h"

namespace tessaro::bench {

// A resource file of n ordinary blocks, about 120 bytes each.
inline std::string ResourceFile(int n) {
  std::string src;
  src.reserve(static_cast<size_t>(n) * 128);
  for (int i = 0; i < n; ++i) {
    src += base::Sprintf(
        "resource \"login\" \"l%05d\" {\n  name = \"CORP\\\\svc%05d\"\n  ensure = \"present\"\n"
        "  default_database = \"master\"\n  roles = [\"r%d\"]\n}\n",
        i, i, i % 7);
  }
  return src;
}

}  // namespace tessaro::bench
