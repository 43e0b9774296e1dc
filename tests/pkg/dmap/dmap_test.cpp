/*
 * Checks DomainMap, which keeps entries keyed by lower-cased target name as one JSON object per
 * line under state/, using a disk view over a temporary directory and an in-memory view whose
 * writes can fail. Open creates the directory and file and reads every line; Set changes entries
 * in memory and Flush rewrites the whole file. The fixture seeds files, reads them back and opens
 * maps.
 */
#include "pkg/dmap/dmap.h"

#include <algorithm>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/format.h"
#include "log/capture.h"
#include "testutil/tempdir.h"

namespace tessaro::dmap {
namespace {

constexpr const char* kFile = "state/domain_map.ndjson";

// tmp_ is declared before fs_ so the directory exists when fs_ is built from its path.
class DomainMapTest : public ::testing::Test {
 protected:
  // ASSERT_FALSE passes only when the call returns no error; a failed ASSERT returns from this
  // helper, not from the test.
  void write(const std::string& rel, const std::string& text) {
    ASSERT_FALSE(base::MakeDirs(tmp_ / "state"));
    ASSERT_FALSE(base::WriteFileAtomic(tmp_ / rel, text, 0600));
  }
  std::string read(const std::string& rel = kFile) { return base::ReadFile(tmp_ / rel).value_or("<missing>"); }
  // On failure the error is recorded as a test failure and null comes back, so callers check the
  // pointer before use.
  std::unique_ptr<DomainMap> open(std::string_view prefix = "") {
    auto m = Open(fs_, prefix);
    EXPECT_TRUE(m) << m.error().Message();
    return m ? std::move(*m) : nullptr;
  }

  testutil::TempDir tmp_;
  base::DiskFS fs_{tmp_.path()};
  log::Capture log_;
};

TEST_F(DomainMapTest, FirstOpenCreatesStateAndAnEmptyFile) {
  auto m = open();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Path(), kFile);
  EXPECT_EQ(read(), "");
  EXPECT_EQ(testutil::ModeOf(tmp_ / "state"), 0700);
  EXPECT_EQ(testutil::ModeOf(tmp_ / kFile), 0600);
  EXPECT_FALSE(m->Get("anything"));
  EXPECT_FALSE(m->GetDomain("anything"));
}

TEST_F(DomainMapTest, PrefixNamesTheFile) {
  auto m = open("CORP");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Path(), "state/CORP.domain_map.ndjson");
  EXPECT_EQ(read("state/CORP.domain_map.ndjson"), "");
}

TEST_F(DomainMapTest, SetThenFlushWritesOneLineEndedByCRLF) {
  auto m = open();
  // Set replaces the given target with the lower-cased name and upper-cases computer and domain,
  // so the stored line reads sql01, SQL01 and CORP, and Get finds it under any case.
  m->Set("SQL01", {"ignored", "sql01", "", "corp", false});
  ASSERT_FALSE(m->Flush());
  EXPECT_EQ(read(), "{\"target\":\"sql01\",\"computer\":\"SQL01\",\"domain\":\"CORP\",\"azure\":false}\r\n");
  EXPECT_EQ(testutil::ModeOf(tmp_ / kFile), 0600);
  auto got = m->Get("Sql01");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Server{"sql01", "SQL01", "", "CORP", false}));
  EXPECT_EQ(m->GetDomain("SQL01").value_or(""), "CORP");
}

TEST_F(DomainMapTest, SetReplacesAChangedEntryInPlace) {
  write(kFile,
        "{\"target\":\"a\",\"computer\":\"A\",\"domain\":\"X\",\"azure\":false}\r\n"
        "{\"target\":\"b\",\"computer\":\"B\",\"instance\":\"I\",\"domain\":\"X\",\"azure\":false}\r\n");
  auto m = open();
  // Entries equal to stored ones after this upper-casing leave the file byte for byte; a changed
  // entry is rewritten at its own line, a new one appended, and an emptied instance drops its key.
  m->Set("A", {"", "a", "", "x", false});
  m->Set("b", {"", "b", "i", "x", false});
  ASSERT_FALSE(m->Flush());
  EXPECT_EQ(read(),
            "{\"target\":\"a\",\"computer\":\"A\",\"domain\":\"X\",\"azure\":false}\r\n"
            "{\"target\":\"b\",\"computer\":\"B\",\"instance\":\"I\",\"domain\":\"X\",\"azure\":false}\r\n");
  m->Set("a", {"", "a", "", "other", false});
  m->Set("b", {"", "b", "", "x", true});
  m->Set("c", {"", "c", "", "x", false});
  ASSERT_FALSE(m->Flush());
  EXPECT_EQ(read(),
            "{\"target\":\"a\",\"computer\":\"A\",\"domain\":\"OTHER\",\"azure\":false}\r\n"
            "{\"target\":\"b\",\"computer\":\"B\",\"domain\":\"X\",\"azure\":true}\r\n"
            "{\"target\":\"c\",\"computer\":\"C\",\"domain\":\"X\",\"azure\":false}\r\n");
}

TEST_F(DomainMapTest, ReadRules) {
  write(kFile,
        "{\"TARGET\":\"twice\",\"Computer\":\"OLD\",\"DOMAIN\":\"D\",\"extra\":1}\r\n"
        "\r\n"
        "\n"
        "{\"target\":\"SQL01\",\"computer\":\"X\",\"domain\":\"HAND\"}\n"
        "{\"target\":\"twice\",\"computer\":\"NEW\",\"domain\":\"D\",\"azure\":true}");
  // Keys match in any case, blank lines of either ending are skipped and a final line without an
  // ending is read; the next flush rewrites every line in fixed key order with azure filled in,
  // unknown keys dropped and CRLF endings.
  auto m = open();
  ASSERT_TRUE(m);
  // A target stored twice is found at its later line; both lines stay.
  EXPECT_EQ(m->Get("twice").value_or(Server{}).Computer, "NEW");
  // A name written upper-case by hand is never found, and Set adds another.
  EXPECT_FALSE(m->Get("SQL01"));
  m->Set("SQL01", {"", "x", "", "new", false});
  EXPECT_EQ(m->GetDomain("sql01").value_or(""), "NEW");
  ASSERT_FALSE(m->Flush());
  EXPECT_EQ(read(),
            "{\"target\":\"twice\",\"computer\":\"OLD\",\"domain\":\"D\",\"azure\":false}\r\n"
            "{\"target\":\"SQL01\",\"computer\":\"X\",\"domain\":\"HAND\",\"azure\":false}\r\n"
            "{\"target\":\"twice\",\"computer\":\"NEW\",\"domain\":\"D\",\"azure\":true}\r\n"
            "{\"target\":\"sql01\",\"computer\":\"X\",\"domain\":\"NEW\",\"azure\":false}\r\n");
}

TEST_F(DomainMapTest, LongLinesAreReadWhole) {
  // A line of over 100 KiB must be read whole and written back unchanged.
  std::string big(100 * 1024, 'D');
  std::string lines = "{\"target\":\"a\",\"computer\":\"A\",\"domain\":\"" + big + "\",\"azure\":false}\r\n" +
                      "{\"target\":\"b\",\"computer\":\"B\",\"domain\":\"X\",\"azure\":false}\r\n";
  write(kFile, lines);
  auto m = open();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetDomain("a").value_or(""), big);
  EXPECT_EQ(m->GetDomain("b").value_or(""), "X");
  ASSERT_FALSE(m->Flush());
  EXPECT_EQ(read(), lines);
}

// A damaged line fails the open with its file and line number and writes
// nothing to standard output, where commands print their own results.
TEST_F(DomainMapTest, BrokenLineFailsTheOpenAndPrintsNothing) {
  write(kFile, "{\"target\":\"a\",\"computer\":\"A\",\"domain\":\"X\",\"azure\":false}\r\nnot json\r\n");
  // Standard output is captured around Open alone, so any print during the failed read shows in
  // out.
  testing::internal::CaptureStdout();
  auto m = Open(fs_, "");
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(m);
  EXPECT_EQ(out, "");
  std::string msg = m.error().Message();
  // rfind at 0 is a prefix test: the message must begin with the operation, the file, the decoder
  // and the line number.
  EXPECT_EQ(msg.rfind("dm.read: state/domain_map.ndjson: json.unmarshal: line 2: ", 0), 0u) << msg;
}

TEST_F(DomainMapTest, OpenFailsWhenStateIsAFile) {
  ASSERT_FALSE(base::WriteFileAtomic(tmp_ / "state", "", 0600));
  auto m = Open(fs_, "");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Message().rfind("file exists: ", 0), 0u) << m.error().Message();
}

TEST_F(DomainMapTest, FlushReplacesTheFileWithMode0600) {
  write(kFile, "");
  // Flush rewrites the file even with nothing set, and the rewrite restores mode 0600.
  ASSERT_FALSE(fs_.Chmod(kFile, 0644));
  auto m = open();
  ASSERT_FALSE(m->Flush());
  EXPECT_EQ(testutil::ModeOf(tmp_ / kFile), 0600);
}

// A view whose writes fail, to see what a failed flush leaves.
class FailingWrites : public base::MemFS {
 public:
  base::Error WriteFile(const std::string& path, std::string_view data, mode_t mode) override {
    if (fail) return base::New("disk full");
    return base::MemFS::WriteFile(path, data, mode);
  }
  bool fail = false;
};

TEST(DomainMapFlushTest, FailedFlushKeepsTheOldFileAndTheEntries) {
  log::Capture log;
  FailingWrites fs;
  ASSERT_FALSE(fs.MkdirAll("state", 0700));
  std::string old = "{\"target\":\"a\",\"computer\":\"A\",\"domain\":\"X\",\"azure\":false}\r\n";
  // Seeding calls MemFS::WriteFile directly, past the failing override.
  ASSERT_FALSE(fs.base::MemFS::WriteFile(kFile, old, 0600));
  auto m = Open(fs, "");
  ASSERT_TRUE(m);
  (*m)->Set("b", {"", "B", "", "Y", false});
  fs.fail = true;
  // The failed write leaves the old file untouched and the new entry in memory, so the next Flush
  // still writes it.
  EXPECT_EQ((*m)->Flush().Message(), "state/domain_map.ndjson: dm.fs.writefile: disk full");
  EXPECT_EQ(fs.ReadFile(kFile).value_or(""), old);
  EXPECT_EQ((*m)->GetDomain("b").value_or(""), "Y");
  fs.fail = false;
  ASSERT_FALSE((*m)->Flush());
  EXPECT_EQ(fs.ReadFile(kFile).value_or(""), old + "{\"target\":\"b\",\"computer\":\"B\",\"domain\":\"Y\",\"azure\":false}\r\n");
}

TEST_F(DomainMapTest, ThreadsSettingAndFlushingLeaveEveryEntry) {
  auto m = open();
  // Eight threads each set 50 distinct names and flush after every tenth Set and at the end; a
  // fresh open must find all 400 with domains upper-cased, and exactly 400 lines means no entry
  // was lost or written twice.
  constexpr int kThreads = 8, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        m->Set(base::Sprintf("SQL%d_%d", t, i), {"", "host", "", base::Sprintf("d%d", t), false});
        if (i % 10 == 9) {
          EXPECT_FALSE(m->Flush());
        }
      }
      EXPECT_FALSE(m->Flush());
    });
  }
  for (auto& th : threads) th.join();
  auto again = open();
  ASSERT_TRUE(again);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      EXPECT_EQ(again->GetDomain(base::Sprintf("sql%d_%d", t, i)).value_or(""), base::Sprintf("D%d", t));
    }
  }
  std::string text = read();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kThreads * kEach);
}

}  // namespace
}  // namespace tessaro::dmap
