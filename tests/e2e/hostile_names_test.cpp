// Hostile names on every console: names from the server (the instance and
// a database) and from the files (a target's name) that hold a line feed
// and a line of our own, terminal controls, bidirectional and invisible
// characters, or a backslash escape typed as text. Whatever the command,
// none reaches the console raw, none starts a line of its own, and what is
// shown reads as what is stored.
#include <algorithm>
#include <sstream>

#include "e2e/e2e_fixture.h"

namespace tessaro::e2e {
namespace {

constexpr std::string_view kFakeLine = "[SIMHOST\\SIM1] Done. nothing to change";

struct HostileCase {
  std::string name;
  std::string raw;    // what the name holds after its plain start
  std::string shown;  // how the console shows it
  bool lineFeed = false;
};

const HostileCase kHostile[] = {
    {"line feed and a line of our own", "\n" + std::string(kFakeLine), "\\x0a" + std::string(kFakeLine), true},
    {"ESC", "\x1b[2J", "\\x1b[2J"},
    {"BEL", "\x07", "\\x07"},
    {"right-to-left override", "\xe2\x80\xae" "x", "\\u202ex"},
    {"invisible characters", "\xc2\xad\xcd\x8f\xe1\xa0\x8e\xef\xb8\x8f\xf3\xa0\x81\x81",
     "\\u00ad\\u034f\\u180e\\ufe0f\\U000e0041"},
    {"override typed as text", "\\u202ex", "\\\\u202ex"},
};

// What must never reach a console raw: controls (but the line ends and the
// tab) and the invisible characters of the table.
void ExpectShownSafely(const Outcome& o, const HostileCase& c, const std::string& command) {
  SCOPED_TRACE(c.name + ", " + command);
  for (unsigned char b : o.out)
    ASSERT_FALSE((b < 0x20 && b != '\r' && b != '\n' && b != '\t') || b == 0x7f) << "a raw control:\n" << o.out;
  for (const char* hidden : {"\xe2\x80\xae", "\xc2\xad", "\xcd\x8f", "\xe1\xa0\x8e", "\xef\xb8\x8f", "\xf3\xa0\x81\x81"})
    ASSERT_EQ(o.out.find(hidden), std::string::npos) << "a raw invisible character:\n" << o.out;
  std::istringstream lines(o.out);
  for (std::string line; std::getline(lines, line);)
    ASSERT_FALSE(line.starts_with(kFakeLine)) << "a forged line:\n" << o.out;
}

// The database of a case: one whose name holds the case when that is
// ASCII (a database of a name beyond ASCII is opened through the name the
// connection gives, which is another matter).
std::string Database(const HostileCase& c, const std::string& tail) {
  bool ascii = std::all_of(c.raw.begin(), c.raw.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
  return ascii ? "db" + tail : "db";
}

class HostileNamesTest : public E2ETest {
 protected:
  // The server holds the name in its instance name and in a database's;
  // the targets file in a target's name. The audit of an earlier case is gone.
  void Hold(const HostileCase& c) {
    server_->WithState([&](sim::State& s) {
      s.doc()["properties"]["server_name"] = "SIMHOST\\SIM1" + c.raw;
      auto& dbs = s.doc()["databases"];
      for (size_t i = dbs.size(); i-- > 0;)
        if (dbs[i]["name"].get<std::string>().starts_with("db")) dbs.erase(i);
      dbs.push_back(
          {{"name", Database(c, c.raw)}, {"state", "ONLINE"}, {"read_only", false}, {"owner", "sa"}});
    });
    std::error_code ec;
    fs::remove_all(dir_ / "logs", ec);
    // A label cannot hold a line feed: that case names the target plainly.
    Config("targets.hcl", Target(c.lineFeed ? "sim" : "sim" + c.raw));
    Config("queries/dbs.sql", "SELECT DB_NAME()");
  }
};

TEST_F(HostileNamesTest, NoConsoleShowsANameRawOrLetsItStartALine) {
  for (const HostileCase& c : kHostile) {
    Hold(c);
    std::string instance = "SIMHOST\\SIM1" + c.shown, database = Database(c, c.shown);

    Config("defaults.hcl", "user_databases {\n  resource \"schema\" \"x\" { schema = \"s\" }\n}\n");
    Outcome test = Run({"test", "--verbose"});
    if (HandlersMissing(test)) GTEST_SKIP() << "pending: the resource handlers";
    ExpectShownSafely(test, c, "test");
    EXPECT_NE(test.out.find("[" + instance + "] [" + database + "] SQL: "), std::string::npos) << test.out;
    Outcome apply = Run({"apply", "--confirm", "--verbose"});
    EXPECT_EQ(apply.status, 0) << apply.out;
    ExpectShownSafely(apply, c, "apply");
    EXPECT_NE(apply.out.find("[" + instance + "] [" + database + "] SQL: "), std::string::npos) << apply.out;

    // The check before sending names the database read from the server.
    Config("defaults.hcl", "user_databases {\n  resource \"database_user\" \"u\" { user = \"nobody\" }\n}\n");
    for (const char* command : {"test", "apply"}) {
      Outcome o = command == std::string("test") ? Run({"test"}) : Run({"apply", "--confirm"});
      ExpectShownSafely(o, c, command);
      EXPECT_NE(o.out.find("of database '" + database + "' needs a login"), std::string::npos) << o.out;
    }

    Outcome logs = Run({"logs"});
    ExpectShownSafely(logs, c, "logs");
    EXPECT_NE(logs.out.find(instance), std::string::npos) << logs.out;
    // Tables break a line feed inside its cell, between the borders.
    Outcome servers = Run({"report", "servers"});
    ExpectShownSafely(servers, c, "report servers");
    Outcome query = Run({"query", "--eachdb", "dbs"});
    ExpectShownSafely(query, c, "query");
    Outcome list = Run({"list"});
    ExpectShownSafely(list, c, "list");
    if (!c.lineFeed) {
      EXPECT_NE(servers.out.find(instance), std::string::npos) << servers.out;
      EXPECT_NE(query.out.find(database), std::string::npos) << query.out;
      EXPECT_NE(list.out.find("sim" + c.shown), std::string::npos) << list.out;
    }
  }
}

// A value from a file shows its line feeds escaped inside the message
// that names it: a heredoc subsystem cannot print a line of its own.
TEST_F(E2ETest, AHeredocValueCannotStartALineOfItsOwn) {
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl", "job \"j\" {\n  step \"s\" {\n    subsystem = <<EOT\nTSQL\nDone.\nEOT\n  }\n}\n");
  for (const char* command : {"test", "apply"}) {
    Outcome o = command == std::string("test") ? Run({"test"}) : Run({"apply", "--confirm"});
    EXPECT_NE(o.out.find("step 's': invalid subsystem: 'TSQL\\x0aDone.\\x0a'"), std::string::npos) << o.out;
    std::istringstream lines(o.out);
    for (std::string line; std::getline(lines, line);) EXPECT_FALSE(line.starts_with("Done.'")) << o.out;
  }
}

}  // namespace
}  // namespace tessaro::e2e
