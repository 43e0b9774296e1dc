/*
 * Tests the audit log file. FileName builds a name from the month and the account, and Open
 * creates logs/<year> under a base folder and appends to that month's file, refusing links, FIFOs,
 * hard-linked files and linked folders without writing anywhere. WriteEvent and Write append to
 * it, lines from several threads stay whole, and after Close every call fails with ErrInvalid. New
 * uses the same layout under the working directory for the current account, and written records
 * are read back with GetEvents.
 */
#include "pkg/audit/logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.h"
#include "platform/identity.h"
#include "pkg/audit/read.h"
#include "pkg/dates/date.h"
#include "testutil/tempdir.h"

namespace tessaro::audit {
namespace {

using namespace std::chrono_literals;

// Noon UTC on the given day of March 2024; the default day 5 matches the month file names used
// below.
dates::Time march(int day = 5) {
  return dates::At(std::chrono::sys_seconds(std::chrono::sys_days(std::chrono::year(2024) / 3 / day) + 12h), dates::Zone::UTC());
}

// The umask can only be read by setting it, so it is set to 0 and restored at once; expected modes
// are masked with it because creation modes are.
mode_t umaskNow() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// The year is padded to four digits and the month to two, so year 987 becomes 0987.
TEST(FileNameTest, AccountBackslashesBecomeUnderscores) {
  EXPECT_EQ(FileName(march(), "CORP\\ann"), "tessaro_2024_03_CORP_ann.ndjson");
  EXPECT_EQ(FileName(march(), "ann"), "tessaro_2024_03_ann.ndjson");
  EXPECT_EQ(FileName(dates::At(std::chrono::sys_seconds(std::chrono::sys_days(std::chrono::year(987) / 11 / 1)), dates::Zone::UTC()), "a\\b\\c"),
            "tessaro_0987_11_a_b_c.ndjson");
}

TEST(LogFileTest, OpensTheMonthFileAndAppendsOneLinePerRecord) {
  testutil::TempDir tmp;
  // A month file that already holds an old record shows that Open appends rather than truncating.
  ASSERT_FALSE(base::MakeDirs(tmp / "logs/2024"));
  ASSERT_FALSE(base::WriteFileAtomic(tmp / "logs/2024/tessaro_2024_03_ann.ndjson", "{\"msg\":\"old\"}\n", 0600));
  auto f = Open(tmp.path(), march(), "ann");
  ASSERT_TRUE(f) << f.error().Message();
  // WriteEvent returns the bytes written, the encoded line plus its line feed; Write appends raw
  // text unchanged and reports 4 for "raw\n".
  auto [n, err] = (*f)->WriteEvent({.Time = march(), .Message = "new"});
  EXPECT_FALSE(err) << err.Message();
  std::string line = "{\"time\":\"2024-03-05T12:00:00Z\",\"msg\":\"new\"}\n";
  EXPECT_EQ(n, line.size());
  auto raw = (*f)->Write("raw\n");
  EXPECT_EQ(raw.value, 4u);
  EXPECT_FALSE((*f)->Close());
  EXPECT_EQ(base::ReadFile(tmp / "logs/2024/tessaro_2024_03_ann.ndjson").value_or(""),
            "{\"msg\":\"old\"}\n" + line + "raw\n");
}

// Open creates both folders with 0770 and the file with 0660 before the umask, and a new file
// starts empty.
TEST(LogFileTest, CreatesFolderAndFileWithGroupModes) {
  testutil::TempDir tmp;
  auto f = Open(tmp.path(), march(), "CORP\\ann");
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ((*f)->Path(), tmp / "logs/2024/tessaro_2024_03_CORP_ann.ndjson");
  EXPECT_EQ(testutil::ModeOf(tmp / "logs"), static_cast<int>(0770 & ~umaskNow()));
  EXPECT_EQ(testutil::ModeOf(tmp / "logs/2024"), static_cast<int>(0770 & ~umaskNow()));
  EXPECT_EQ(testutil::ModeOf((*f)->Path()), static_cast<int>(0660 & ~umaskNow()));
  EXPECT_EQ(base::ReadFile((*f)->Path()).value_or("x"), "");
}

// The first Close succeeds; every later call, including another Close, returns ErrInvalid, and
// WriteEvent reports zero bytes.
TEST(LogFileTest, ClosedFileRefusesEveryOperation) {
  testutil::TempDir tmp;
  auto f = Open(tmp.path(), march(), "ann");
  ASSERT_TRUE(f);
  EXPECT_FALSE((*f)->Close());
  EXPECT_TRUE(base::Is((*f)->Close(), ErrInvalid));
  EXPECT_EQ((*f)->Close().Message(), "invalid argument");
  auto [n, err] = (*f)->WriteEvent({.Message = "late"});
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(base::Is(err, ErrInvalid));
  EXPECT_TRUE(base::Is((*f)->Write("x").err, ErrInvalid));
}

// A regular file named logs stands where the folder must go, and the error carries the
// "os.mkdirall: " prefix.
TEST(LogFileTest, FolderThatCannotBeMadeFailsTheOpen) {
  testutil::TempDir tmp;
  ASSERT_FALSE(base::WriteFileAtomic(tmp / "logs", "a file where the folder goes", 0600));
  auto f = Open(tmp.path(), march(), "ann");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message().rfind("os.mkdirall: ", 0), 0u) << f.error().Message();
}

// Another member of the group can put anything in place of the month's
// file or its folder: the open refuses, naming the file, writes nothing
// anywhere and never waits.
TEST(LogFileTest, RefusesAnythingButOwnRegularFilesAndRealFolders) {
  const std::string month = "logs/2024/tessaro_2024_03_ann.ndjson";
  // In the FIFO-with-reader case this holds a read end open, so Open meets a FIFO that has a
  // reader; it is closed after each case.
  int reader = -1;
  struct Case {
    const char* name;
    std::function<void(const testutil::TempDir&)> plant;
    // The path the error must name, which is the year folder rather than the file in the
    // linked-folder case.
    std::string failing;  // relative to the folder
    const char* want;
  } cases[] = {
      {"link to a file",
       [&](const testutil::TempDir& t) { ASSERT_EQ(::symlink((t / "victim").c_str(), (t / month).c_str()), 0); },
       month, "not a regular file"},
      {"dangling link",
       [&](const testutil::TempDir& t) { ASSERT_EQ(::symlink((t / "created").c_str(), (t / month).c_str()), 0); },
       month, "not a regular file"},
      {"FIFO", [&](const testutil::TempDir& t) { ASSERT_EQ(::mkfifo((t / month).c_str(), 0600), 0); }, month,
       "not a regular file"},
      {"FIFO with a reader",
       [&](const testutil::TempDir& t) {
         ASSERT_EQ(::mkfifo((t / month).c_str(), 0600), 0);
         reader = ::open((t / month).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(reader, 0);
       },
       month, "not a regular file"},
      {"hard link", [&](const testutil::TempDir& t) { ASSERT_EQ(::link((t / "victim").c_str(), (t / month).c_str()), 0); },
       month, "has more than one name"},
      {"linked year folder",
       [&](const testutil::TempDir& t) {
         // The real year folder is replaced by a link to elsewhere, so the refusal happens at the
         // folder before any file is touched.
         ASSERT_EQ(::rmdir((t / "logs/2024").c_str()), 0);
         ASSERT_EQ(::symlink((t / "elsewhere").c_str(), (t / "logs/2024").c_str()), 0);
       },
       "logs/2024", "not a folder"},
  };
  for (const auto& c : cases) {
    testutil::TempDir tmp;
    ASSERT_FALSE(base::MakeDirs(tmp / "logs/2024"));
    ASSERT_FALSE(base::MakeDirs(tmp / "elsewhere"));
    ASSERT_FALSE(base::WriteFileAtomic(tmp / "victim", "keep\n", 0600));
    c.plant(tmp);
    auto f = Open(tmp.path(), march(), "ann");
    ASSERT_FALSE(f) << c.name;
    // The error must name the refused path and end with the reason; victim keeps its text, the
    // dangling link's target is never created, and nothing reaches the linked folder.
    EXPECT_NE(f.error().Message().find(tmp / c.failing), std::string::npos) << c.name << ": " << f.error().Message();
    EXPECT_TRUE(f.error().Message().ends_with(c.want)) << c.name << ": " << f.error().Message();
    EXPECT_EQ(base::ReadFile(tmp / "victim").value_or(""), "keep\n") << c.name;
    EXPECT_NE(::access((tmp / "created").c_str(), F_OK), 0) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(tmp / "elsewhere")) << c.name;
    if (reader >= 0) ::close(std::exchange(reader, -1));
  }
}

// Eight threads write 200 events each; every line read back must decode as a whole record, and
// there must be exactly 1,600.
TEST(LogFileTest, ThreadsWritingTogetherLeaveWholeLines) {
  testutil::TempDir tmp;
  auto f = Open(tmp.path(), march(), "ann");
  ASSERT_TRUE(f);
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Thread t repeats letter 'a' + t for 100 + 500·t characters, so thread 7 writes 'h' 3,600
        // times and lines of different threads differ in length.
        std::string cmd = std::string(static_cast<size_t>(100 + t * 500), static_cast<char>('a' + t));
        (*f)->WriteEvent({.Time = march(), .Command = cmd});
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_FALSE((*f)->Close());
  auto events = GetEvents(tmp.path());
  ASSERT_TRUE(events) << events.error().Message();
  ASSERT_EQ(events->size(), static_cast<size_t>(kThreads * kEach));
  for (const auto& e : *events) {
    ASSERT_FALSE(e.Command.empty());
    EXPECT_EQ(e.Command, std::string(e.Command.size(), e.Command[0]));
    // The length must match the letter, so a command of 'c' must be 1,100 characters; a line cut
    // or mixed with another would fail one of these checks.
    EXPECT_EQ(e.Command.size(), static_cast<size_t>(100 + (e.Command[0] - 'a') * 500));
  }
}

// New opens under the working directory, named after the account the
// process runs as.
TEST(LogFileTest, NewOpensUnderTheWorkingDirectory) {
  // The working directory is changed only for New and UserName and restored before any assertion
  // can leave the test early.
  testutil::TempDir tmp;
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  auto f = New();
  auto account = platform::UserName();
  ASSERT_EQ(::chdir(old), 0);
  ASSERT_TRUE(f) << f.error().Message();
  ASSERT_TRUE(account) << account.error().Message();
  dates::Time now = dates::Now();
  std::string year = std::to_string(dates::DateOf(now).Year);
  // Path is relative, logs/<current year>/ plus FileName for now and the account, and stat under
  // tmp proves the file was created there.
  EXPECT_EQ((*f)->Path(), "logs/" + year + "/" + FileName(now, *account));
  struct stat st{};
  EXPECT_EQ(::stat((tmp / (*f)->Path()).c_str(), &st), 0);
}

}  // namespace
}  // namespace tessaro::audit
