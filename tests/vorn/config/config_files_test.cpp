/*
 * Tests how the list of configuration files for a server is built and how the tag pass reads them.
 * getFiles tries fixed candidate paths in order (general defaults, domain defaults, tag files,
 * then node files) and keeps the ones that exist. addExistingFile decides for each path whether to
 * list it, skip it or fail. Tests replace the process-wide file system through MemConfig or SetFS
 * and put the OS one back afterwards. Target's SetTagsFromMapper and SetTags read default and node
 * files for their tags alone, and leave a target's tags unchanged on any error.
 */
#include "vorn/config/config_files.h"

#include "testutil/counting_fs.h"
#include "testutil/occurrences.h"
#include "vorn/kit/reading.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/format.h"
#include "log/capture.h"
#include "sim/test/fixture.h"
#include "testutil/tempdir.h"
#include "vorn/config/mem_fs.h"
#include "vorn/config/target.h"

namespace tessaro::vorn {
namespace {

using Strings = std::vector<std::string>;

// Every candidate of the computer SQL01 with the instance SALES, in the
// domains CORP and __NULLDOMAIN__ and in no domain, plus files of others.
const Strings kAllFiles = {
    "default.hcl",
    "defaults.hcl",
    "CORP.defaults.hcl",
    "__NULLDOMAIN__.defaults.hcl",
    "OTHER.defaults.hcl",
    "nodes/SQL01.hcl",
    "nodes/SQL01/defaults.hcl",
    "nodes/SQL01__SALES.hcl",
    "nodes/SQL01/SALES.hcl",
    "nodes/CORP/SQL01.hcl",
    "nodes/CORP/SQL01/defaults.hcl",
    "nodes/CORP/SQL01__SALES.hcl",
    "nodes/CORP/SQL01/SALES.hcl",
    "nodes/__NULLDOMAIN__/SQL01.hcl",
    "nodes/__NULLDOMAIN__/SQL01/defaults.hcl",
    "nodes/SQL02.hcl",
    "nodes/CORP/SQL02.hcl",
    "tags/web.hcl",
    "tags/prod.hcl",
};

// The paths addExistingFile was asked about, from its trace lines.
Strings asked(const std::string& log) {
  Strings out;
  const std::string mark = "addExistingFile: ";
  // Each trace line of addExistingFile carries the marker. The search restarts one character past
  // each hit, so every line is found once, in log order.
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    size_t from = at + mark.size();
    // The path runs from just after the marker to the next blank. If no blank follows, find gives
    // npos and substr takes the rest of the log.
    out.push_back(log.substr(from, log.find(' ', from) - from));  // paths here hold no blank
  }
  return out;
}

// Each test gets its own fresh cfg, so files written in one test never show up in another.
class ConfigFiles : public ::testing::Test {
 protected:
  void writeAll() {
    for (const auto& f : kAllFiles) cfg.Write(f, "");
  }
  // Runs getFiles on the root "." and turns a failure into a failed expectation plus an empty
  // list. This lets cases compare lists directly.
  Strings files(const dmap::Server& s, const Strings& tags = {}) {
    auto got = getFiles(".", tags, s);
    EXPECT_TRUE(got) << got.error().Message();
    return got ? *got : Strings{};
  }
  testing::MemConfig cfg;
};

TEST_F(ConfigFiles, CandidatesInOrder) {
  writeAll();
  // The server fields are positional. The cases show the second as the computer, the third as the
  // instance and the fourth as the domain. The fifth is a flag that, when true, drops the domain
  // defaults file.
  struct Case {
    const char* name;
    dmap::Server server;
    Strings want;
  } cases[] = {
      {"default instance",
       {"t", "SQL01", "", "CORP", false},
       {"default.hcl", "defaults.hcl", "CORP.defaults.hcl", "nodes/SQL01.hcl", "nodes/SQL01/defaults.hcl",
        "nodes/CORP/SQL01.hcl", "nodes/CORP/SQL01/defaults.hcl"}},
      {"named instance",
       {"t", "SQL01", "SALES", "CORP", false},
       {"default.hcl", "defaults.hcl", "CORP.defaults.hcl", "nodes/SQL01.hcl", "nodes/SQL01/defaults.hcl",
        "nodes/SQL01__SALES.hcl", "nodes/SQL01/SALES.hcl", "nodes/CORP/SQL01.hcl", "nodes/CORP/SQL01/defaults.hcl",
        "nodes/CORP/SQL01__SALES.hcl", "nodes/CORP/SQL01/SALES.hcl"}},
      {"azure",
       {"t", "SQL01", "", "CORP", true},
       {"default.hcl", "defaults.hcl", "nodes/SQL01.hcl", "nodes/SQL01/defaults.hcl", "nodes/CORP/SQL01.hcl",
        "nodes/CORP/SQL01/defaults.hcl"}},
      {"no default domain",
       {"t", "SQL01", "", "__NULLDOMAIN__", false},
       {"default.hcl", "defaults.hcl", "__NULLDOMAIN__.defaults.hcl", "nodes/SQL01.hcl", "nodes/SQL01/defaults.hcl",
        "nodes/__NULLDOMAIN__/SQL01.hcl", "nodes/__NULLDOMAIN__/SQL01/defaults.hcl"}},
      // An empty domain makes the domain's node paths those without one:
      // each file is listed once, in its first place.
      {"empty domain",
       {"t", "SQL01", "SALES", "", false},
       {"default.hcl", "defaults.hcl", "nodes/SQL01.hcl", "nodes/SQL01/defaults.hcl", "nodes/SQL01__SALES.hcl",
        "nodes/SQL01/SALES.hcl"}},
  };
  // No tags are asked for, so tags/ files never appear, and neither do the SQL02 or OTHER files.
  for (const auto& c : cases) EXPECT_EQ(files(c.server), c.want) << c.name;
}

TEST_F(ConfigFiles, EveryCandidateAskedForInOrder) {
  log::Capture logged;
  // At trace level addExistingFile logs every path it checks, and asked() collects those paths
  // even though none of them exist.
  log::SetLevel(log::TRACE);
  EXPECT_EQ(files({"t", "C", "I", "D", false}), Strings{});  // an empty root
  // The order is: general defaults, then domain defaults, then node files with no domain before
  // those under the domain. Within each group, the computer's own files come before its instance
  // files.
  EXPECT_EQ(asked(logged.Text()),
            (Strings{"default.hcl", "defaults.hcl", "D.defaults.hcl", "nodes/C.hcl", "nodes/C/defaults.hcl",
                     "nodes/C__I.hcl", "nodes/C/I.hcl", "nodes/D/C.hcl", "nodes/D/C/defaults.hcl", "nodes/D/C__I.hcl",
                     "nodes/D/C/I.hcl"}));
}

TEST_F(ConfigFiles, TagFilesAreRequired) {
  writeAll();
  dmap::Server s{"t", "SQL01", "", "CORP", false};
  // Tag files sit between the domain defaults and the node files, in the order the tags are given.
  EXPECT_EQ(files(s, {"web", "prod"}),
            (Strings{"default.hcl", "defaults.hcl", "CORP.defaults.hcl", "tags/web.hcl", "tags/prod.hcl",
                     "nodes/SQL01.hcl", "nodes/SQL01/defaults.hcl", "nodes/CORP/SQL01.hcl",
                     "nodes/CORP/SQL01/defaults.hcl"}));
  auto missing = getFiles(".", {"web", "test"}, s);
  // A tag whose file is absent fails the whole call, whereas a missing default or node candidate
  // is just skipped.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "tag \"test\": addexistingfile: file not found: tags/test.hcl");
  // With the place that names the tag.
  auto placed = getFiles(".", {"web", "test"}, s, {{"test", "targets.hcl:4"}});
  // The optional map from tag to the place that names it adds that place to the error. Its Plain
  // text carries no addexistingfile prefix.
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().Plain(), "tag \"test\" (targets.hcl:4): file not found: tags/test.hcl");
}

// The third argument says whether the file is required. A present file is appended, and a path
// already listed is not added twice. A missing optional file leaves the list as it was, and a
// missing required file is an error.
TEST(AddExistingFile, Cases) {
  testing::MemConfig cfg;
  cfg.Write("a.hcl", "");
  EXPECT_EQ(addExistingFile({}, "a.hcl", true).value(), Strings{"a.hcl"});
  EXPECT_EQ(addExistingFile({"a.hcl"}, "a.hcl", false).value(), Strings{"a.hcl"});
  EXPECT_EQ(addExistingFile({"x"}, "b.hcl", false).value(), Strings{"x"});
  EXPECT_EQ(addExistingFile({}, "b.hcl", true).error().Message(), "file not found: b.hcl");
}

TEST(AddExistingFile, ACheckThatFailsStillLists) {
  // Two names that match ignoring case make the check fail; the path is
  // listed, and reading it later reports the problem.
  testutil::TempDir dir;
  std::ofstream(dir / "A.hcl") << "";
  std::ofstream(dir / "a.HCL") << "";
  // The disk view is rooted at the temp folder, so "a.hcl" is looked up inside it.
  SetFS(std::make_shared<base::DiskFS>(dir.path()));
  auto got = addExistingFile({}, "a.hcl", true);
  // Restores the OS file system. The no-op deleter keeps the shared_ptr from deleting the static
  // OSFS instance.
  SetFS(std::shared_ptr<base::FS>(&base::OSFS(), [](base::FS*) {}));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, Strings{"a.hcl"});
}

TEST(ConfigFilesRoot, NamesStayInsideTheRoot) {
  // The configuration root lies in a folder that has a file of the same
  // name as the one a climbing tag or server name would reach.
  testutil::TempDir dir;
  std::filesystem::create_directories(dir / "config/tags");
  std::filesystem::create_directories(dir / "config/nodes");
  std::ofstream(dir / "secret.hcl") << "";
  std::ofstream(dir / "config/tags/web.hcl") << "";
  std::string root = dir / "config";
  SetFS(std::make_shared<base::DiskFS>());  // the plain disk: no view refuses anything
  // secret.hcl exists one level above the root, yet the climbing tag gives file not found for that
  // path. A tag name that leaves the root is never listed.
  auto climbing = getFiles(root, {"web", "../../secret"}, {"t", "SQL01", "", "CORP", false});
  // Backslash separators are refused too.
  auto climbingBack = getFiles(root, {"..\\..\\secret"}, {"t", "SQL01", "", "CORP", false});
  // Climbing computer and domain names raise no error. Their node candidates are simply not
  // listed, and with no defaults in the root the list is empty.
  auto server = getFiles(root, {}, {"t", "../../secret", "", "../../..", false});
  SetFS(std::shared_ptr<base::FS>(&base::OSFS(), [](base::FS*) {}));
  ASSERT_FALSE(climbing);
  EXPECT_EQ(climbing.error().Message(),
            "tag \"../../secret\": addexistingfile: file not found: " + (dir / "secret.hcl"));
  EXPECT_FALSE(climbingBack);
  ASSERT_TRUE(server) << server.error().Message();
  EXPECT_EQ(*server, Strings{});
}

// A target's tag pass over the default and node files of SQL01 in CORP.
class TagPass : public ::testing::Test {
 protected:
  // Runs the tag pass for SQL01 in CORP with the log captured. A false Error means success.
  base::Error run(Target& t, const TagTree& tree = {}) {
    log::Capture quiet;
    return t.SetTagsFromMapper(ctx, ".", tree, {"t", "SQL01", "", "CORP", false});
  }
  testing::MemConfig cfg;
  // The context belongs to the fixture, so a test can inspect what the pass left in it.
  ParseContext ctx = NewParseContext();
};

// The pass never reads nodes/OTHER.hcl because it is no candidate for SQL01.
TEST_F(TagPass, FilesInOrderThenTheTargetsTags) {
  cfg.Write("default.hcl", "tags = [\"a\"]");
  cfg.Write("CORP.defaults.hcl", "tags = [\"b\", \"A\"]");
  cfg.Write("nodes/SQL01.hcl", "tags = [\"c\"]");
  cfg.Write("nodes/CORP/SQL01/defaults.hcl", "tags = [\"d\"]");
  cfg.Write("nodes/OTHER.hcl", "tags = [\"never\"]");
  Target t;
  t.Tags = {"t", "C"};
  ASSERT_FALSE(run(t));
  // Tags follow file order. "A" is dropped as a case-insensitive duplicate of "a", the target's
  // "C" folds into "c", and the target's own "t" comes last.
  EXPECT_EQ(t.Tags, (Strings{"a", "b", "c", "d", "t"}));
}

TEST_F(TagPass, DirectChildrenOnlyFirstFormKept) {
  cfg.Write("defaults.hcl", "tags = [\"Web\"]");
  TagTree tree;
  tree.Children = {{"Web", {"iis"}}, {"web", {"iis"}}, {"iis", {"windows"}}, {"prod", {"db"}}};
  Target t;
  t.Tags = {"web", "prod"};
  t.ForceTags = true;  // forced tags play no part here
  ASSERT_FALSE(run(t, tree));
  // Only direct children are added, so iis does not bring in windows. The target's "web" folds
  // into the file's "Web", and "prod" follows with its child "db".
  EXPECT_EQ(t.Tags, (Strings{"Web", "iis", "prod", "db"}));
}

// The tag pass reads the tags only (the resource map reads the blocks,
// with the variables known): a variable in an attribute that is only
// processed waits, and the context gains nothing.
TEST_F(TagPass, ReadsTagsOnly) {
  cfg.Write("defaults.hcl",
            "tags = [\"web\"]\nresource \"database\" \"Sales\" {}\nresource \"login\" \"app\" { password = var.pw }\n"
            "resource \"schema\" \"s\" {\n database = \"Sales\"\n schema = \"s\"\n owner = var.o\n}\n");
  Target t;
  // The counter is made before the pass, so any reading it records during the pass would show in
  // All().
  ReadCounter reads;
  ASSERT_FALSE(run(t));
  EXPECT_EQ(t.Tags, Strings{"web"});
  // The database resource in the file is not registered, because the tag pass reads no resource
  // blocks.
  EXPECT_TRUE(ctx.ConfiguredDatabases.empty());
  EXPECT_TRUE(reads.All().empty());
}

// The tag pass reads each default and node file once, for its tags only.
TEST(TagPassReads, EachFileOnce) {
  auto fs = std::make_shared<testutil::CountingFS>();
  SetFS(fs);
  // The destructor puts the OS file system back even when an ASSERT below returns early from the
  // test.
  struct Restore {
    ~Restore() { SetFS(std::shared_ptr<base::FS>(&base::OSFS(), [](base::FS*) {})); }
  } restore;
  const Strings files{"defaults.hcl", "nodes/SQL01.hcl"};
  ASSERT_FALSE(fs->MkdirAll("nodes", 0700));
  for (const auto& f : files)
    ASSERT_FALSE(fs->WriteFile(f, "tags = [\"web\"]\nresource \"database\" \"Sales\" {}\n", 0600));
  Target t;
  ParseContext ctx = NewParseContext();
  log::Capture quiet;
  ASSERT_FALSE(t.SetTagsFromMapper(ctx, ".", {}, {"t", "SQL01", "", "CORP", false}));
  EXPECT_EQ(t.Tags, Strings{"web"});
  // One read per file shows the tags are taken in a single read of each file, and the resource
  // block is not read again.
  for (const auto& f : files) EXPECT_EQ(fs->Reads(f), 1) << f;
}

TEST(TagPassFailure, LeavesTheTags) {
  struct Case {
    const char* file;
    const char* src;
    const char* part;
  } cases[] = {
      // A variable in tags fails, even with a variable block of that name.
      {"nodes/CORP/SQL01.hcl", "variable \"x\" {\n default = [\"a\"]\n}\ntags = var.x\n", "Unknown variable"},
      {"default.hcl", "tags = [", "default.hcl:"},
      {"nodes/SQL01/defaults.hcl", "other = 1", "Unsupported argument"},
      // A variable in the tags: the cause, with its place.
      {"defaults.hcl", "tags = [who]",
       "defaults.hcl:1,9-12: Unknown variable; There is no variable named "
       "\"who\". (defaults and node files are read for their tags before any variable is known)"},
  };
  for (const auto& c : cases) {
    testing::MemConfig fresh;
    fresh.Write(c.file, c.src);
    Target t;
    // "keep" must survive every failing case, showing the pass changes the tags only when all
    // files are read without error.
    t.Tags = {"keep"};
    ParseContext pc = NewParseContext();
    log::Capture quiet;
    base::Error err = t.SetTagsFromMapper(pc, ".", {}, {"t", "SQL01", "", "CORP", false});
    ASSERT_TRUE(err) << c.file;
    // Only a part of the message is matched, since some texts hold parser detail around it.
    EXPECT_NE(err.Message().find(c.part), std::string::npos) << err.Message() << "\n want: " << c.part;
    EXPECT_EQ(t.Tags, Strings{"keep"});
  }
}

// Each fault is logged as its own ERROR line with its place. The returned error only counts them
// for the file.
TEST(TagPassFailure, EveryFaultOfTheFileIsSaid) {
  testing::MemConfig fresh;
  fresh.Write("defaults.hcl", "other = 1\nmore = 2\n");
  Target t;
  ParseContext pc = NewParseContext();
  log::Capture cap;
  base::Error err = t.SetTagsFromMapper(pc, ".", {}, {"t", "SQL01", "", "CORP", false});
  EXPECT_EQ(err.Message(), "2 faults in defaults.hcl");
  EXPECT_EQ(testutil::Occurrences(cap.Text(), "ERROR defaults.hcl:"), 2u) << cap.Text();
  EXPECT_EQ(testutil::Occurrences(cap.Text(), "Unsupported argument"), 2u) << cap.Text();
}

// The same against a live server: the simulator's SIMHOST\SIM1 in SIMDOM.
class LiveServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts the simulator and points the target at it on the loopback port.
    sim_ = sim::test::StartServer(sim::test::DefaultState());
    ASSERT_NE(sim_, nullptr);
    target.Name = "sim";
    target.FQDN = base::Sprintf("127.0.0.1:%d", sim_->port());
    target.Credential = vault::Credential{"c", "sa", "Simulat0r!", ""};
    // These files use the simulator's domain, computer and instance names, so they are the
    // candidates for this server.
    cfg.Write("SIMDOM.defaults.hcl", "tags = [\"fromdomain\"]");
    cfg.Write("nodes/SIMHOST__SIM1.hcl", "");
    // Only the node file under the domain gives the "web" tag. The instance file without a domain
    // is listed but adds no tags.
    cfg.Write("nodes/SIMDOM/SIMHOST/SIM1.hcl", "tags = [\"web\"]");
    cfg.Write("tags/web.hcl", "");
    cfg.Write("tags/fromdomain.hcl", "");
  }
  testing::MemConfig cfg;
  std::unique_ptr<sim::Server> sim_;
  Target target;
};

TEST_F(LiveServer, TagsThenFiles) {
  ParseContext ctx = NewParseContext();
  log::Capture quiet;
  // SetTags first gets the server's computer, instance and domain from the live connection, then
  // reads the files for their tags.
  ASSERT_FALSE(target.SetTags(ctx, ".", {}));
  EXPECT_EQ(target.Tags, (Strings{"fromdomain", "web"}));
  // GetFiles places the tag files, in the order of the target's tags, between the domain defaults
  // and the node files.
  auto files = target.GetFiles(".");
  ASSERT_TRUE(files) << files.error().Message();
  EXPECT_EQ(*files, (Strings{"SIMDOM.defaults.hcl", "tags/fromdomain.hcl", "tags/web.hcl", "nodes/SIMHOST__SIM1.hcl",
                             "nodes/SIMDOM/SIMHOST/SIM1.hcl"}));
}

TEST_F(LiveServer, ConnectionFailure) {
  // A wrong password makes the connection fail in both SetTags and GetFiles.
  target.Credential->Password = "wrong";
  target.Tags = {"keep"};
  ParseContext ctx = NewParseContext();
  log::Capture quiet;
  base::Error err = target.SetTags(ctx, ".", {});
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("ormo.newserver: ")) << err.Message();
  EXPECT_EQ(target.Tags, Strings{"keep"});
  auto files = target.GetFiles(".");
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().Message().starts_with("ormo.newserver: ")) << files.error().Message();
  // The password must not appear in the error text.
  EXPECT_EQ(err.Message().find("wrong"), std::string::npos);
}

}  // namespace
}  // namespace tessaro::vorn
