// Linked servers and their login mappings changed through the system
// procedures, read back through their readers.

#include <gtest/gtest.h>

#include "ormo/linkedservers.h"
#include "sim/changes/changes.h"

namespace tessaro::sim::test {
namespace {

// Adds two readers over the Changes base. Each one records a failed read as a non-fatal failure
// and still returns the value it got, so a test goes on and can check Exists itself.
class LinkedServerChanges : public Changes {
 protected:
  ormo::LinkedServer server(const char* name) {
    auto [s, err] = ormo::GetLinkedServer(srv(), name);
    EXPECT_FALSE(err) << err.Message();
    return s;
  }
  // The tests pass an empty login to read the mapping made with @locallogin=NULL, which applies to
  // every local login.
  ormo::LinkedLogin mapping(const char* server, const char* login) {
    auto [m, err] = ormo::GetLinkedLogin(srv(), server, login);
    EXPECT_FALSE(err) << err.Message();
    return m;
  }
  // The linked login mapping as the state keeps it.
  Json stored(const char* server, const char* login) {
    // Reads straight from the simulator state rather than through the ormo reader, so the test can
    // see the remote password that was stored with the mapping.
    return sim_->WithState([&](State& s) {
      // If the section or the server is missing, ls is null and the loop walks an empty array, so
      // the result is a null Json.
      const Json* ls = FindByName(s.Section("linked_servers", Json::array()), server);
      for (const auto& m : ls ? ls->value("logins", Json::array()) : Json::array())
        if (m.value("local_login", "") == login) return m;
      return Json();
    });
  }
};

// Adding the server also creates a self-mapping, and each sp_serveroption call changes one option
// at a time.
TEST_F(LinkedServerChanges, NewLinkedServerWithOptionsAndTheSelfMapping) {
  ASSERT_FALSE(Run("EXEC sp_addlinkedserver @server='REMOTE1', @srvproduct=N'', @provider='MSOLEDBSQL', "
                   "@datasrc ='host1', @catalog='Sales'"));
  // The lookup ignores case: remote1 finds the server added as REMOTE1, while Name keeps the
  // spelling that was given.
  auto s = server("remote1");
  ASSERT_TRUE(s.Exists);
  EXPECT_EQ(s.Name, "REMOTE1");
  EXPECT_EQ(s.Provider, "MSOLEDBSQL");
  EXPECT_EQ(s.DataSource, "host1");
  EXPECT_EQ(s.Catalog, "Sales");
  EXPECT_EQ(s.Product, "");
  EXPECT_TRUE(s.DataAccess);
  EXPECT_FALSE(s.RPC);
  EXPECT_FALSE(s.RPCOut);
  EXPECT_TRUE(s.MSDTC);
  EXPECT_TRUE(s.UseRemoteCollation);
  EXPECT_EQ(s.CollationName, "");
  // An empty local login reads the mapping that sp_addlinkedserver made for all logins.
  auto self = mapping("REMOTE1", "");
  EXPECT_TRUE(self.Exists);
  EXPECT_TRUE(self.UseSelf);

  // Each option runs as its own statement. Together they flip the defaults checked above and set
  // both timeouts and the collation name.
  for (const char* sql : {"EXEC sp_serveroption @server='REMOTE1', @optname='rpc out', @optvalue='true'",
                          "EXEC sp_serveroption @server='REMOTE1', @optname='rpc', @optvalue='true'",
                          "EXEC sp_serveroption @server='REMOTE1', @optname='data access', @optvalue='false'",
                          "EXEC sp_serveroption @server='REMOTE1', @optname='remote proc transaction promotion', "
                          "@optvalue='false'",
                          "EXEC sp_serveroption @server='REMOTE1', @optname='collation compatible', @optvalue='true'",
                          "EXEC sp_serveroption @server='REMOTE1', @optname='use remote collation', @optvalue='false'",
                          "EXEC sp_serveroption @server='REMOTE1', @optname='lazy schema validation', @optvalue='true'",
                          "EXEC sp_serveroption @server='REMOTE1', @optname='connect timeout', @optvalue='30'",
                          "EXEC sp_serveroption @server='REMOTE1', @optname='query timeout', @optvalue='600'",
                          "EXEC sp_serveroption @server='REMOTE1', @optname='collation name', "
                          "@optvalue=N'Latin1_General_CI_AS'"})
    ASSERT_FALSE(Run(sql)) << sql;
  s = server("REMOTE1");
  EXPECT_TRUE(s.RPCOut);
  EXPECT_TRUE(s.RPC);
  EXPECT_FALSE(s.DataAccess);
  EXPECT_FALSE(s.MSDTC);
  EXPECT_TRUE(s.CollationCompatible);
  EXPECT_FALSE(s.UseRemoteCollation);
  EXPECT_TRUE(s.LazySchemaValidation);
  EXPECT_EQ(s.ConnectTimeout, 30);
  EXPECT_EQ(s.QueryTimeout, 600);
  EXPECT_EQ(s.CollationName, "Latin1_General_CI_AS");
  // A NULL option value clears the collation name back to empty.
  ASSERT_FALSE(Run("EXEC sp_serveroption @server='REMOTE1', @optname='collation name', @optvalue=NULL"));
  EXPECT_EQ(server("REMOTE1").CollationName, "");
}

// Up to 2019 (15.x) a name alone is another SQL Server, through the
// provider taken when none is named; from 2022 that provider is gone.
TEST_F(LinkedServerChanges, ANameAloneIsAnotherSQLServer) {
  // Under the loaded catalog, the name-only form is refused with 7403. The state is then reloaded
  // with product version 15.0 and the simulator restarted.
  Refused("EXEC sp_addlinkedserver @server='PEER'", 7403);
  State st = LoadState("catalog.json");
  st.doc()["properties"]["product_version"] = "15.0.4153.1";
  Start(std::move(st));
  // The same statement is now taken, and the server's own name doubles as its data source.
  ASSERT_FALSE(Run("EXEC sp_addlinkedserver @server='PEER'"));
  auto s = server("PEER");
  EXPECT_EQ(s.Product, "SQL Server");
  EXPECT_EQ(s.DataSource, "PEER");
}

// REPORTS already exists in the loaded catalog. The mapping for one local login and the mapping
// for all logins are added and dropped independently.
TEST_F(LinkedServerChanges, MappingsAreReplacedAndDropped) {
  // The doubled quote is SQL escaping. The check below expects the stored password to hold a
  // single quote.
  ASSERT_FALSE(Run("EXEC sp_addlinkedsrvlogin @rmtsrvname=N'REPORTS', @locallogin=N'APP_READER', "
                   "@useself='false', @rmtuser=N'appuser', @rmtpassword=N'it''s Remote1';"));
  auto m = mapping("REPORTS", "app_reader");
  EXPECT_TRUE(m.Exists);
  EXPECT_FALSE(m.UseSelf);
  EXPECT_EQ(m.RemoteName, "appuser");
  // The state keeps the password; the journal keeps it masked.
  EXPECT_EQ(stored("REPORTS", "app_reader").value("remote_password", ""), "it's Remote1");
  // Exactly one journal entry is expected for the add. Its text must carry the redacted
  // placeholder where the password was, and no fragment of the password.
  auto added = Answered("linkedservers.add_login");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_NE(added[0].text.find("@rmtpassword=N'_redacted_';"), std::string::npos) << added[0].text;
  EXPECT_EQ(added[0].text.find("Remote1"), std::string::npos) << added[0].text;

  // A NULL local login with useself set replaces the all-logins mapping, leaving it with no remote
  // name.
  ASSERT_FALSE(Run("EXEC sp_addlinkedsrvlogin @rmtsrvname=N'REPORTS', @locallogin=NULL, @useself='true';"));
  EXPECT_TRUE(mapping("REPORTS", "").UseSelf);
  EXPECT_EQ(mapping("REPORTS", "").RemoteName, "");
  // Dropping the all-logins mapping leaves the per-login one. That one is dropped next by its
  // lowercase name.
  ASSERT_FALSE(Run("EXEC sp_droplinkedsrvlogin  @rmtsrvname=N'REPORTS', @locallogin=NULL;"));
  EXPECT_FALSE(mapping("REPORTS", "").Exists);
  ASSERT_FALSE(Run("EXEC sp_droplinkedsrvlogin  @rmtsrvname=N'REPORTS', @locallogin=N'app_reader';"));
  EXPECT_FALSE(mapping("REPORTS", "app_reader").Exists);
}

TEST_F(LinkedServerChanges, DropWithItsLogins) {
  // The plain drop must be refused with 15190. With 'droplogins' the drop is taken, the lowercase
  // name still matches, and the other linked server, LEGACY, stays.
  Refused("EXEC sp_dropserver 'REPORTS';", 15190);
  ASSERT_FALSE(Run("EXEC sp_dropserver 'reports', 'droplogins';"));
  EXPECT_FALSE(server("REPORTS").Exists);
  EXPECT_TRUE(server("LEGACY").Exists);
}

// Each statement must be refused with its number. 'reports' collides with REPORTS in spite of the
// case difference.
TEST_F(LinkedServerChanges, Refusals) {
  struct Case {
    std::string sql;
    int number;
  };
  for (const auto& c : std::vector<Case>{
           {"EXEC sp_addlinkedserver @server='reports'", 15028},
           {"EXEC sp_addlinkedserver @server='SIMHOST\\SIM1'", 15028},
           {"EXEC sp_serveroption @server='NOPE', @optname='rpc', @optvalue='true'", 15015},
           {"EXEC sp_serveroption @server='REPORTS', @optname='rpc', @optvalue='maybe'", 15600},
           {"EXEC sp_serveroption @server='REPORTS', @optname='colour', @optvalue='true'", 15600},
           {"EXEC sp_dropserver 'NOPE', 'droplogins';", 15015},
           {"EXEC sp_addlinkedsrvlogin @rmtsrvname=N'NOPE', @locallogin=NULL, @useself='true';", 15015},
           {"EXEC sp_addlinkedsrvlogin @rmtsrvname=N'REPORTS', @locallogin=N'nobody', @useself='true';", 15007},
       })
    Refused(c.sql, c.number);
  // REPORTS keeps RPC set, so the refused 'maybe' value left the option unchanged.
  EXPECT_TRUE(server("REPORTS").RPC);
}

}  // namespace
}  // namespace tessaro::sim::test
