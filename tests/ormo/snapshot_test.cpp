// Catalogs read whole: the index's answers, when a snapshot goes stale and
// is read again, and the handle's change count against the simulator.

#include "ormo/snapshot.h"

#include <gtest/gtest.h>

#include "ormo/catalog_sim.h"
#include "ormo/databases.h"
#include "ormo/dbprincipals.h"
#include "ormo/logins.h"
#include "ormo/permissions.h"
#include "ormo/serverperms.h"

namespace tessaro::ormo {
namespace {

using Hit = SnapshotIndex::Hit;

TEST(SnapshotIndex, OnlyTheSameTextIsFoundAndWhatTheServerMightMatchIsAsked) {
  SnapshotIndex ix;
  ix.Add(SnapshotKey({"app_reader"}), 0);
  ix.Add(SnapshotKey({"SELECT", "Ärger"}), 1);
  struct Case {
    std::string key;
    Hit hit;
  };
  const Case cases[] = {
      {SnapshotKey({"app_reader"}), Hit::Found},
      {SnapshotKey({"APP_READER"}), Hit::Ask},   // a collation may ignore case
      {SnapshotKey({"app_reader "}), Hit::Ask},  // trailing spaces never count
      {SnapshotKey({"app_writer"}), Hit::Missing},
      {SnapshotKey({"SELECT", "Ärger"}), Hit::Found},
      {SnapshotKey({"select", "äRGER  "}), Hit::Ask},
      {SnapshotKey({"SELECT ", "Ärger"}), Hit::Ask},
      // The parts stay apart: no other split of the same letters matches.
      {SnapshotKey({"SELEC", "TÄrger"}), Hit::Missing},
      {SnapshotKey({"SELECTÄrger"}), Hit::Missing},
  };
  for (const Case& c : cases) EXPECT_EQ(ix.Find(c.key).hit, c.hit) << c.key;
  EXPECT_EQ(ix.Find(SnapshotKey({"SELECT", "Ärger"})).row, 1u);
}

// A collation may ignore more than case: accents, width and kana type.
// Wherever some collation could take the key for a row's name, the index
// asks; only a key that none could is missing.
TEST(SnapshotIndex, WhatAnyCollationCouldMatchIsAsked) {
  struct Case {
    std::string row, key;
    Hit hit;
  };
  const Case cases[] = {
      {"Jos\u00e9", "Jose", Hit::Ask},                    // accents
      {"Jose", "JOSE\u0301", Hit::Ask},                   // a combining accent
      {"\uff21\uff22\uff23", "ABC", Hit::Ask},            // full width
      {"\uff71", "\u30a2", Hit::Ask},                      // half-width katakana
      {"\u3042", "\u30a2", Hit::Ask},                      // hiragana and katakana
      {"\u304c", "\u30ab", Hit::Ask},                      // a voiced kana without its mark
      {"Bob ", "bob", Hit::Ask},                          // trailing spaces and case
      {"Stra\u00dfe", "STRASSE", Hit::Ask},               // full case folding
      {"Bob", "Alice", Hit::Missing},
      {"\u3042", "\u30a4", Hit::Missing},                  // another kana
      {"Jos\u00e9", "Josh", Hit::Missing},
  };
  for (const Case& c : cases) {
    SnapshotIndex ix;
    ix.Add(SnapshotKey({c.row}), 0);
    EXPECT_EQ(ix.Find(SnapshotKey({c.key})).hit, c.hit) << c.row << " / " << c.key;
    EXPECT_EQ(ix.Find(SnapshotKey({"dbo", c.key})).hit, Hit::Missing) << c.key;  // parts still apart
  }
}

// A catalog of names in memory, counting its reads.
struct Catalog {
  std::vector<std::string> names = {"a", "b"};
  int reads = 0;
  bool fail = false;
  lake::ChangeLog changes;
  std::function<void()> while_reading;

  SnapshotAnswer<std::string> Find(Snapshots& s, const std::string& key) {
    return s.Find<std::string>(
        "names", "", key, changes,
        [this]() -> base::Result<std::vector<std::string>> {
          ++reads;
          if (while_reading) while_reading();
          if (fail) return base::Fail(base::New("no catalog"));
          return names;
        },
        [](const std::string& n) { return n; });
  }
};

TEST(Snapshots, AnswerUntilTheChangeCountMovesThenAskUntilWorthReadingAgain) {
  Snapshots s;
  Catalog c;
  EXPECT_EQ(c.Find(s, "a").hit, Hit::Found);
  EXPECT_EQ(*c.Find(s, "b").row, "b");
  EXPECT_EQ(c.Find(s, "c").hit, Hit::Missing);
  EXPECT_EQ(c.reads, 1);

  c.names.push_back("c");
  c.changes.Add(nullptr);
  std::size_t asked = 0;
  while (!WorthReadingAgain(2, asked)) {
    EXPECT_EQ(c.Find(s, "c").hit, Hit::Ask);
    ++asked;
  }
  EXPECT_EQ(c.reads, 1);
  EXPECT_EQ(c.Find(s, "c").hit, Hit::Found);
  EXPECT_EQ(c.reads, 2);
  EXPECT_EQ(c.Find(s, "a").hit, Hit::Found);
  EXPECT_EQ(c.reads, 2);

  // Each catalog and database has its own snapshot.
  auto other = s.Find<std::string>(
      "names", "Sales", "a", c.changes,
      []() -> base::Result<std::vector<std::string>> { return std::vector<std::string>{}; },
      [](const std::string& n) { return n; });
  EXPECT_EQ(other.hit, Hit::Missing);
}

TEST(Snapshots, ReadThatAChangeOverlappedOrThatFailedDoesNotAnswer) {
  Snapshots s;
  Catalog c;
  c.while_reading = [&] { c.changes.Add(nullptr); };
  EXPECT_EQ(c.Find(s, "a").hit, Hit::Ask);
  c.while_reading = nullptr;
  EXPECT_EQ(c.Find(s, "a").hit, Hit::Ask);  // stale at once: asked by name
  EXPECT_EQ(c.reads, 1);

  Snapshots f;
  Catalog broken;
  broken.fail = true;
  EXPECT_EQ(broken.Find(f, "a").hit, Hit::Ask);
  EXPECT_EQ(broken.Find(f, "a").hit, Hit::Ask);
  EXPECT_EQ(broken.reads, 1);  // not read again at every look-up
  broken.fail = false;
  for (std::size_t asked = 1; !WorthReadingAgain(0, asked); ++asked) broken.Find(f, "a");
  EXPECT_EQ(broken.Find(f, "a").hit, Hit::Found);
  EXPECT_EQ(broken.reads, 2);
}

// The whole catalog (an empty key) answers only while no change reached
// any of its rows: a change of one row leaves the other keys answered from
// the snapshot, but the whole is read again.
TEST(Snapshots, TheWholeCatalogIsReadAgainOnceAnyRowChanged) {
  Snapshots s;
  Catalog c;
  EXPECT_TRUE(c.Find(s, "").table);
  auto row = std::make_shared<lake::Reach>(lake::Reach::None());
  row->marks.push_back({"names", "", lake::Mark::kKey, "a"});
  c.changes.Add(row);
  EXPECT_EQ(c.Find(s, "b").hit, Hit::Found);
  EXPECT_EQ(c.reads, 1);
  c.names.push_back("c");
  auto whole = c.Find(s, "");
  ASSERT_TRUE(whole.table);
  EXPECT_EQ(whole.table->rows.size(), 3u);
  EXPECT_EQ(c.reads, 2);
}

// The sessions of a database go stale with a change run in it or of it;
// a change elsewhere leaves them answered.
TEST(Snapshots, SessionsOfADatabaseAreReachedByItsChanges) {
  Snapshots s;
  lake::ChangeLog changes;
  int reads = 0;
  auto find = [&](const std::string& database) {
    return s.Find<std::string>(
        lake::catalogs::kSessions, "", database, changes,
        [&]() -> base::Result<std::vector<std::string>> {
          ++reads;
          return std::vector<std::string>{"Sales", "Archive"};
        },
        [](const std::string& n) { return n; });
  };
  EXPECT_EQ(find("Sales").hit, Hit::Found);
  auto add = [&](std::string_view statement, std::string_view database) {
    changes.Add(std::make_shared<lake::Reach>(lake::ReachOf(statement, database).reach));
  };
  add("CREATE LOGIN [app] FROM WINDOWS", "master");
  EXPECT_EQ(find("Sales").hit, Hit::Found);
  add("CREATE USER [app] FOR LOGIN [app]", "Sales");
  EXPECT_EQ(find("Sales").hit, Hit::Ask);
  EXPECT_EQ(find("Archive").hit, Hit::Found);
  add("DROP DATABASE [Archive]", "master");
  EXPECT_EQ(find("Archive").hit, Hit::Ask);
  EXPECT_EQ(reads, 1);
}

class HandleSnapshots : public testing::CatalogSim {};

TEST_F(HandleSnapshots, OnlyStatementsThatMayChangeWhatIsStoredMakeThemStale) {
  EXPECT_TRUE(GetLogin(srv(), "app_reader").value.Exists);
  EXPECT_TRUE(GetLogin(srv(), "sa").value.Exists);
  EXPECT_FALSE(GetLogin(srv(), "newcomer").value.Exists);
  EXPECT_EQ(Answered("logins.all").size(), 1u);
  EXPECT_EQ(Answered("logins.get").size(), 0u);

  // Reads, with options and a change of database, leave it as it is.
  ASSERT_FALSE(srv().Execute("master", "SET NOCOUNT ON; SELECT @@TRANCOUNT"));
  EXPECT_FALSE(GetLogin(srv(), "newcomer").value.Exists);
  EXPECT_EQ(Answered("logins.get").size(), 0u);

  // A change, whichever database it runs in, is seen at the next look-up.
  ASSERT_FALSE(srv().Execute("Sales", "CREATE LOGIN [newcomer] WITH PASSWORD = N'Pa55word!long'"));
  EXPECT_TRUE(GetLogin(srv(), "newcomer").value.Exists);
  EXPECT_EQ(Answered("logins.get").size(), 1u);

  // So is one made by another program, once the handle is told.
  srv().NoteChange();
  EXPECT_TRUE(GetLogin(srv(), "sa").value.Exists);
  EXPECT_EQ(Answered("logins.get").size(), 2u);
  EXPECT_EQ(Answered("logins.all").size(), 1u);
}

// What the readers answer for the names the changes below touch, and for
// others beside them, as one text.
std::string answers(const Server& h) {
  std::string out;
  auto add = [&](std::string_view what, const base::Result<bool>& r) {
    out += std::string(what) + "=" + (r ? (*r ? "yes" : "no") : "error: " + r.error().Message()) + "\n";
  };
  for (const char* n : {"app_reader", "newbie", "locked_out"}) {
    auto login = GetLogin(h, n).value;
    add(std::string("login ") + n, login.Exists);
    add(std::string("policy of ") + n, login.PolicyChecked);
    add(std::string("vss ") + n, ServerPermissionExists(h, n, "VIEW SERVER STATE"));
    add(std::string("dbcreator ") + n, IsServerRoleMember(h, n, "dbcreator"));
    add(std::string("user ") + n, GetDatabaseUser(h, "Sales", n).value.Exists);
    add(std::string("reporting ") + n, IsDatabaseRoleMember(h, "Sales", "reporting", n));
    add(std::string("showplan ") + n, DatabasePermissionExists(h, "Sales", n, "SHOWPLAN"));
  }
  for (const char* d : {"Sales", "newdb"}) {
    add(std::string("database ") + d, GetDatabase(h, d).value.Exists);
    add(std::string("dbo of ") + d, GetDatabaseUser(h, d, "dbo").value.Exists);
  }
  return out;
}

// After each change a handle that keeps its snapshots answers as one that
// reads everything afresh: a change makes stale what it reaches, here the
// rows of other catalogs it takes with it too.
TEST_F(HandleSnapshots, AfterEachChangeTheAnswersAreTheServers) {
  struct Change {
    const char* database;
    const char* statement;
  };
  const Change changes[] = {
      {"master", "CREATE LOGIN [newbie] WITH PASSWORD = N'Pa55word!long'"},
      {"master", "GRANT VIEW SERVER STATE TO [newbie]"},
      {"master", "EXEC sp_addsrvrolemember @loginame=N'newbie', @rolename=N'dbcreator'"},
      {"Sales", "CREATE USER [newbie] WITH DEFAULT_SCHEMA = [dbo]"},
      {"Sales", "EXEC sp_addrolemember @rolename=N'reporting', @membername=N'newbie'"},
      {"Sales", "GRANT SHOWPLAN TO [newbie]"},
      {"master", "CREATE DATABASE [newdb]"},
      {"Sales", "EXEC sp_droprolemember @rolename=N'reporting', @membername=N'newbie'"},
      {"Sales", "REVOKE SHOWPLAN FROM [newbie]"},
      {"Sales", "DROP USER [newbie]"},
      {"master", "DROP LOGIN [newbie]"},
      {"master", "DROP DATABASE [newdb]"},
      {"master", "ALTER LOGIN [locked_out] WITH CHECK_POLICY = ON"},
  };
  std::string before = answers(srv());
  for (const Change& c : changes) {
    ASSERT_FALSE(srv().CloseDB("newdb"));  // a database in use cannot be dropped
    ASSERT_FALSE(srv().Execute(c.database, c.statement)) << c.statement;
    auto fresh = NewServerCxn(server_->Connection);
    ASSERT_FALSE(fresh.err) << fresh.err.Message();
    std::string now = answers(fresh.value);
    EXPECT_EQ(answers(srv()), now) << c.statement;
    EXPECT_NE(now, before) << c.statement << " changed nothing the readers see";
    before = now;
    fresh.value.Close();
  }
  // The handle read the logins whole once, as did each fresh one: the
  // changes reached rows.
  EXPECT_EQ(Answered("logins.all").size(), 1u + std::size(changes));
}

}  // namespace
}  // namespace tessaro::ormo
