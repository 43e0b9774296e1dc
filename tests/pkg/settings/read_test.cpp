/*
 * Tests the settings reader. Parse turns text in each format of Extensions into a flat map of
 * lower-case dotted keys to text values. ReadFile picks the format by extension and starts its
 * errors with the path. Find picks the first settings file over folders and extensions, and
 * SearchDirs builds those folders from the environment. Limits on nesting, value count and size
 * are checked with hostile files.
 */
#include "pkg/settings/read.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "testutil/tempdir.h"

namespace tessaro::settings {
namespace {

// Every value is text, numbers and truth values included, and every key is lower case, whatever
// case the input used.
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
  // The fixtures follow Extensions() one for one, so a new format needs a fixture at the same
  // position.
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
  // Lists and nulls yield no entry, INI section names are lower-cased, and in dotenv double quotes
  // turn \t into a tab while single quotes keep both characters.
  EXPECT_EQ(Parse("json", R"({"a": {"B": 1}, "list": [1], "n": null})").value(), (Values{{"a.b", "1"}}));
  EXPECT_EQ(Parse("toml", "[a]\nb = 1.5\n").value(), (Values{{"a.b", "1.5"}}));
  EXPECT_EQ(Parse("yaml", "a:\n  b: x\n").value(), (Values{{"a.b", "x"}}));
  EXPECT_EQ(Parse("ini", "top = 1\n[Sect]\nb = 2\n").value(), (Values{{"top", "1"}, {"sect.b", "2"}}));
  EXPECT_EQ(Parse("hcl", "a { b = \"x\" }\nm = { c = 1 }\n").value(), (Values{{"a.b", "x"}, {"m.c", "1"}}));
  EXPECT_EQ(Parse("yaml", "").value(), Values{});
  EXPECT_EQ(Parse("dotenv", "K=\"a\\tb\"\nQ='a\\tb'\n").value(), (Values{{"k", "a\tb"}, {"q", "a\\tb"}}));
}

TEST(Parse, BrokenTextFailsInEveryFormat) {
  // Top-level arrays in JSON and sequences in YAML are refused, tfvars refuses a bare reference,
  // and an unknown extension such as xml fails.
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
  // Line-based formats name the line where reading failed.
  EXPECT_EQ(Parse("dotenv", "A=1\nTHREADS\n").error().Message(), "line 2: no = after the name");
  EXPECT_EQ(Parse("ini", "a = 1\n[broken\n").error().Message(),
            "line 2: not a section, a key = value or a comment");
}

void write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is read.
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

std::string repeat(std::string_view part, size_t n) {
  std::string s;
  s.reserve(part.size() * n);
  for (size_t i = 0; i < n; ++i) s += part;
  return s;
}

// A YAML file of levels of ten aliases each naming the level before.
std::string aliasBomb(int levels) {
  // Level i maps ten keys to level i-1, so full expansion of level 9 would hold 10^10 values; the
  // reader must stop at its value limit first.
  std::string s = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i <= levels; ++i) {
    s += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " {";
    for (int k = 0; k < 10; ++k) s += (k ? ", k" : "k") + std::to_string(k) + ": *l" + std::to_string(i - 1);
    s += "}\n";
  }
  return s;
}

// Limits: nesting past 8 levels, more than 10000 values, a file over 1048576 bytes, and values
// over that total after alias expansion. A 200000-byte value named 11 times gives 2200000 bytes
// from a file of about 200 KB. Eight table parts plus key x make nine levels. An empty want
// matches any end, so only refusal and file name are checked.
TEST(ReadFile, HostileFilesFailNamingTheFile) {
  struct Case {
    const char* name;
    const char* ext;
    std::string text;
    const char* want;  // the end of the message
  } cases[] = {
      {"deep JSON objects", "json", repeat("{\"a\":", 40000) + "1" + repeat("}", 40000),
       "values nested deeper than 8 levels"},
      {"deep JSON arrays", "json", "{\"a\":" + repeat("[", 40000) + repeat("]", 40000) + "}",
       "values nested deeper than 8 levels"},
      {"deep TOML table", "toml", "[a" + repeat(".a", 20000) + "]\nx = 1\n", "line 1: keys nested deeper than 8 levels"},
      {"deep TOML key", "toml", "x = 1\na" + repeat(".a", 100000) + " = 1\n",
       "line 2: keys nested deeper than 8 levels"},
      {"deep TOML inline key", "toml", "a = {b" + repeat(" . b", 100000) + " = 1}\n",
       "line 1: keys nested deeper than 8 levels"},
      {"nine TOML tables", "toml", "[a.a.a.a.a.a.a.a]\nx = 1\n", "tables nested deeper than 8 levels"},
      {"YAML alias bomb", "yaml", aliasBomb(9), "more than 10000 values"},
      {"deep YAML maps", "yaml", repeat("{a: ", 3000) + "1" + repeat("}", 3000), ""},
      {"huge flat JSON", "json", "{" + repeat("\"k\":\"vvvvvvvvvvvvvvvvvvvvvvvvvvvvvv\",", 40000) + "\"z\":1}",
       "longer than 1048576 bytes"},
      {"many INI values", "ini", [] {
         std::string s;
         for (int i = 0; i < 20000; ++i) s += "k" + std::to_string(i) + " = 1\n";
         return s;
       }(),
       "more than 10000 values"},
      {"long YAML values", "yaml", "a: &a " + std::string(200000, 'v') + "\n" + [] {
         std::string s;
         for (int i = 0; i < 10; ++i) s += "b" + std::to_string(i) + ": *a\n";
         return s;
       }(),
       "values longer than 1048576 bytes in all"},
  };
  testutil::TempDir dir;
  for (const auto& c : cases) {
    std::string path = dir / (std::string("tessaro.settings.") + c.ext);
    write(path, c.text);
    auto got = ReadFile(path);
    ASSERT_FALSE(got.has_value()) << c.name;
    const std::string message = got.error().Message();
    EXPECT_EQ(message.rfind("settings file " + path + ": ", 0), 0u) << c.name << ": " << message;
    EXPECT_TRUE(message.ends_with(c.want)) << c.name << ": " << message;
  }
}

TEST(ReadFile, RefusesAFIFOWithoutWaiting) {
  testutil::TempDir dir;
  std::string path = dir / "tessaro.settings.json";
  // Opening a FIFO with no writer for reading blocks, so the test returns only if ReadFile refuses
  // it without reading.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto got = ReadFile(path);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "settings file " + path + ": not a regular file");
}

TEST(Parse, EightLevelsStillRead) {
  EXPECT_EQ(Parse("json", R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":1}}}}}}}})").value(),
            (Values{{"a.b.c.d.e.f.g.h", "1"}}));
  // Table a.b.c.d.e.f.g plus key h is exactly eight levels; the nine-element list is dropped like
  // any list and adds no level.
  EXPECT_EQ(Parse("toml", "[a.b.c.d.e.f.g]\nh = 1\nf = [1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5]\n").value(),
            (Values{{"a.b.c.d.e.f.g.h", "1"}}));
  // An alias to a small map is expanded wherever it is used, giving both a.b and c.b.
  EXPECT_EQ(Parse("yaml", "a: &x {b: 1}\nc: *x\n").value(), (Values{{"a.b", "1"}, {"c.b", "1"}}));
}

TEST(Find, FirstFolderThenExtensionOrder) {
  testutil::TempDir dir;
  std::vector<std::string> dirs = {dir / "local", dir / "home", dir / "cwd"};
  // Folders are tried in the given order, and the first holding any settings file wins. Within a
  // folder, extensions follow Extensions() order, json before yaml. With no file, Find returns "".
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
  // A non-empty LOCALAPPDATA comes first, else XDG_CONFIG_HOME, else HOME/.config, each with
  // tessaro appended. The home folder and "." follow in every case here.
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
