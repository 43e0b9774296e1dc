// Linked servers, their login mappings and Agent operators read from the
// simulator.

#include "ormo/linkedservers.h"

#include <gtest/gtest.h>

#include "ormo/catalog_sim.h"
#include "ormo/operators.h"

namespace tessaro::ormo {
namespace {

class LinkedServers : public testing::CatalogSim {};

TEST_F(LinkedServers, Found) {
  auto [ls, err] = GetLinkedServer(srv(), "reports");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(ls.Exists);
  EXPECT_EQ(ls.ID, 1);
  EXPECT_EQ(ls.Name, "REPORTS");
  EXPECT_EQ(ls.Provider, "SQLNCLI");
  EXPECT_EQ(ls.DataSource, "reports.simdom.local");
  EXPECT_EQ(ls.Catalog, "ReportDB");
  EXPECT_TRUE(ls.RPC);
  EXPECT_TRUE(ls.RPCOut);
  EXPECT_EQ(ls.QueryTimeout, 600);
  EXPECT_EQ(ls.ConnectTimeout, 30);
  EXPECT_EQ(ls.CollationName, "Latin1_General_CI_AS");

  auto legacy = GetLinkedServer(srv(), "LEGACY").value;
  EXPECT_EQ(legacy.DataSource, "");  // NULL in the catalog
  EXPECT_FALSE(legacy.DataAccess);
  EXPECT_FALSE(legacy.MSDTC);
}

TEST_F(LinkedServers, MissingAndTheInstanceItselfGiveTheDefaults) {
  for (const char* name : {"SIMHOST\\SIM1", "nowhere"}) {
    auto [ls, err] = GetLinkedServer(srv(), name);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_FALSE(ls.Exists);
    EXPECT_EQ(ls.Name, name);
    EXPECT_TRUE(ls.DataAccess);
    EXPECT_EQ(ls.ID, 0);
    EXPECT_FALSE(ls.RPC);
    EXPECT_EQ(ls.Provider, "");
  }
}

TEST_F(LinkedServers, FailedQueryIsWrappedWithTheHandle) {
  // A catalog that cannot be read whole is asked for by name.
  Fail("linkedservers.all");
  Fail("linkedservers.get");
  auto [ls, err] = GetLinkedServer(srv(), "REPORTS");
  EXPECT_TRUE(err.Message().starts_with("ls.get: ")) << err.Message();
  EXPECT_FALSE(ls.Exists);
  EXPECT_EQ(ls.server().InstanceName, "SIMHOST\\SIM1");
}

TEST_F(LinkedServers, LoginMappings) {
  auto [def, err] = GetLinkedLogin(srv(), "REPORTS", "");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(def.Exists);
  EXPECT_EQ(def.LocalPrincipalID, 0);
  EXPECT_EQ(def.Login, "");
  EXPECT_EQ(def.RemoteName, "reporter");
  EXPECT_FALSE(def.UseSelf);

  auto app = GetLinkedLogin(srv(), "REPORTS", "app_reader").value;
  EXPECT_TRUE(app.Exists);
  EXPECT_EQ(app.ServerID, 1);
  EXPECT_EQ(app.LocalPrincipalID, 300);
  EXPECT_EQ(app.Login, "app_reader");
  EXPECT_EQ(app.RemoteName, "app_remote");

  auto sa = GetLinkedLogin(srv(), "REPORTS", "sa").value;
  EXPECT_TRUE(sa.UseSelf);
  EXPECT_EQ(sa.RemoteName, "");

  auto none = GetLinkedLogin(srv(), "LEGACY", "app_reader");
  EXPECT_FALSE(none.err);
  EXPECT_FALSE(none.value.Exists);
  EXPECT_EQ(none.value.RemoteName, "");
}

TEST_F(LinkedServers, FailedMappingQueryIsUnwrapped) {
  Fail("linkedservers.all_default_logins", "mapping read failed");
  Fail("linkedservers.default_login", "mapping read failed");
  auto [ll, err] = GetLinkedLogin(srv(), "REPORTS", "");
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("mapping read failed"), std::string::npos) << err.Message();
  EXPECT_FALSE(err.Message().starts_with("db.get")) << err.Message();
  EXPECT_FALSE(ll.Exists);
}

TEST_F(LinkedServers, AgentOperators) {
  auto [op, err] = GetAgentOperator(srv(), "dba team");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(op.Exists);
  EXPECT_EQ(op.ID, 1);
  EXPECT_EQ(op.EmailAddress, "dba@example.com");

  auto pager = GetAgentOperator(srv(), "Night Pager");
  ASSERT_FALSE(pager.err) << pager.err.Message();  // no address: empty, not a failure
  EXPECT_TRUE(pager.value.Exists);
  EXPECT_EQ(pager.value.EmailAddress, "");

  auto none = GetAgentOperator(srv(), "nobody");
  EXPECT_FALSE(none.err);
  EXPECT_FALSE(none.value.Exists);
  EXPECT_EQ(none.value.Name, "");

  // The look-ups were answered by one read of every operator.
  EXPECT_EQ(Answered("operators.all").size(), 1u);
  EXPECT_EQ(Answered("operators.all").at(0).database, "master");
}

TEST_F(LinkedServers, FailedOperatorQueryIsWrapped) {
  Fail("operators.all");
  Fail("operators.get");
  EXPECT_TRUE(GetAgentOperator(srv(), "DBA Team").err.Message().starts_with("db.get: "));
}

TEST_F(LinkedServers, ServersAndMappingsAreAnsweredFromOneReadOfEach) {
  EXPECT_TRUE(GetLinkedServer(srv(), "REPORTS").value.Exists);
  EXPECT_TRUE(GetLinkedServer(srv(), "LEGACY").value.Exists);
  EXPECT_FALSE(GetLinkedServer(srv(), "nowhere").value.Exists);
  EXPECT_FALSE(GetLinkedServer(srv(), "SIMHOST\\SIM1").value.Exists);  // the instance is no linked server
  EXPECT_EQ(GetLinkedLogin(srv(), "REPORTS", "").value.RemoteName, "reporter");
  EXPECT_TRUE(GetLinkedLogin(srv(), "LEGACY", "").value.UseSelf);  // the mapping a new linked server has
  EXPECT_EQ(GetLinkedLogin(srv(), "REPORTS", "app_reader").value.RemoteName, "app_remote");
  EXPECT_TRUE(GetLinkedLogin(srv(), "REPORTS", "sa").value.UseSelf);
  EXPECT_FALSE(GetLinkedLogin(srv(), "LEGACY", "app_reader").value.Exists);
  EXPECT_FALSE(GetLinkedLogin(srv(), "REPORTS", "nobody").value.Exists);
  for (const char* r : {"linkedservers.all", "linkedservers.all_default_logins", "linkedservers.all_logins"})
    EXPECT_EQ(Answered(r).size(), 1u) << r;
  for (const char* r : {"linkedservers.get", "linkedservers.default_login", "linkedservers.login"})
    EXPECT_EQ(Answered(r).size(), 0u) << r;

  // After a change the mapping is asked for by name, and read as it is now.
  ASSERT_FALSE(srv().Execute("master", "EXEC sp_droplinkedsrvlogin @rmtsrvname = N'REPORTS', @locallogin = N'app_reader'"));
  EXPECT_FALSE(GetLinkedLogin(srv(), "REPORTS", "app_reader").value.Exists);
  EXPECT_EQ(Answered("linkedservers.login").size(), 1u);
}

TEST_F(LinkedServers, NewAgentOperator) {
  auto [op, err] = NewAgentOperator(srv(), "ops", "ops@example.com");
  EXPECT_FALSE(err);
  EXPECT_FALSE(op.Exists);
  EXPECT_EQ(op.EmailAddress, "ops@example.com");
  EXPECT_EQ(NewAgentOperator(srv(), "", "a@b").err.Message(), "name cannot be empty");
  EXPECT_EQ(NewAgentOperator(srv(), "ops", "").err.Message(), "email cannot be empty");
}

}  // namespace
}  // namespace tessaro::ormo
