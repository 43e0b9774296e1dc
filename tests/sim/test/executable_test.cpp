// The tessaro-sim executable, run as a child.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "base/file.h"
#include "sim/test/fixture.h"
#include "sim/test/odbc_client.h"
#include "sim/test/process.h"

namespace tessaro::sim::test {
namespace {

// The 0 in the listen address makes the server pick a free port, and the test reads the real port
// from the child's first line; the journal is complete only after SIGTERM ends the child, so it is
// read after Wait.
TEST(Executable, ServesUntilTerminatedAndWritesTheJournal) {
  char tmpl[] = "/tmp/sim-exe-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so tmpl then names the new directory, which holds the
  // journal and is removed whole at the end.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::string journal = std::string(tmpl) + "/journal.jsonl";
  Child child;
  ASSERT_TRUE(Child::Start({TESSARO_SIM_EXE, "--state", SourcePath("tests/sim/states/default.json"), "--listen",
                            "127.0.0.1:0", "--journal", journal},
                           &child));
  std::string line;
  ASSERT_TRUE(child.ReadLine(&line, 10000));
  ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line;
  int port = std::stoi(line.substr(std::string("listening on 127.0.0.1:").size()));
  EXPECT_GT(port, 0);
  {
    // The client lives in its own scope so that it disconnects before the child is signalled.
    OdbcClient c;
    ASSERT_TRUE(c.Connect(port, "sa", "Simulat0r!").ok);
    OdbcResult r;
    ASSERT_TRUE(c.Query("SELECT @@SERVERNAME", {}, &r).ok);
    EXPECT_EQ(r.rows.at(0)[0], "SIMHOST\\SIM1");
  }
  child.Signal(SIGTERM);
  // A clean SIGTERM is expected to end the child with status 0 within 10 s.
  EXPECT_EQ(child.Wait(10000), 0);
  auto text = base::ReadFile(journal);
  ASSERT_TRUE(text.has_value());
  std::vector<Json> entries;
  std::istringstream lines(*text);
  while (std::getline(lines, line)) entries.push_back(Json::parse(line));
  // At least the login entry and the entry of the one query.
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0]["kind"], "login");
  bool saw = false;
  // The query was the first after login, so it ran in master.
  for (const auto& e : entries) saw = saw || (e.value("text", "") == "SELECT @@SERVERNAME" && e["database"] == "master");
  EXPECT_TRUE(saw) << *text;
  EXPECT_EQ(text->find("Simulat0r!"), std::string::npos);  // no password in the journal
  std::filesystem::remove_all(tmpl);
}

TEST(Executable, RefusesAnAddressBeyondLoopback) {
  Child child;
  ASSERT_TRUE(Child::Start({TESSARO_SIM_EXE, "--state", SourcePath("tests/sim/states/default.json"), "--listen",
                            "0.0.0.0:0"},
                           &child));
  std::string line;
  ASSERT_TRUE(child.ReadLine(&line, 10000));
  EXPECT_NE(line.find("only 127.0.0.1 is allowed"), std::string::npos) << line;
  // A refused listen address ends the child with status 2, as an unreadable state file does below.
  EXPECT_EQ(child.Wait(10000), 2);
}

TEST(Executable, NamesABadStateFile) {
  Child child;
  ASSERT_TRUE(Child::Start({TESSARO_SIM_EXE, "--state", "/nonexistent/state.json"}, &child));
  std::string line;
  ASSERT_TRUE(child.ReadLine(&line, 10000));
  EXPECT_NE(line.find("/nonexistent/state.json"), std::string::npos) << line;
  EXPECT_EQ(child.Wait(10000), 2);
}

}  // namespace
}  // namespace tessaro::sim::test
