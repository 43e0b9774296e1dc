/*
 * Checks how the settings store is filled when a command runs: defaults when there is no file, a
 * file looked up in the working, home, application-data or user configuration folder, and
 * command-line flags placed over both. Each test writes files into the CmdTest folders, calls Run,
 * and then reads the global store. A file that cannot be parsed, or that nests too deeply, stops
 * every command with status 1 and one line on standard error.
 */
#include <gtest/gtest.h>

#include <regex>

#include "pkg/settings/settings.h"
#include "tessaro/cmd/run.h"

namespace tessaro::cmd {
namespace {

// Run fills this global store, so each test reads it only after a run.
settings::Store& store() { return settings::Global(); }

TEST_F(CmdTest, NoSettingsFileGivesTheDefaults) {
  Run({"apply"});
  EXPECT_EQ(store().File(), "");
  EXPECT_EQ(store().Int("threads").value(), 0);
  EXPECT_FALSE(store().Bool("parallel").value());
  EXPECT_EQ(store().String("tessaro_vault_provider"), "local");
  EXPECT_EQ(store().String("http_proxy"), "");
}

TEST_F(CmdTest, FlagsWinOverTheFileAndTheFileOverDefaults) {
  Write("cwd/tessaro.settings.json",
        R"({"threads": 2, "parallel": true, "http_proxy": "file:3128", "tessaro_vault_provider": "repository"})");
  Run({"apply"});
  // A file in the working folder is named relative to it ("./..."), while those found elsewhere
  // are named by full path.
  EXPECT_EQ(store().File(), "./tessaro.settings.json");
  EXPECT_EQ(store().Int("threads").value(), 2);
  EXPECT_TRUE(store().Bool("parallel").value());
  EXPECT_EQ(store().String("http_proxy"), "file:3128");
  EXPECT_EQ(store().String("tessaro_vault_provider"), "repository");

  // --parallel=false overrides the true from the file, as the two other flags override theirs.
  Run({"apply", "--threads", "4", "--http_proxy", "flag:8080", "--parallel=false"});
  EXPECT_EQ(store().Int("threads").value(), 4);
  EXPECT_FALSE(store().Bool("parallel").value());
  EXPECT_EQ(store().String("http_proxy"), "flag:8080");

  // list has no --threads: the file's value stands.
  Run({"list"});
  EXPECT_EQ(store().Int("threads").value(), 2);
}

// A file in home wins over the working folder, application data wins over home, and in one folder
// the JSON file wins over YAML.
TEST_F(CmdTest, LookupOrderOfFoldersAndExtensions) {
  Write("cwd/tessaro.settings.json", R"({"threads": 1})");
  Write("home/tessaro.settings.toml", "threads = 2\n");
  Run({"test"});
  EXPECT_EQ(store().File(), Path("home/tessaro.settings.toml"));
  Write("appdata/tessaro/tessaro.settings.yaml", "threads: 3\n");
  Run({"test"});
  EXPECT_EQ(store().File(), Path("appdata/tessaro/tessaro.settings.yaml"));
  EXPECT_EQ(store().Int("threads").value(), 3);
  Write("appdata/tessaro/tessaro.settings.json", R"({"threads": 4})");
  Run({"test"});
  EXPECT_EQ(store().File(), Path("appdata/tessaro/tessaro.settings.json"));
  EXPECT_EQ(store().Int("threads").value(), 4);

  // Without LOCALAPPDATA the user's configuration folder comes first.
  dirs_.env.Unset("LOCALAPPDATA");
  // The fixture unsets XDG_CONFIG_HOME, so the folder found is .config under the test's HOME.
  Write("home/.config/tessaro/tessaro.settings.ini", "threads = 5\n");
  Run({"test"});
  EXPECT_EQ(store().File(), Path("home/.config/tessaro/tessaro.settings.ini"));
  EXPECT_EQ(store().Int("threads").value(), 5);
}

TEST_F(CmdTest, ABrokenSettingsFileStopsEvenVersion) {
  Write("cwd/tessaro.settings.yaml", "threads: [1\n");
  // query without its file still fails on the settings, because they are read before its argument
  // count is checked.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"version"}, {"query"}, {"docs"}}) {
    Outcome o = Run(args);
    EXPECT_EQ(o.code, 1) << args[0];
    EXPECT_EQ(o.out, "") << args[0];
    // The error leaves the logger empty and writes a single line to standard error, which
    // regex_match must match whole: a date and time, the file, and the parser's message.
    EXPECT_EQ(o.log, "") << args[0];
    static const std::regex line(
        R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} settings file \./tessaro\.settings\.yaml: [^\n]+\n)");
    EXPECT_TRUE(std::regex_match(o.err, line)) << o.err;
  }
}

// A hostile settings file in the working folder ends every command with
// status 1 and the file named, never with a signal.
TEST_F(CmdTest, AHostileSettingsFileStopsEvenVersion) {
  std::string deep;
  // 40000 nested objects, far past the limit of 8 levels, end in a reported error and status 1.
  for (int i = 0; i < 40000; ++i) deep += "{\"a\":";
  deep += "1" + std::string(40000, '}');
  Write("cwd/tessaro.settings.json", deep);
  Outcome o = Run({"version"});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find(" settings file ./tessaro.settings.json: values nested deeper than 8 levels\n"),
            std::string::npos)
      << o.err;
}

TEST_F(CmdTest, QueryWithoutAFileReadsTheSettingsFirst) {
  // An .env file is also a settings file, with an upper-case key.
  Write("cwd/tessaro.settings.env", "THREADS=2\n");
  Outcome o = Run({"query"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err.rfind("Error: accepts 1 arg(s), received 0\n", 0), 0u) << o.err;
  // The file is read before the missing argument is refused, unlike an unexpected word, which is
  // refused before any reading.
  EXPECT_EQ(store().File(), "./tessaro.settings.env");
}

}  // namespace
}  // namespace tessaro::cmd
