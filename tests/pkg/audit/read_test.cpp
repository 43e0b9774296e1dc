/*
 * Tests the audit readers over a logs folder. ListFiles walks it depth-first in byte order and
 * keeps .ndjson and .log names; GetEvents decodes every .ndjson line and merges the files by time;
 * EventCount counts the lines of both kinds of file. Entries that are not regular files are
 * skipped with a warning. ReadTest writes files under a temporary folder and wraps the two readers
 * so that their failures are reported in the test.
 */
#include "pkg/audit/read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "log/capture.h"
#include "testutil/tempdir.h"

namespace tessaro::audit {
namespace {

class ReadTest : public ::testing::Test {
 protected:
  // Parent folders are made first, so any nested path can be written in one call.
  void write(const std::string& rel, const std::string& text) {
    ASSERT_FALSE(base::MakeDirs(base::Dir(tmp_ / rel)));
    ASSERT_FALSE(base::WriteFileAtomic(tmp_ / rel, text, 0600));
  }
  // Builds a one-line record with only time and msg; the text is inserted as is, so it must need
  // no escaping.
  static std::string rec(const char* time, const char* msg) {
    return std::string("{\"time\":\"") + time + "\",\"msg\":\"" + msg + "\"}";
  }
  std::vector<std::string> messages() {
    auto events = GetEvents(tmp_.path());
    EXPECT_TRUE(events) << events.error().Message();
    std::vector<std::string> out;
    if (events)
      for (const auto& e : *events) out.push_back(e.Message);
    return out;
  }
  // Returns -1 when EventCount fails, after the failure has been reported.
  std::int64_t count() {
    auto n = EventCount(tmp_.path());
    EXPECT_TRUE(n) << n.error().Message();
    return n.value_or(-1);
  }
  testutil::TempDir tmp_;
};

// Byte order puts "2023" before "2024" and "B" before "a", and a folder's files come before its
// next sibling; only lowercase .ndjson and .log endings are kept, ".ndjson" alone counts, and
// c.d/e is dropped.
TEST_F(ReadTest, ListsDepthFirstInByteOrderKeepingOnlyAuditExtensions) {
  write("logs/b.log", "");
  write("logs/2024/a.ndjson", "");
  write("logs/2024/B.ndjson", "");
  write("logs/2023/deep/er/z.ndjson", "");
  write("logs/2023/x.NDJSON", "");
  write("logs/2023/x.ndjson.bak", "");
  write("logs/2023/.ndjson", "");
  write("logs/2023/log", "");
  write("logs/c.d/e", "");
  auto files = ListFiles(tmp_.path());
  ASSERT_TRUE(files) << files.error().Message();
  std::vector<std::string> want = {tmp_ / "logs/2023/.ndjson", tmp_ / "logs/2023/deep/er/z.ndjson",
                                   tmp_ / "logs/2024/B.ndjson", tmp_ / "logs/2024/a.ndjson", tmp_ / "logs/b.log"};
  EXPECT_EQ(*files, want);
}

// A FIFO would block the readers for ever and a link could point anywhere:
// both are skipped with a warning, the regular files around them read.
TEST_F(ReadTest, EntriesThatAreNotRegularFilesAreSkippedWithAWarning) {
  // A FIFO, a link to a file and a link to a folder sit among the files; only a1 is read and
  // counted, and each skipped path gets its own warning.
  write("logs/2024/a.ndjson", rec("2024-03-05T10:00:00Z", "a1") + "\n");
  write("outside/x.ndjson", rec("2024-03-05T11:00:00Z", "outside") + "\n");
  ASSERT_EQ(::mkfifo((tmp_ / "logs/2024/b.ndjson").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((tmp_ / "outside/x.ndjson").c_str(), (tmp_ / "logs/2024/c.ndjson").c_str()), 0);
  ASSERT_EQ(::symlink((tmp_ / "outside").c_str(), (tmp_ / "logs/linked").c_str()), 0);
  log::Capture capture;
  EXPECT_EQ(messages(), std::vector<std::string>{"a1"});
  EXPECT_EQ(count(), 1);
  std::string text = capture.Text();
  for (const char* skipped : {"logs/2024/b.ndjson", "logs/2024/c.ndjson", "logs/linked"})
    EXPECT_NE(text.find("WARN  skipping " + (tmp_ / skipped) + ": not a regular file\r\n"), std::string::npos)
        << skipped << "\n" << text;
}

// Times are compared as instants: 13:00+01:00 is 12:00Z, so a2, a3 and b2 tie and keep file order,
// ann before bob, while 12:00-02:00 is 14:00Z and comes last; CRLF endings and a missing final
// line feed are accepted.
TEST_F(ReadTest, MergesFilesInTimeOrderAndKeepsFileOrderOnTies) {
  write("logs/2024/tessaro_2024_03_ann.ndjson",
        rec("2024-03-05T10:00:00Z", "a1") + "\n" + rec("2024-03-05T12:00:00Z", "a2") + "\n" +
            rec("2024-03-05T13:00:00+01:00", "a3") + "\n");
  write("logs/2024/tessaro_2024_03_bob.ndjson",
        rec("2024-03-05T11:00:00Z", "b1") + "\r\n" + rec("2024-03-05T12:00:00Z", "b2") + "\r\n" +
            rec("2024-03-05T12:00:00-02:00", "b3"));
  EXPECT_EQ(messages(), (std::vector<std::string>{"a1", "b1", "a2", "a3", "b2", "b3"}));
  EXPECT_EQ(count(), 6);
}

// The count of 4 is the one .ndjson line plus three lines of old.log, the empty one included;
// x.NDJSON is neither read nor counted.
TEST_F(ReadTest, LogFilesAreCountedButNeverRead) {
  write("logs/2024/tessaro_2024_03_ann.ndjson", rec("2024-03-05T10:00:00Z", "kept") + "\n");
  write("logs/old.log", "not json\nat all\n\n");
  write("logs/2024/x.NDJSON", rec("2024-03-05T10:00:00Z", "ignored") + "\nmore\n");
  EXPECT_EQ(messages(), std::vector<std::string>{"kept"});
  EXPECT_EQ(count(), 4);
}

// The empty second line fails the decode with the file and line number 2 in the message, but
// EventCount still counts all 3 lines.
TEST_F(ReadTest, EmptyLineFailsTheReadButIsCounted) {
  std::string file = "logs/2024/tessaro_2024_03_ann.ndjson";
  write(file, rec("2024-03-05T10:00:00Z", "a") + "\n\n" + rec("2024-03-05T10:00:01Z", "b") + "\n");
  auto events = GetEvents(tmp_.path());
  ASSERT_FALSE(events);
  EXPECT_EQ(events.error().Message().rfind("json.unmarshal: " + (tmp_ / file) + ":2: ", 0), 0u)
      << events.error().Message();
  EXPECT_EQ(count(), 3);
}

// A 100 KiB line is read whole; the .log holds lines of 100 KiB, 200 KiB and "end", so the count
// is 3 + 3 = 6.
TEST_F(ReadTest, LinesOfAnyLengthAreReadAndCounted) {
  std::string big(100 * 1024, 'x');
  write("logs/2024/tessaro_2024_03_ann.ndjson",
        rec("2024-03-05T10:00:00Z", "first") + "\n" + rec("2024-03-05T10:00:01Z", big.c_str()) + "\n" +
            rec("2024-03-05T10:00:02Z", "last"));
  write("logs/long.log", big + "\n" + big + big + "\nend");
  EXPECT_EQ(messages(), (std::vector<std::string>{"first", big, "last"}));
  EXPECT_EQ(count(), 6);
}

// Lines are counted by line feeds, plus one for text after the last; an empty file counts 0, and
// "a\r\n\r\nb\r\n" counts 3.
TEST_F(ReadTest, CountsLastLineWithoutLineFeedAndNothingForAnEmptyFile) {
  struct Case {
    const char* text;
    std::int64_t lines;
  } cases[] = {{"", 0}, {"\n", 1}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"a\r\n\r\nb\r\n", 3}, {"\n\n\n", 3}};
  for (const auto& c : cases) {
    // Each case overwrites the same file, so the count reflects that case alone.
    write("logs/one.log", c.text);
    EXPECT_EQ(count(), c.lines) << testing::PrintToString(c.text);
  }
}

// A missing logs folder fails both readers with the same ErrNotExist error, raised by the walk's
// lstat.
TEST_F(ReadTest, WithoutLogsFolderBothReadersFail) {
  auto n = EventCount(tmp_.path());
  ASSERT_FALSE(n);
  EXPECT_TRUE(base::Is(n.error(), base::ErrNotExist));
  EXPECT_EQ(n.error().Message().rfind("getfiles: filepath.walk: walk.entry: lstat ", 0), 0u) << n.error().Message();
  auto events = GetEvents(tmp_.path());
  ASSERT_FALSE(events);
  EXPECT_EQ(events.error().Message(), n.error().Message());
}

// A logs folder that exists but is empty is not an error: zero lines and no events.
TEST_F(ReadTest, EmptyLogsFolderHoldsNothing) {
  ASSERT_FALSE(base::MakeDirs(tmp_ / "logs"));
  EXPECT_EQ(count(), 0);
  EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace tessaro::audit
