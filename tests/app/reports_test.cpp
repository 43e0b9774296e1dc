#include "app/reports.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "app/audit_fixture.h"
#include "base/file.h"
#include "log/capture.h"
#include "pkg/dates/tz.h"

namespace tessaro::app {
namespace {

using testing::AuditDir;

struct Run {
  Status status;
  std::string log, table;
};

template <class F>
Run run(F f) {
  log::Capture capture;
  ::testing::internal::CaptureStdout();
  Run r;
  r.status = f();
  r.table = ::testing::internal::GetCapturedStdout();
  r.log = capture.Text();
  return r;
}

TEST(ReportUsage, NoRecordsGivesTheTwoTotals) {
  AuditDir d;
  auto r = run([&] { return reportUsage(d.path()); });
  EXPECT_EQ(r.status, Status::Ok);
  EXPECT_EQ(r.log, "Total Instances: 0\r\nTotal Changes:   0\r\n");
}

TEST(ReportUsage, OneRecordHasNoLastChange) {
  AuditDir d;
  d.File("a.ndjson", {AuditDir::Record("2024-03-05T14:07:09+01:00", "CORP", "SQL1")});
  auto r = run([&] { return reportUsage(d.path()); });
  EXPECT_EQ(r.log,
            "First Change:    2024-03-05T14:07:09 +01:00\r\n"
            "Total Instances: 1\r\n"
            "Total Changes:   1\r\n");
}

TEST(ReportUsage, TwoDomainsAndTheSameInstanceInBoth) {
  AuditDir d;
  d.File("a.ndjson", {AuditDir::Record("2024-03-05T14:07:09+01:00", "CORP", "SQL1"),
                      AuditDir::Record("2024-03-06T10:00:00+01:00", "CORP", "SQL1"),
                      AuditDir::Record("2024-03-07T08:00:00Z", "", "SQL1")});
  auto r = run([&] { return reportUsage(d.path()); });
  EXPECT_EQ(r.log,
            "First Change:    2024-03-05T14:07:09 +01:00\r\n"
            "Total Instances: 2\r\n"
            "Total Changes:   3\r\n"
            "Last Change:     2024-03-07T08:00:00 +00:00\r\n"
            "\r\n"
            "Domain:                      Changes: 1\r\n"
            "Domain: CORP                 Changes: 2\r\n");
}

TEST(ReportUsage, OneDomainHasNoDomainLines) {
  AuditDir d;
  d.File("a.ndjson", {AuditDir::Record("2024-03-05T14:07:09Z", "CORP", "SQL1"),
                      AuditDir::Record("2024-03-05T14:07:10Z", "CORP", "SQL2")});
  auto r = run([&] { return reportUsage(d.path()); });
  EXPECT_EQ(r.log.find("Domain:"), std::string::npos);
  EXPECT_NE(r.log.find("Total Instances: 2\r\n"), std::string::npos);
}

TEST(ReportUsage, CountsWithCommas) {
  AuditDir d;
  std::string text;
  const std::string line = AuditDir::Record("2024-03-05T14:07:09Z", "", "S") + "\n";
  text.reserve(line.size() * 12345);
  for (int i = 0; i < 12345; ++i) text += line;
  ASSERT_FALSE(base::WriteFileAtomic(d.dir / "logs/2024/big.ndjson", text));
  auto r = run([&] { return reportUsage(d.path()); });
  EXPECT_NE(r.log.find("Total Changes:   12,345\r\n"), std::string::npos) << r.log.substr(0, 300);
}

TEST(ReportUsage, ABadLinePrintsOnlyTheError) {
  AuditDir d;
  d.File("a.ndjson", {AuditDir::Record("2024-03-05T14:07:09Z", "", "S"), "{"});
  auto r = run([&] { return reportUsage(d.path()); });
  EXPECT_EQ(r.status, Status::Failed);
  // The file and line in words; the reader's label only under --debug.
  EXPECT_EQ(r.log.rfind("ERROR " + d.path() + "/logs/2024/a.ndjson:2: ", 0), 0u) << r.log;
  EXPECT_EQ(r.log.find("json.unmarshal"), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("Total"), std::string::npos);
}

// Servers with 1 to 4 changes each, two of them the same instance in two
// domains.
void servers(AuditDir& d) {
  d.File("a.ndjson", {
                         AuditDir::Record("2024-03-01T10:00:00Z", "CORP", "A"),
                         AuditDir::Record("2024-03-02T23:30:00-01:00", "CORP", "B"),  // the 2nd where recorded
                         AuditDir::Record("2024-03-04T10:00:00Z", "CORP", "B"),
                         AuditDir::Record("2024-03-01T10:00:00Z", "CORP", "C"),
                         AuditDir::Record("2024-03-02T10:00:00Z", "CORP", "C"),
                         AuditDir::Record("2024-03-03T10:00:00Z", "CORP", "C"),
                         AuditDir::Record("2024-03-01T10:00:00Z", "", "C"),
                         AuditDir::Record("2024-03-02T10:00:00Z", "", "C"),
                         AuditDir::Record("2024-03-03T10:00:00Z", "", "C"),
                         AuditDir::Record("2024-03-05T10:00:00Z", "", "C"),
                     });
}

TEST(ReportServers, SortedByDomainThenServerWithoutOptions) {
  AuditDir d;
  servers(d);
  App a;
  auto r = run([&] { return reportServers(a, d.path()); });
  EXPECT_EQ(r.status, Status::Ok);
  EXPECT_EQ(r.table,
            "+--------+--------+---------+------------+------------+----------+\n"
            "| DOMAIN | SERVER | CHANGES |   FIRST    |    LAST    | FAILURES |\n"
            "+--------+--------+---------+------------+------------+----------+\n"
            "|        | C      |       4 | 2024-03-01 | 2024-03-05 |        0 |\n"
            "| CORP   | A      |       1 | 2024-03-01 | 2024-03-01 |        0 |\n"
            "| CORP   | B      |       2 | 2024-03-02 | 2024-03-04 |        0 |\n"
            "| CORP   | C      |       3 | 2024-03-01 | 2024-03-03 |        0 |\n"
            "+--------+--------+---------+------------+------------+----------+\n");
  EXPECT_EQ(r.log, "\r\n");
}

TEST(ReportServers, MostChangesFirstAndTopThree) {
  AuditDir d;
  servers(d);
  App a;
  a.Query.Descending = true;
  a.Query.Top = 3;
  // The column's name, its number, or its alternate name.
  for (const char* sort : {"changes", "3", "count"}) {
    a.Query.Sort = sort;
    auto r = run([&] { return reportServers(a, d.path()); });
    EXPECT_EQ(r.log, "\r\n") << sort;
    EXPECT_EQ(r.table,
              "+--------+--------+---------+------------+------------+----------+\n"
              "| DOMAIN | SERVER | CHANGES |   FIRST    |    LAST    | FAILURES |\n"
              "+--------+--------+---------+------------+------------+----------+\n"
              "|        | C      |       4 | 2024-03-01 | 2024-03-05 |        0 |\n"
              "| CORP   | C      |       3 | 2024-03-01 | 2024-03-03 |        0 |\n"
              "| CORP   | B      |       2 | 2024-03-02 | 2024-03-04 |        0 |\n"
              "+--------+--------+---------+------------+------------+----------+\n")
        << sort;
  }
  a.Query.Sort = "instance";
  a.Query.Descending = false;
  a.Query.Top = 1;
  EXPECT_NE(run([&] { return reportServers(a, d.path()); }).table.find("| CORP   | A      |"), std::string::npos);
}

// The servers report of the records made by fill, written as CSV: only
// the file holds the table.
std::string serversCSV(const std::function<void(AuditDir&)>& fill) {
  AuditDir d;
  fill(d);
  App a;
  a.CSVFile = d.dir / "servers.csv";
  auto r = run([&] { return reportServers(a, d.path()); });
  EXPECT_EQ(r.status, Status::Ok);
  EXPECT_EQ(r.table, "");
  EXPECT_EQ(r.log, "Writing to " + a.CSVFile + "...\r\n\r\n");
  return base::ReadFile(a.CSVFile).value_or("");
}

// The five columns the file has always had, in their order; failures
// after them.
TEST(ReportServers, CSVKeepsItsFiveColumnsInTheirOrderThenFailures) {
  EXPECT_EQ(serversCSV(servers),
            "domain,server,changes,first,last,failures\r\n"
            ",C,4,2024-03-01,2024-03-05,0\r\n"
            "CORP,A,1,2024-03-01,2024-03-01,0\r\n"
            "CORP,B,2,2024-03-02,2024-03-04,0\r\n"
            "CORP,C,3,2024-03-01,2024-03-03,0\r\n");
}

// A month of one server's records: three statements ran, one was refused,
// one has an unknown outcome and one resource failed before any statement.
void monthWithFailures(AuditDir& d) {
  auto failed = [](const char* time, const char* cmd) {
    return base::Sprintf("{\"time\":\"%s\",\"level\":\"err\",\"domain\":\"CORP\",\"instance\":\"SQL1\","
                         "\"cmd\":\"%s\",\"error\":\"injected fault\"}",
                         time, cmd);
  };
  d.File("tessaro_2024_03_CORP_ann.ndjson",
         {AuditDir::Record("2024-03-01T10:00:00Z", "CORP", "SQL1", "CREATE LOGIN [a];"),
          failed("2024-03-02T10:00:00Z", "CREATE LOGIN [refused];"),
          AuditDir::Record("2024-03-10T10:00:00Z", "CORP", "SQL1", "CREATE LOGIN [b];"),
          failed("2024-03-11T10:00:00Z", "CREATE LOGIN [lost];"), failed("2024-03-20T10:00:00Z", ""),
          AuditDir::Record("2024-03-31T10:00:00Z", "", "SQL2", "CREATE LOGIN [c];")});
}

TEST(ReportUsage, FailuresAreCountedApartFromChanges) {
  AuditDir d;
  monthWithFailures(d);
  auto r = run([&] { return reportUsage(d.path()); });
  EXPECT_EQ(r.status, Status::Ok);
  EXPECT_EQ(r.log,
            "First Change:    2024-03-01T10:00:00 +00:00\r\n"
            "Total Instances: 2\r\n"
            "Total Changes:   3\r\n"
            "Total Failures:  3\r\n"
            "Last Change:     2024-03-31T10:00:00 +00:00\r\n"
            "\r\n"
            "Domain:                      Changes: 1\r\n"
            "Domain: CORP                 Changes: 2  Failures: 3\r\n");
}

TEST(ReportServers, FailuresHaveTheirOwnColumn) {
  EXPECT_EQ(serversCSV(monthWithFailures),
            "domain,server,changes,first,last,failures\r\n"
            ",SQL2,1,2024-03-31,2024-03-31,0\r\n"
            "CORP,SQL1,2,2024-03-01,2024-03-20,3\r\n");
}

TEST(ReportServers, ABadLinePrintsOnlyTheError) {
  AuditDir d;
  servers(d);
  d.File("b.ndjson", {"not json"});
  App a;
  auto r = run([&] { return reportServers(a, d.path()); });
  EXPECT_EQ(r.status, Status::Failed);
  EXPECT_EQ(r.table, "");
  EXPECT_EQ(r.log.rfind("ERROR " + d.path() + "/logs/2024/b.ndjson:1: ", 0), 0u) << r.log;
  EXPECT_EQ(r.log.find("\r\n"), r.log.size() - 2) << r.log;
}

TEST(Logs, StartDropsWhatIsNotAfterMidnightUTC) {
  dates::LocalZone utc("UTC0");
  AuditDir d;
  d.File("a.ndjson", {AuditDir::Record("2024-03-05T00:30:00+01:00", "", "SQL1", "SELECT 1"),
                      AuditDir::Record("2024-03-05T00:00:00Z", "", "SQL1", "SELECT 2"),
                      AuditDir::Record("2024-03-05T00:00:01Z", "", "SQL1", "SELECT 3")});
  auto r = run([&] { return dumpLogs(d.path(), "2024-03-05"); });
  EXPECT_EQ(r.status, Status::Ok);
  EXPECT_EQ(r.log, "2024-03-05 | 00:00:01 UTC | SQL1 | SELECT 3\r\n");
  auto all = run([&] { return dumpLogs(d.path(), ""); });
  EXPECT_EQ(all.log,
            "2024-03-05 | 00:30:00 +0100 | SQL1 | SELECT 1\r\n"
            "2024-03-05 | 00:00:00 UTC | SQL1 | SELECT 2\r\n"
            "2024-03-05 | 00:00:01 UTC | SQL1 | SELECT 3\r\n");
}

TEST(Logs, AnotherDateFormPrintsOnlyTheReadersError) {
  AuditDir d;
  d.File("a.ndjson", {AuditDir::Record("2024-03-05T00:00:01Z", "", "SQL1", "SELECT 3")});
  auto r = run([&] { return dumpLogs(d.path(), "05.03.2024"); });
  EXPECT_EQ(r.status, Status::Failed);
  EXPECT_EQ(r.log.rfind("ERROR parsing date \"05.03.2024\": ", 0), 0u) << r.log;
  EXPECT_EQ(r.log.find("\r\n"), r.log.size() - 2) << r.log;
}

TEST(Logs, InstancesPaddedToTheLongestAndTheLocalAbbreviation) {
  dates::LocalZone cet("CET-1");
  AuditDir d;
  d.File("a.ndjson", {AuditDir::Record("2024-03-05T10:00:00+01:00", "", "SQL1"),
                      AuditDir::Record("2024-03-05T11:00:00-05:00", "", "PRODSQL01", "DROP LOGIN [x]")});
  auto r = run([&] { return dumpLogs(d.path(), ""); });
  EXPECT_EQ(r.log,
            "2024-03-05 | 10:00:00 CET | SQL1      | \r\n"
            "2024-03-05 | 11:00:00 -0500 | PRODSQL01 | DROP LOGIN [x]\r\n");
}

// A record of a statement that failed, or whose outcome is unknown, is
// shown marked as failed with its error; a success is shown as it is.
TEST(Logs, FailedAndOutcomeUnknownStatementsAreShownAsFailedWithTheirErrors) {
  dates::LocalZone utc("UTC0");
  AuditDir d;
  d.File("tessaro_2024_03_CORP_ann.ndjson",
         {AuditDir::Record("2024-03-05T10:00:00Z", "CORP", "SQL1", "CREATE LOGIN [ok];"),
          "{\"time\":\"2024-03-05T10:00:01Z\",\"level\":\"err\",\"instance\":\"SQL1\",\"database\":\"master\","
          "\"cmd\":\"CREATE LOGIN [refused];\",\"error\":\"create-s.execute: db.exec: injected fault\"}",
          "{\"time\":\"2024-03-05T10:00:02Z\",\"level\":\"err\",\"instance\":\"SQL1\",\"database\":\"master\","
          "\"cmd\":\"CREATE LOGIN [lost];\",\"error\":\"create-s.execute: db.exec: the statement was sent and its "
          "outcome is unknown\"}"});
  auto r = run([&] { return dumpLogs(d.path(), ""); });
  EXPECT_EQ(r.status, Status::Ok);
  EXPECT_EQ(r.log,
            "2024-03-05 | 10:00:00 UTC | SQL1 | CREATE LOGIN [ok];\r\n"
            "2024-03-05 | 10:00:01 UTC | SQL1 | FAILED: CREATE LOGIN [refused]; | error: injected fault\r\n"
            "2024-03-05 | 10:00:02 UTC | SQL1 | FAILED: CREATE LOGIN [lost]; | error: "
            "the statement was sent and its outcome is unknown\r\n");
  // The file keeps the labels, and --debug shows them.
  log::Level level = log::GetLevel();
  log::SetLevel(log::DEBUG);
  auto debug = run([&] { return dumpLogs(d.path(), ""); });
  log::SetLevel(level);
  EXPECT_NE(debug.log.find("| error: create-s.execute: db.exec: injected fault\r\n"), std::string::npos) << debug.log;
}

// Others of the group can write the audit files: their fields reach the
// console escaped, each record on one line, and the file keeps them.
TEST(Logs, ControlCharactersOfTheRecordsAreShownEscaped) {
  dates::LocalZone utc("UTC0");
  AuditDir d;
  d.File("a.ndjson", {AuditDir::Record("2024-03-05T10:00:00Z", "DOM\\u001b]0;t\\u0007", "SQL1\\u001b[2J",
                                       "SELECT 1\\nERROR forged\\r")});
  auto r = run([&] { return dumpLogs(d.path(), ""); });
  EXPECT_EQ(r.status, Status::Ok);
  EXPECT_EQ(r.log, "2024-03-05 | 10:00:00 UTC | SQL1\\x1b[2J | SELECT 1\\x0aERROR forged\\x0d\r\n");
  d.File("b.ndjson", {AuditDir::Record("2024-03-05T11:00:00Z", "OTHER", "SQL2")});
  auto usage = run([&] { return reportUsage(d.path()); });
  EXPECT_NE(usage.log.find("Domain: DOM\\x1b]0;t\\x07"), std::string::npos) << usage.log;
  EXPECT_NE(base::ReadFile(d.path() + "/logs/2024/a.ndjson").value_or("").find("\\u001b[2J"), std::string::npos);
}

// A FIFO among the audit files would block the reader for ever: it is
// skipped with a warning.
TEST(Logs, AFIFOUnderLogsEndsWithAWarning) {
  dates::LocalZone utc("UTC0");
  AuditDir d;
  d.File("a.ndjson", {AuditDir::Record("2024-03-05T10:00:00Z", "", "SQL1", "SELECT 1")});
  ASSERT_EQ(::mkfifo((d.path() + "/logs/2024/b.ndjson").c_str(), 0600), 0);
  auto r = run([&] { return dumpLogs(d.path(), ""); });
  EXPECT_EQ(r.status, Status::Ok);
  EXPECT_EQ(r.log, "WARN  skipping " + d.path() + "/logs/2024/b.ndjson: not a regular file\r\n"
                   "2024-03-05 | 10:00:00 UTC | SQL1 | SELECT 1\r\n");
}

TEST(Info, NoLogsFolderCountsZeroAfterTheError) {
  testutil::TempDir dir;
  auto r = run([&] { return countLogs(dir.path()); });
  EXPECT_EQ(r.status, Status::Failed);
  std::string head = "\r\nERROR no audit log exists in " + dir.path() + " (it has no logs folder): ";
  EXPECT_EQ(r.log.rfind(head, 0), 0u) << r.log;
  EXPECT_EQ(r.log.find("getfiles"), std::string::npos) << r.log;  // said in words
  EXPECT_NE(r.log.find("\r\nTotal Logged Changes: 0\r\n\r\n"), std::string::npos) << r.log;
}

TEST(AuditReaders, AFolderWithoutLogsSaysNoAuditLogExistsThere) {
  testutil::TempDir dir;
  App a;
  const std::vector<std::pair<const char*, std::function<Status()>>> commands = {
      {"logs", [&] { return dumpLogs(dir.path(), ""); }},
      {"report usage", [&] { return reportUsage(dir.path()); }},
      {"report servers", [&] { return reportServers(a, dir.path()); }},
  };
  for (const auto& [name, command] : commands) {
    auto r = run(command);
    EXPECT_EQ(r.status, Status::Failed) << name;
    EXPECT_EQ(r.log.rfind("ERROR no audit log exists in " + dir.path() + " (it has no logs folder): ", 0), 0u)
        << name << ": " << r.log;
    EXPECT_EQ(r.log.find("filepath.walk"), std::string::npos) << name << ": " << r.log;
  }
}

TEST(Info, CountsLogFilesAndBadLines) {
  AuditDir d;
  d.File("a.log", {"one", "two"});
  d.File("b.ndjson", {AuditDir::Record("2024-03-05T10:00:00Z", "", "SQL1"), "not json"});
  auto r = run([&] { return countLogs(d.path()); });
  EXPECT_EQ(r.status, Status::Ok);
  EXPECT_EQ(r.log, "\r\nTotal Logged Changes: 4\r\n\r\n");
}

}  // namespace
}  // namespace tessaro::app
