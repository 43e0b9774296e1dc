/*
 * Checks that initConfig lays out a config folder, an editor folder beside it, sample files and a
 * state file, logging one line per step. The Init fixture moves the process into a fresh temporary
 * folder in SetUp and back in TearDown. Because of that, every relative path a test reads or
 * writes lands there, and runs never see each other's files. The HostNamer passed to a run decides
 * the node file's name. Tests compare the captured log text exactly, so both the order of steps
 * and the CRLF line ends are part of what is checked.
 */
#include "app/init.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "hcl/diagnostic.h"
#include "log/capture.h"
#include "testutil/tempdir.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_file.h"

namespace tessaro::app {
namespace {

// Builds a HostNamer that always succeeds with the given name. The name is captured by value so
// the lambda outlives this call; a name such as box1 becomes config/nodes/box1.hcl.
HostNamer host(std::string name) {
  return [name] { return base::Result<std::string>(name); };
}

// Runs init with the default path in a fresh working folder.
class Init : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old working folder is saved before changing it, because TearDown restores it. Without
    // that, the temporary folder would stay the working folder for later tests.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // A relative path, so it resolves inside the temporary folder.
    a.Path = "config";
  }
  void TearDown() override { std::filesystem::current_path(old_); }

  // Runs initConfig under a log capture and returns everything it logged. A status other than want
  // is recorded as a non-fatal failure, and the text is still returned so the caller can inspect
  // it.
  std::string run(const HostNamer& h, Status want = Status::Ok) {
    log::Capture capture;
    EXPECT_EQ(initConfig(a, h), want);
    return capture.Text();
  }

  testutil::TempDir dir;
  App a;

 private:
  std::filesystem::path old_;
};

TEST_F(Init, MakesEveryFolderAndFileInOrder) {
  EXPECT_EQ(run(host("box1")),
            "Making config...\r\n"
            "Making .vscode...\r\n"
            "Making .vscode/extensions.json...\r\n"
            "Making config/nodes...\r\n"
            "Making config/scripts...\r\n"
            "Making config/tags...\r\n"
            "Making config/defaults.hcl...\r\n"
            "Making config/targets.hcl...\r\n"
            "Making config/nodes/box1.hcl...\r\n");
  EXPECT_EQ(base::ReadFile(".vscode/extensions.json").value(), kExtensionsJSON);
  EXPECT_EQ(base::ReadFile("config/defaults.hcl").value(), kDefaultsHCL);
  EXPECT_EQ(base::ReadFile("config/targets.hcl").value(), kTargetsHCL);
  EXPECT_EQ(base::ReadFile("config/nodes/box1.hcl").value(), kNodeHCL);
  // The state file is only checked to exist; it has no line of its own among the logged steps.
  EXPECT_TRUE(std::filesystem::is_regular_file("config/state/repository.toml"));
  // Every folder is made 0700 and every file 0600, so only the owning user can read them.
  for (const char* folder : {"config", ".vscode", "config/nodes", "config/scripts", "config/tags"})
    EXPECT_EQ(testutil::ModeOf(folder), 0700) << folder;
  for (const char* file : {".vscode/extensions.json", "config/defaults.hcl", "config/nodes/box1.hcl"})
    EXPECT_EQ(testutil::ModeOf(file), 0600) << file;
}

TEST_F(Init, TheSampleFilesAreGoldenAndReadAsResourceFiles) {
  EXPECT_EQ(kExtensionsJSON,
            "{\n\t\"recommendations\": [\n\t\t\"hashicorp.hcl\",\n\t\t\"aeschli.vscode-ndjson\",\n"
            "\t\t\"tamasfe.even-better-toml\"\n\t]\n}\n");
  struct Case {
    std::string_view text;
    size_t resources;
  } cases[] = {{kDefaultsHCL, 1}, {kNodeHCL, 1}};
  for (const auto& c : cases) {
    // Each sample starts with two blank lines, ends in a newline, and uses LF only. It also
    // indents with tabs, so a run of four spaces anywhere fails the check.
    EXPECT_EQ(c.text.substr(0, 2), "\n\n");
    EXPECT_EQ(c.text.back(), '\n');
    EXPECT_EQ(c.text.find('\r'), std::string_view::npos);
    EXPECT_EQ(c.text.find("    "), std::string_view::npos) << "tab indents";
    vorn::ParseContext ctx;
    vorn::DSFile out;
    // Parses the sample as a resource file; each sample has exactly one resource block outside its
    // comment.
    auto diags = vorn::GetResourceBlocksContext(&ctx, c.text, "sample.hcl", out);
    EXPECT_FALSE(diags.HasError()) << diags.AsError().Message();
    EXPECT_EQ(out.Resources.size(), c.resources);
  }
  // The samples in the block comment read as resources too.
  std::string uncommented(kDefaultsHCL);
  // Deletes the three characters of each comment mark, including its newline, so the block
  // comment's content becomes live text. Each mark must be found, since erasing at npos throws
  // out_of_range.
  for (const char* mark : {"/*\n", "*/\n"}) uncommented.erase(uncommented.find(mark), 3);
  vorn::ParseContext ctx;
  vorn::DSFile all;
  auto errs = vorn::GetResourceBlocksContext(&ctx, uncommented, "defaults.hcl", all);
  EXPECT_FALSE(errs.HasError()) << errs.AsError().Message();
  // With the comment lifted, the defaults file yields seven resources: the one live block plus six
  // from the commented samples.
  EXPECT_EQ(all.Resources.size(), 7u);
  EXPECT_NE(kDefaultsHCL.find("\tvalue = 49\n"), std::string_view::npos);
  EXPECT_NE(kNodeHCL.find("\tvalue = 48\n"), std::string_view::npos);
  hcl::Diagnostics diags;
  // The targets sample is parsed as a config file rather than as resource blocks, and it must give
  // no error diagnostics.
  vorn::ParseConfigFile(kTargetsHCL, "targets.hcl", diags);
  EXPECT_FALSE(diags.HasErrors());
}

TEST_F(Init, ASecondRunChangesNothing) {
  run(host("box1"));
  // Records every path's modification time after the first run, so the test can show that the
  // second run rewrites nothing.
  std::vector<std::pair<std::string, std::filesystem::file_time_type>> before;
  for (auto& e : std::filesystem::recursive_directory_iterator("."))
    before.emplace_back(e.path().string(), std::filesystem::last_write_time(e.path()));
  std::string repo = base::ReadFile("config/state/repository.toml").value();
  // The second run logs "exists" for each step, in the same order as the first run, and makes
  // nothing.
  EXPECT_EQ(run(host("box1")),
            "config exists\r\n"
            ".vscode exists\r\n"
            ".vscode/extensions.json exists\r\n"
            "config/nodes exists\r\n"
            "config/scripts exists\r\n"
            "config/tags exists\r\n"
            "config/defaults.hcl exists\r\n"
            "config/targets.hcl exists\r\n"
            "config/nodes/box1.hcl exists\r\n");
  for (auto& [path, time] : before) EXPECT_EQ(std::filesystem::last_write_time(path), time) << path;
  // The state file is also compared by content, not only by its modification time.
  EXPECT_EQ(base::ReadFile("config/state/repository.toml").value(), repo);
}

TEST_F(Init, AFailingStepStopsTheLaterOnes) {
  // A regular file placed at config/nodes makes the later stat of the node file fail with "Not a
  // directory".
  ASSERT_FALSE(base::MakeDirs("config", 0700));
  ASSERT_FALSE(base::WriteFileAtomic("config/nodes", "a file where a folder goes"));
  std::string out = run(host("box1"), Status::Failed);
  // The step for config/nodes passes, because it only checks that the path exists; the failure
  // shows up at the node file. No state folder is made, because the steps after a failure are
  // skipped.
  EXPECT_NE(out.find("config/nodes exists\r\n"), std::string::npos);
  EXPECT_NE(out.find("\r\nERROR stat config/nodes/box1.hcl: Not a directory\r\n"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists("config/state"));
}

TEST_F(Init, NoHostNameStopsBeforeTheNodeFile) {
  // A HostNamer that fails. Its message is logged right after the targets sample, the step just
  // before the node file, and nothing later is made.
  std::string out = run([] { return base::Result<std::string>(base::Fail(base::New("no host"))); }, Status::Failed);
  EXPECT_NE(out.find("Making config/targets.hcl...\r\nERROR no host\r\n"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists("config/state"));
}

TEST_F(Init, AnotherPathPutsTheEditorFolderBesideIt) {
  // With a nested path, the editor folder goes into the config folder's parent, work, which is
  // made beforehand.
  a.Path = "work/cfg";
  ASSERT_FALSE(base::MakeDirs("work", 0700));
  std::string out = run(host("h"));
  // rfind at position 0 only matches a prefix, so this checks that the log starts with these two
  // lines.
  EXPECT_EQ(out.rfind("Making work/cfg...\r\nMaking work/.vscode...\r\n", 0), 0u) << out;
  EXPECT_TRUE(std::filesystem::exists("work/cfg/nodes/h.hcl"));
  EXPECT_TRUE(std::filesystem::exists("work/cfg/state/repository.toml"));
}

// Root ignores the permission bits, so the folder modes only show for
// another user: init must work for one.
TEST_F(Init, WorksForAUserWhoIsNotRoot) {
  // When the test does not run as root, a plain run that logs no error already shows that init
  // works for a user other than root.
  if (::geteuid() != 0) {
    EXPECT_EQ(run(host("box1")).find("ERROR"), std::string::npos);
    return;
  }
  const uid_t nobody = 65534;
  // The temporary folder is handed to the unprivileged id, so the child can still write there
  // after dropping root.
  ASSERT_EQ(::chown(dir.path().c_str(), nobody, nobody), 0);
  // The child sets its group before its user, because after setuid it could no longer change
  // group. It reports through its exit code: 2 when it cannot switch ids, 1 when init fails.
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) _exit(2);
    log::Capture capture;
    // _exit skips atexit handlers and static destructors in the forked copy of the test process.
    _exit(initConfig(a, host("box1")) == Status::Ok ? 0 : 1);
  }
  int status = 0;
  // The parent waits for the child and checks it exited normally with code 0. It then looks for
  // the child's files in the shared folder.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::filesystem::exists(".vscode/extensions.json"));
  EXPECT_TRUE(std::filesystem::exists("config/state/repository.toml"));
}

}  // namespace
}  // namespace tessaro::app
