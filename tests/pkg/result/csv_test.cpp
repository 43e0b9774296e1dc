/*
 * Checks CSVText, which renders a header and text rows as CSV with CRLF line ends. Also checks
 * ArrayToCSV, which writes the same bytes to a path, replacing any earlier content, and returns
 * open or write failures as errors without printing.
 */
#include "pkg/result/csv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file.h"
#include "testutil/tempdir.h"

namespace tessaro::result {
namespace {

const std::vector<std::string> kHeader = {"name", "note"};
const std::vector<TextRow> kRows = {
    {"a,b\"c", " lead"},
    {"\\.", "line1\nline2"},
    {"", "x\r\ny"},
    {"plain"},
    {"cr\ronly", "\tTab"},
};
// Fields holding a comma, quote, leading blank, tab, backslash or line break are quoted, with
// inner quotes doubled. A LF inside a field becomes CRLF, a lone CR is dropped, an empty field
// stays bare, and a short row gets no trailing comma.
const char* const kCSV =
    "name,note\r\n"
    "\"a,b\"\"c\",\" lead\"\r\n"
    "\"\\.\",\"line1\r\nline2\"\r\n"
    ",\"x\r\ny\"\r\n"
    "plain\r\n"
    "\"cronly\",\"\tTab\"\r\n";

TEST(CSVTest, GoldenBytes) { EXPECT_EQ(CSVText(kHeader, kRows), kCSV); }

TEST(CSVTest, WritesTheFileReplacingWhatWasThere) {
  testutil::TempDir tmp;
  std::string file = tmp / "out.csv";
  // The 4096 z bytes outnumber the CSV, so any leftover bytes would show if the old file were not
  // fully replaced.
  ASSERT_FALSE(base::WriteFileAtomic(file, std::string(4096, 'z'), 0600));
  ASSERT_FALSE(ArrayToCSV(file, kHeader, kRows));
  EXPECT_EQ(base::ReadFile(file).value_or(""), kCSV);
  // Removing the file makes the next write create it anew, so its mode can be checked against 0666
  // minus the umask, which is read by setting and restoring it.
  ASSERT_FALSE(::unlink(file.c_str()));
  ASSERT_FALSE(ArrayToCSV(file, {"only"}, {}));
  EXPECT_EQ(base::ReadFile(file).value_or(""), "only\r\n");
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(testutil::ModeOf(file), static_cast<int>(0666 & ~mask));
}

TEST(CSVTest, FileThatCannotBeWrittenFailsAndPrintsNothing) {
  testutil::TempDir tmp;
  testing::internal::CaptureStdout();
  base::Error err = ArrayToCSV(tmp / "missing/out.csv", kHeader, kRows);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(err.Message(), "open " + (tmp / "missing/out.csv") + ": No such file or directory");
}

TEST(CSVTest, FailureWhileFlushingIsReturned) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(ArrayToCSV("/dev/full", kHeader, kRows).Message(), "write /dev/full: No space left on device");
  std::vector<TextRow> many(20000, TextRow{"a long enough field", "another"});
  EXPECT_EQ(ArrayToCSV("/dev/full", kHeader, many).Message(), "write /dev/full: No space left on device");
}

}  // namespace
}  // namespace tessaro::result
