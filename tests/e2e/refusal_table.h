#pragma once
// The tables of what the check before sending refuses: each fault placed
// after a valid change of an earlier resource makes test and apply
// --confirm alike refuse the target naming the file and line, with no
// change in the journal; each valid twin applies, and a second test finds
// nothing left to change.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/format.h"
#include "e2e/e2e_fixture.h"

namespace tessaro::e2e {

/// The file the faults and twins are written to, each resource at line 1.
inline const std::string kRefusalNode = "nodes/SIMHOST.hcl";
/// A valid change the pass would make before it reaches the fault.
inline const std::string kEarlierChange =
    "resource \"configuration\" \"cost threshold for parallelism\" {\n  value = 50\n}\n";

/// One fault of a table.
struct PlacedFault {
  std::string name;
  std::string bad;                // the node file, its resource at line 1
  std::vector<std::string> want;  // texts the output of both runs holds
  std::string setup = {};         // valid resources it needs, in defaults.hcl
};
inline void PrintTo(const PlacedFault& c, std::ostream* os) { *os << c.name; }

/// One valid twin: the node file.
struct ValidTwin {
  std::string name;
  std::string good;
};
inline void PrintTo(const ValidTwin& c, std::ostream* os) { *os << c.name; }

/// A resource block.
inline std::string Res(const std::string& type, const std::string& id, const std::string& body) {
  return base::Sprintf("resource \"%s\" \"%s\" {\n%s}\n", type, id, body);
}

/// The place every message about the node file's resource starts with.
inline std::string PlaceOf(const std::string& type, const std::string& id) {
  return base::Sprintf("%s::%s (%s:1): ", type, id, kRefusalNode);
}

/// The runs of a table's cases, on a target the test's fixture sets up.
class RefusalTableTest : public TableTest {
 protected:
  void ExpectRefusedWithNothingSent(const PlacedFault& c) {
    Config("defaults.hcl", kEarlierChange + c.setup);
    Config(kRefusalNode, c.bad);
    ExpectRefusedBeforeAnyChange(c.want);
  }

  void ExpectAppliesAndThenNothing(const ValidTwin& c) {
    Config("defaults.hcl", kEarlierChange);
    Config(kRefusalNode, c.good);
    ExpectAppliesAndSettles();
  }
};

}  // namespace tessaro::e2e
