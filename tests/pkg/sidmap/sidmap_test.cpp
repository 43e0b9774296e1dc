/*
 * Checks the SID map kept in state/sids.sidmap. Keys are folded to lower case. On read the file is
 * CSV with # comment lines allowed, and each accepted Set rewrites it sorted, without comments, as
 * mode 0600 in a 0700 state folder. Opening parses the whole file and fails with the file named. A
 * map refuses writes once the file on disk differs from what it last read or wrote. Also covers
 * moving the older sids.0.csv, one map shared by threads, and an in-memory view.
 */
#include "pkg/sidmap/sidmap.h"

#include <thread>

#include <gtest/gtest.h>

#include "base/file.h"
#include "log/capture.h"
#include "testutil/tempdir.h"

namespace tessaro::sidmap {
namespace {

class SIDMapTest : public ::testing::Test {
 protected:
  // The state folder is made first so a file can be planted before opening. Both calls return an
  // empty error on success.
  void write(const std::string& rel, const std::string& text) {
    ASSERT_FALSE(base::MakeDirs(tmp_ / "state"));
    ASSERT_FALSE(base::WriteFileAtomic(tmp_ / rel, text, 0600));
  }
  std::string read(const std::string& rel) { return base::ReadFile(tmp_ / rel).value_or("<missing>"); }
  // Yields null when opening fails, after recording the failure.
  std::unique_ptr<SIDMap> openMap() {
    auto m = OpenFS(fs_);
    EXPECT_TRUE(m.has_value()) << m.error().Message();
    return m ? std::move(*m) : nullptr;
  }
  testutil::TempDir tmp_;
  base::DiskFS fs_{tmp_.path()};
  log::Capture log_;
};

TEST_F(SIDMapTest, OpeningAnEmptyViewCreatesStateAndAnEmptyFile) {
  auto m = openMap();
  EXPECT_FALSE(m->Exists("anyone"));
  EXPECT_FALSE(m->Get("anyone").has_value());
  EXPECT_EQ(read("state/sids.sidmap"), "");
  EXPECT_EQ(testutil::ModeOf(tmp_ / "state"), 0700);
  EXPECT_EQ(testutil::ModeOf(tmp_ / "state/sids.sidmap"), 0600);
}

TEST_F(SIDMapTest, ReadsCommentsAndWritesSortedRecordsWithoutThem) {
  write("state/sids.sidmap", "# sids\nApp1,0x01\n");
  auto m = openMap();
  EXPECT_EQ(m->Get("APP1").value(), "0x01");
  // Keys in any case are stored lower-cased, and the rewrite lists app0, app1 and app2 in sorted
  // order with the comment gone.
  ASSERT_FALSE(m->Set("App0", "0x00"));
  ASSERT_FALSE(m->Set("app2", "0x02"));
  EXPECT_EQ(read("state/sids.sidmap"), "app0,0x00\napp1,0x01\napp2,0x02\n");
  EXPECT_TRUE(m->Exists("APP2"));
  EXPECT_EQ(testutil::ModeOf(tmp_ / "state/sids.sidmap"), 0600);
}

TEST_F(SIDMapTest, SameSIDWritesNothingAndAnotherIsRefused) {
  write("state/sids.sidmap", "# kept unless rewritten\napp1,0x01\n");
  auto m = openMap();
  // Setting the SID already held is not an error and writes nothing, so the comment survives.
  EXPECT_FALSE(m->Set("APP1", "0x01"));
  EXPECT_EQ(read("state/sids.sidmap"), "# kept unless rewritten\napp1,0x01\n");
  EXPECT_EQ(m->Set("APP1", "0x02").Message(), "key: app1  setting: 0x02  already have: 0x01");
  // SIDs compare exactly: 0X01 differs from 0x01 and is refused like any other conflicting value.
  EXPECT_EQ(m->Set("app1", "0X01").Message(), "key: app1  setting: 0X01  already have: 0x01");
  EXPECT_EQ(m->Set("", "0x01").Message(), "key cannot be empty");
  EXPECT_EQ(m->Set("x", "").Message(), "SID cannot be empty");
}

TEST_F(SIDMapTest, QuotedNamesRoundTrip) {
  write("state/sids.sidmap", "\"Smith, J\",0x0a\n\" spaced\",0x0b\n");
  auto m = openMap();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Get("smith, j").value_or(""), "0x0a");
  EXPECT_EQ(m->Get(" spaced").value_or(""), "0x0b");
  // Quotes inside a key are doubled within a quoted field. Records sort by the lower-cased key, so
  // the one starting with a space comes first.
  ASSERT_FALSE(m->Set("say \"hi\"", "0x0c"));
  EXPECT_EQ(read("state/sids.sidmap"), "\" spaced\",0x0b\n\"say \"\"hi\"\"\",0x0c\n\"smith, j\",0x0a\n");
  auto again = openMap();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Get("SAY \"HI\"").value_or(""), "0x0c");
  EXPECT_EQ(again->Get(" spaced").value_or(""), "0x0b");
}

TEST_F(SIDMapTest, MalformedFilesFailToOpenNamingTheFile) {
  struct Case {
    const char* text;
    const char* err;
  } cases[] = {
      {"a,0x01\nA,0x02\n", "duplicate key: a"},
      {"a,0x01,extra\n", "rdr.readall: record on line 1: wrong number of fields"},
      {"a,0x01\nb\n", "rdr.readall: record on line 2: wrong number of fields"},
      {" \"a\",0x01\n", "rdr.readall: parse error on line 1, column 2: bare \" in non-quoted-field"},
      {"\"a,0x01\n", "rdr.readall: parse error on line 1, column 9: extraneous or missing \" in quoted-field"},
  };
  // Each text must fail to open, the error must be prefixed with the relative path, and the file
  // must stay unchanged. The duplicate case shows keys are compared after case folding.
  for (const auto& c : cases) {
    write("state/sids.sidmap", c.text);
    auto m = OpenFS(fs_);
    ASSERT_FALSE(m.has_value()) << c.text;
    EXPECT_EQ(m.error().Message(), std::string("state/sids.sidmap: ") + c.err);
    EXPECT_EQ(read("state/sids.sidmap"), c.text);
  }
}

TEST_F(SIDMapTest, AChangedFileIsNeverOverwritten) {
  auto m = openMap();
  auto other = openMap();
  // The second map's write changes the file under the first, so the first one's Set is refused and
  // it does not gain the key.
  ASSERT_FALSE(other->Set("b", "0x0b"));
  EXPECT_EQ(m->Set("a", "0x0a").Message(), "sids.sidmap: changed checksum");
  // The refusal sticks until the file is opened again.
  EXPECT_EQ(m->Set("c", "0x0c").Message(), "sids.sidmap: changed checksum");
  EXPECT_FALSE(m->Exists("a"));
  EXPECT_EQ(read("state/sids.sidmap"), "b,0x0b\n");
  // A hand edit likewise stops the map that last wrote. Only a freshly opened map can write, and
  // its rewrite drops the added comment.
  write("state/sids.sidmap", "b,0x0b\n# edited by hand\n");
  EXPECT_EQ(other->Set("c", "0x0c").Message(), "sids.sidmap: changed checksum");
  ASSERT_FALSE(openMap()->Set("c", "0x0c"));
  EXPECT_EQ(read("state/sids.sidmap"), "b,0x0b\nc,0x0c\n");
}

TEST_F(SIDMapTest, TheOldFileIsRenamed) {
  // With only the old file present, opening renames it to the new name and logs a warning.
  write("state/sids.0.csv", "app1,0x01\n");
  auto m = openMap();
  EXPECT_TRUE(m->Exists("app1"));
  EXPECT_EQ(read("state/sids.0.csv"), "<missing>");
  EXPECT_EQ(read("state/sids.sidmap"), "app1,0x01\n");
  EXPECT_EQ(log_.Text(), "WARN  [state/sids.0.csv] renamed to [state/sids.sidmap]\r\n");
}

TEST_F(SIDMapTest, WithBothFilesTheNewOneIsUsedAndTheOldLeftAlone) {
  write("state/sids.0.csv", "old,0x01\n");
  write("state/sids.sidmap", "new,0x02\n");
  auto m = openMap();
  EXPECT_FALSE(m->Exists("old"));
  EXPECT_TRUE(m->Exists("new"));
  EXPECT_EQ(read("state/sids.0.csv"), "old,0x01\n");
  EXPECT_EQ(read("state/sids.sidmap"), "new,0x02\n");
  EXPECT_EQ(log_.Text(), "WARN  [state/sids.0.csv] not used: [state/sids.sidmap] exists\r\n");
}

TEST_F(SIDMapTest, ThreadsShareOneMap) {
  auto m = openMap();
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&m, t] {
      for (int i = 0; i < 5; ++i) {
        std::string name = "login" + std::to_string(t * 10 + i);
        EXPECT_FALSE(m->Set(name, "0x" + std::to_string(t * 10 + i)));
        EXPECT_TRUE(m->Exists(name));
      }
    });
  for (auto& w : workers) w.join();
  auto again = openMap();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Get("login31").value_or(""), "0x31");
  // login4 comes from t = 0, i = 4, so its SID is 0x4 with no padding; login31 is t = 3, i = 1.
  EXPECT_EQ(again->Get("login4").value_or(""), "0x4");
}

TEST(SIDMapMem, WorksInAnyView) {
  base::MemFS mem;
  auto m = OpenFS(mem);
  ASSERT_TRUE(m.has_value());
  // The same state/ path is used when the view lives in memory.
  ASSERT_FALSE((*m)->Set("x", "0x01"));
  EXPECT_EQ(mem.ReadFile("state/sids.sidmap").value(), "x,0x01\n");
}

}  // namespace
}  // namespace tessaro::sidmap
