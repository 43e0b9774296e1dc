// Faults of the targets file and of the tags, each with a valid change of a
// resource in defaults.hcl that the run would otherwise make: test and
// apply --confirm alike fail naming the file and line where the fault is
// written (a cycle of tags by its files), and the journal holds no change.
// The valid twin of each applies, and a second test finds nothing to change.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "e2e/e2e_fixture.h"

namespace tessaro::e2e::targetfile {
namespace {

const std::string kEarlierChange = "resource \"configuration\" \"cost threshold for parallelism\" {\n  value = 50\n}\n";

using Files = std::vector<std::pair<std::string, std::string>>;

// The target block of the simulator, its port written @PORT@, with the
// extra attributes.
std::string Sim(const std::string& extra = "") {
  return "target \"sim\" {\n  fqdn = \"127.0.0.1,@PORT@\"\n  tessaro_credential = \"sim-sa\"\n" + extra + "}\n";
}

struct TargetFileCase {
  std::string name;
  Files bad;                      // files of the configuration folder, targets.hcl among them
  std::vector<std::string> want;  // texts the output of both runs holds
  Files good;                     // the valid twin's
};

void PrintTo(const TargetFileCase& c, std::ostream* os) { *os << c.name; }

std::vector<TargetFileCase> TargetFileCases() {
  const std::string tagged = "  tags = [\"web\"]\n";
  return {
      {"ATargetTwice",
       {{"targets.hcl", Sim() + Sim()}},
       {"targets.hcl:5: duplicate target: sim (first at targets.hcl:1)"},
       {{"targets.hcl", Sim()}}},
      {"ATagOfTheTargetWithoutItsFile",
       {{"targets.hcl", Sim(tagged)}},
       {"tag \"web\" (targets.hcl:4)", "file not found: tags/web.hcl"},
       {{"targets.hcl", Sim(tagged)}, {"tags/web.hcl", "tags = []\n"}}},
      {"ATagOfATagFileWithoutItsFile",
       {{"targets.hcl", Sim(tagged)}, {"tags/web.hcl", "# web servers\ntags = [\"iis\"]\n"}},
       {"tag \"iis\" (tags/web.hcl:2)", "file not found: tags/iis.hcl"},
       {{"targets.hcl", Sim(tagged)}, {"tags/web.hcl", "# web servers\ntags = [\"iis\"]\n"}, {"tags/iis.hcl", ""}}},
      {"ATagOfANodeFileWithoutItsFile",
       {{"targets.hcl", Sim()}, {"nodes/SIMHOST.hcl", "\ntags = [\"iis\"]\n"}},
       {"tag \"iis\" (nodes/SIMHOST.hcl:2)", "file not found: tags/iis.hcl"},
       {{"targets.hcl", Sim()}, {"nodes/SIMHOST.hcl", "\ntags = [\"iis\"]\n"}, {"tags/iis.hcl", ""}}},
      {"ACycleOfTags",
       {{"targets.hcl", Sim(tagged)}, {"tags/web.hcl", "tags = [\"iis\"]\n"}, {"tags/iis.hcl", "tags = [\"web\"]\n"}},
       {"tag cycle: tags/web.hcl -> tags/iis.hcl -> tags/web.hcl"},
       {{"targets.hcl", Sim(tagged)}, {"tags/web.hcl", "tags = [\"iis\"]\n"}, {"tags/iis.hcl", "tags = []\n"}}},
  };
}

class TargetFileTest : public TableTest, public ::testing::WithParamInterface<TargetFileCase> {
 protected:
  void Prepare() override {
    Config("defaults.hcl", kEarlierChange);
  }
  void Write(const Files& files) {
    for (auto [file, text] : files) {
      for (auto at = text.find("@PORT@"); at != std::string::npos; at = text.find("@PORT@"))
        text.replace(at, 6, std::to_string(server_->port()));
      Config(file, text);
    }
  }
};

TEST_P(TargetFileTest, NothingIsSentAfterAnEarlierValidChange) {
  Write(GetParam().bad);
  ExpectRefusedBeforeAnyChange(GetParam().want);
}

TEST_P(TargetFileTest, TheValidTwinAppliesAndASecondTestShowsNothing) {
  Write(GetParam().good);
  ExpectAppliesAndSettles();
}

INSTANTIATE_TEST_SUITE_P(TargetsAndTags, TargetFileTest, ::testing::ValuesIn(TargetFileCases()),
                         [](const ::testing::TestParamInfo<TargetFileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tessaro::e2e::targetfile
