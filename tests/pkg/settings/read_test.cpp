#include "pkg/settings/read.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testutil/tempdir.h"

namespace tessaro::settings {
namespace {

const Values kWant = {
    {"http_proxy", "proxy.example.com:8080"},
    {"parallel", "true"},
    {"tessaro_vault_provider", "repository"},
    {"threads", "2"},
};

TEST(Parse, OneFixturePerFormat) {
  const std::pair<const char*, const char*> cases[] = {
      {"json", R"({"threads": 2, "Parallel": true, "http_proxy": "proxy.example.com:8080",
                   "tessaro_vault_provider": "repository"})"},
      {"toml", "threads = 2\nparallel = true\nhttp_proxy = \"proxy.example.com:8080\"\n"
               "tessaro_vault_provider = 'repository'\n"},
      {"yaml", "threads: 2\nparallel: true\nhttp_proxy: proxy.example.com:8080\ntessaro_vault_provider: repository\n"},
      {"yml", "---\nTHREADS: 2\nparallel: true\nhttp_proxy: \"proxy.example.com:8080\"\n"
              "tessaro_vault_provider: repository\n"},
      {"properties", "# comment\nthreads=2\nparallel : true\nhttp_proxy = proxy.example.com\\\n   :8080\n"
                     "tessaro_vault_provider repository\n"},
      {"props", "! comment\nthreads = 2\nparallel = true\nhttp_proxy = proxy.example.com:8080\n"
                "tessaro_vault_provider = repos\\u0069tory\n"},
      {"prop", "threads=2\r\nparallel=true\r\nhttp_proxy=proxy.example.com:8080\r\ntessaro_vault_provider=repository\r\n"},
      {"hcl", "threads = 2\nparallel = true\nhttp_proxy = \"proxy.example.com:8080\"\n"
              "tessaro_vault_provider = \"repository\"\n"},
      {"tfvars", "threads = 2\nparallel = true\nhttp_proxy = \"proxy.example.com:8080\"\n"
                 "# comment\ntessaro_vault_provider = \"repository\"\n"},
      {"dotenv", "# comment\nTHREADS=2\nexport PARALLEL=true\nHTTP_PROXY=\"proxy.example.com:8080\"\n"
                 "TESSARO_VAULT_PROVIDER=repository # the shared one\n"},
      {"env", "threads = 2\nparallel=true\nhttp_proxy='proxy.example.com:8080'\ntessaro_vault_provider=repository\n"},
      {"ini", "; comment\nthreads = 2\nparallel = true\nhttp_proxy = proxy.example.com:8080\n"
              "tessaro_vault_provider = repository\n"},
  };
  ASSERT_EQ(std::size(cases), Extensions().size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [ext, text] = cases[i];
    EXPECT_EQ(Extensions()[i], ext);
    auto got = Parse(ext, text);
    ASSERT_TRUE(got.has_value()) << ext << ": " << got.error().Message();
    EXPECT_EQ(*got, kWant) << ext;
  }
}

TEST(Parse, NestedTablesJoinWithAPoint) {
  EXPECT_EQ(Parse("json", R"({"a": {"B": 1}, "list": [1], "n": null})").value(), (Values{{"a.b", "1"}}));
  EXPECT_EQ(Parse("toml", "[a]\nb = 1.5\n").value(), (Values{{"a.b", "1.5"}}));
  EXPECT_EQ(Parse("yaml", "a:\n  b: x\n").value(), (Values{{"a.b", "x"}}));
  EXPECT_EQ(Parse("ini", "top = 1\n[Sect]\nb = 2\n").value(), (Values{{"top", "1"}, {"sect.b", "2"}}));
  EXPECT_EQ(Parse("hcl", "a { b = \"x\" }\nm = { c = 1 }\n").value(), (Values{{"a.b", "x"}, {"m.c", "1"}}));
  EXPECT_EQ(Parse("yaml", "").value(), Values{});
  EXPECT_EQ(Parse("dotenv", "K=\"a\\tb\"\nQ='a\\tb'\n").value(), (Values{{"k", "a\tb"}, {"q", "a\\tb"}}));
}

TEST(Parse, BrokenTextFailsInEveryFormat) {
  const std::pair<const char*, const char*> cases[] = {
      {"json", "{\"threads\": 2,"},   {"json", "[1]"},        {"toml", "threads = = 2"},
      {"yaml", "a: [1"},              {"yaml", "- 1\n- 2\n"}, {"hcl", "threads = \n"},
      {"tfvars", "x = y\n"},          {"dotenv", "THREADS\n"}, {"env", "A='open\n"},
      {"ini", "[broken\n"},           {"xml", "<a/>"},
  };
  for (const auto& [ext, text] : cases) {
    auto got = Parse(ext, text);
    EXPECT_FALSE(got.has_value()) << ext << ": " << text;
  }
  EXPECT_EQ(Parse("dotenv", "A=1\nTHREADS\n").error().Message(), "line 2: no = after the name");
  EXPECT_EQ(Parse("ini", "a = 1\n[broken\n").error().Message(),
            "line 2: not a section, a key = value or a comment");
}

void write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

TEST(ReadFile, NamesTheFileInItsErrors) {
  testutil::TempDir dir;
  write(dir / "tessaro.settings.json", "{");
  auto got = ReadFile(dir / "tessaro.settings.json");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message().rfind("settings file " + (dir / "tessaro.settings.json") + ": ", 0), 0u)
      << got.error().Message();
  write(dir / "tessaro.settings.toml", "threads = 3\n");
  EXPECT_EQ(ReadFile(dir / "tessaro.settings.toml").value(), (Values{{"threads", "3"}}));
}

TEST(Find, FirstFolderThenExtensionOrder) {
  testutil::TempDir dir;
  std::vector<std::string> dirs = {dir / "local", dir / "home", dir / "cwd"};
  EXPECT_EQ(Find(dirs), "");
  write(dir / "cwd/tessaro.settings.json", "{}");
  EXPECT_EQ(Find(dirs), dir / "cwd/tessaro.settings.json");
  write(dir / "local/tessaro.settings.yaml", "");
  EXPECT_EQ(Find(dirs), dir / "local/tessaro.settings.yaml");
  write(dir / "local/tessaro.settings.json", "{}");
  EXPECT_EQ(Find(dirs), dir / "local/tessaro.settings.json");
  std::filesystem::create_directories(dir / "home/tessaro.settings.json");  // a folder is no file
  EXPECT_EQ(Find({dir / "home", dir / "cwd"}), dir / "cwd/tessaro.settings.json");
}

TEST(SearchDirs, LocalAppDataThenXDGThenHome) {
  testutil::Env env;
  env.Set("HOME", "/home/u");
  env.Set("LOCALAPPDATA", "/appdata");
  env.Set("XDG_CONFIG_HOME", "/xdg");
  EXPECT_EQ(SearchDirs(), (std::vector<std::string>{"/appdata/tessaro", "/home/u", "."}));
  env.Set("LOCALAPPDATA", "");
  EXPECT_EQ(SearchDirs(), (std::vector<std::string>{"/xdg/tessaro", "/home/u", "."}));
  env.Unset("XDG_CONFIG_HOME");
  EXPECT_EQ(SearchDirs(), (std::vector<std::string>{"/home/u/.config/tessaro", "/home/u", "."}));
  env.Unset("HOME");
  std::vector<std::string> dirs = SearchDirs();  // the home folder now comes from the password database
  ASSERT_EQ(dirs.size(), 3u);
  EXPECT_EQ(dirs[1] + "/.config/tessaro", dirs[0]);
}

}  // namespace
}  // namespace tessaro::settings
