// The URN rule of every resource type.

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "vorn/config/block_util.h"
#include "vorn/config/job_block.h"
#include "vorn/config/resource_block.h"

namespace tessaro::vorn {
namespace {

using testing::BlockFrom;

// URNs are lower case. A name or type-specific attribute overrides the block id for most types,
// but query_store takes its database attribute or else its id and ignores name. A quote in a
// database user becomes &#39; and a plus &#43;. A missing linked login gives segment 0, while a
// number for database or a missing role leaves an empty segment rather than failing.
TEST(URN, EveryRule) {
  // The variables let bodies use who and db unquoted; who carries a backslash, kept as is in the
  // URN.
  ParseContext ctx = NewParseContext();
  ctx.AddVariable("who", hcl::Value::String("Sales\\Joe"));
  ctx.AddVariable("db", hcl::Value::String("Sales"));
  struct Case {
    const char *type, *id, *body, *want;
  } cases[] = {
      {"agent", "x", "", "/agent/properties"},
      {"login", "Admin", "", "/login/admin"},
      {"login", "x", "name = who", "/login/sales\\joe"},
      {"login", "x", "login = \"L\"", "/login/l"},
      {"login", "x", "name = \"O'Brien\"", "/login/o'brien"},
      {"database", "Sales", "", "/database/sales"},
      {"database", "x", "database = db\nname = \"other\"", "/database/other"},
      {"query_store", "x", "database = \"QS\"", "/query_store/qs"},
      {"query_store", "QS2", "name = \"n\"", "/query_store/qs2"},
      {"server_role", "x", "name = \"Ops\"", "/server_role/ops"},
      {"agent_job", "Nightly", "", "/agent/job/nightly"},
      {"agent_alert", "x", "name = \"Sev 17\"", "/agent/alert/sev 17"},
      {"agent_operator", "DBA", "", "/agent/operator/dba"},
      {"configuration", "x", "name = \"Max Memory\"", "/configuration/max memory"},
      {"linked_server", "REPORTS", "", "/linked_server/reports"},
      {"sql_script", "x", "script_file = \"\"\nfile = \"A.sql\"", "/sql_script/a.sql"},
      {"sql_script", "x", "script = \"SELECT 1\"", "/sql_script/select 1"},
      {"linked_login", "x", "server = \"R\"", "/linked_server/r/login/0"},
      {"linked_login", "x", "server = \"R\"\nlogin = who", "/linked_server/r/login/sales\\joe"},
      {"agent_job_step", "x", "job = \"J\"\nstep_id = 2", "/agent/job/j/step/2"},
      {"agent_job_schedule", "x", "job = \"J\"", "/agent/job/j/schedule"},
      {"server_permission", "x", "permission = \"VIEW SERVER STATE\"\nlogin = \"Mon\"",
       "/server_permission/view server state/grantee/mon"},
      {"server_role_member", "x", "role = \"Ops\"\nlogin = \"Joe\"", "/server_role/ops/member/joe"},
      {"schema", "x", "database = \"D\"\nschema = \"S\"", "/database_schema/db/d/schema/s"},
      {"database_role", "x", "database = \"D\"\nrole = \"R\"", "/database_role/db/d/role/r"},
      {"database_user", "x", "database = db\nuser = \"O'Brien\"", "/database/sales/user/o&#39;brien"},
      {"database_user", "x", "database = \"D\"\nuser = \"a+b\"", "/database/d/user/a&#43;b"},
      {"database_user", "x", "database = 5\nuser = \"U\"", "/database//user/u"},
      {"database_role_member", "x", "database = \"D\"\nrole = \"R\"\nuser = \"U\"", "/database/d/role/r/user/u"},
      {"database_role_member", "x", "database = \"D\"\nuser = \"U\"", "/database/d/role//user/u"},
      {"schema_permission", "x", "database = \"D\"\nschema = \"S\"\nuser = \"U\"\npermission = \"SELECT\"",
       "/schema_permission/db/d/schema/s/user/u/perm/select"},
      {"object_permission", "x",
       "database = \"D\"\nschema = \"S\"\nobject = \"O\"\nuser = \"U\"\npermission = \"EXECUTE\"",
       "/object_permission/db/d/schema/s/obj/o/user/u/perm/execute"},
      {"database_permission", "x", "database = \"D\"\npermission = \"Select\"\nuser = \"U\"",
       "/database/d/permission/grant/select/u"},
      {"database_permission", "x", "database = \"D\"\nschema = \"S\"\npermission = \"Select\"\nuser = \"U\"",
       "/database/d/schema/s/permission/grant/select/u"},
      {"database_permission", "x",
       "database = \"D\"\nschema = \"\"\nobject = \"T\"\npermission = \"Select\"\nuser = \"O'B\"",
       "/database/d/object/t/permission/grant/select/o&#39;b"},
  };
  for (const auto& c : cases) {
    // Builds the block from type, id and body text, then sets its URN with ctx so variable
    // references resolve.
    ResourceBlock rb = BlockFrom(c.type, c.id, c.body);
    base::Error err = rb.SetURNContext(ctx);
    ASSERT_FALSE(err) << c.type << ": " << err.Message();
    EXPECT_EQ(rb.URN, c.want) << c.type << " " << c.body;
  }
}

// Only f is defined here, so references to db and s fail; each expected text is a prefix, because
// the messages go on with more detail.
TEST(URN, Failures) {
  ParseContext ctx = NewParseContext();
  ctx.AddVariable("f", hcl::Value::String("a.sql"));
  struct Case {
    const char *type, *id, *body, *want;
  } cases[] = {
      {"meta", "job_x", "", "contact support: missing urn: job_x"},
      {"login", "", "", "'name' is missing or empty"},
      {"database", "x", "name = \" \"", "database::x @ f.hcl:2,1-11: rb.requirestring: 'name' cannot be empty"},
      {"server_role", "x", "", "missing attribute: name"},
      {"agent_job", "", "", "resource name or attribute 'name' is required"},
      {"sql_script", "x", "script_file = f", "sql_script::x @ f.hcl:2,1-16: rb.maybestring: "},
      {"linked_login", "x", "", "missing attribute: server"},
      {"linked_login", "x", "server = \"s\"\nlogin = \"\"", "linked_login::x @ f.hcl:3,1-11: rb.requirestring: 'login' cannot be empty"},
      {"agent_job_step", "x", "job = \"J\"\nstep_id = \"1\"",
       // present: the value's own fault, not a missing field
       "agent_job_step::x @ f.hcl:3,1-14: a whole number is required, got string"},
      {"agent_job_step", "x", "step_id = 1", "missing 'job' attribute"},
      {"agent_job_step", "x", "job = \"J\"", "missing 'id' attribute"},
      {"server_permission", "x", "permission = \"P\"", "missing attribute: login"},
      {"server_role_member", "x", "login = \"L\"", "missing attribute: role"},
      {"database_user", "x", "database = \"D\"", "required field(s) missing: 'user' in file 'f.hcl' for database_user::x"},
      {"schema", "x", "", "required field(s) missing: 'database', 'schema' in file 'f.hcl' for schema::x"},
      {"database_permission", "x", "database = \"D\"", "required field(s) missing: 'permission', 'user' in file 'f.hcl' for database_permission::x"},
      {"login_typo", "x", "", "file 'f.hcl': invalid resource type for URN: 'login_typo'"},
      // A templated key stops at an attribute it names that does not
      // evaluate, required or not, rather than leaving its segment empty.
      {"schema", "stage", "database = db\nschema = \"stage\"",
       "schema::stage @ f.hcl:2,1-14: f.hcl:2,12-14: Unknown variable; There is no variable named \"db\""},
      {"database_permission", "x", "database = \"D\"\nschema = s\npermission = \"P\"\nuser = \"U\"",
       "database_permission::x @ f.hcl:3,1-11: f.hcl:3,10-11: Unknown variable; There is no variable named \"s\""},
  };
  for (const auto& c : cases) {
    ResourceBlock rb = BlockFrom(c.type, c.id, c.body);
    std::string got = rb.SetURNContext(ctx).Message();
    // Compared by prefix only; a case such as sql_script needs just "rb.maybestring: " to match.
    EXPECT_TRUE(got.starts_with(c.want)) << c.type << "\n got: " << got << "\nwant: " << c.want;
  }
}

// The key keeps the names as written; the URN, as depends_on names the
// resource, is the key in lower case.
TEST(URN, TheKeyKeepsTheNamesAsWritten) {
  // No variables are defined because no body here refers to one.
  ParseContext ctx = NewParseContext();
  struct Case {
    const char *type, *id, *body, *key;
  } cases[] = {
      {"database", "Beta", "", "/database/Beta"},
      {"database", "BETA", "", "/database/BETA"},
      {"database_user", "x", "database = \"Sales\"\nuser = \"O'Brien\"", "/database/Sales/user/O&#39;Brien"},
      {"server_role_member", "x", "role = \"Ops\"\nlogin = \"Joe\"", "/server_role/Ops/member/Joe"},
      {"database_permission", "x", "database = \"D\"\npermission = \"Select\"\nuser = \"U\"",
       "/database/D/permission/grant/Select/U"},
  };
  for (const auto& c : cases) {
    ResourceBlock rb = BlockFrom(c.type, c.id, c.body);
    ASSERT_FALSE(rb.SetURNContext(ctx)) << c.type;
    // Key keeps the case as written and the quote escape, while URN is that same key lower-cased,
    // e.g. "/database/Sales/user/O&#39;Brien" becomes "/database/sales/user/o&#39;brien".
    EXPECT_EQ(rb.Key, c.key) << c.type;
    EXPECT_EQ(rb.URN, base::Lower(c.key)) << c.type;
  }
}

TEST(URN, AJobBlocksKeyIsItsJobsNameAndPlainFormIsLiteral) {
  // A meta block takes its key from its job block's Label, not from the block id "job_nightly".
  ResourceBlock meta = NewResourceBlock("meta", "job_nightly");
  auto job = std::make_shared<JobBlock>();
  job->Label = "Nightly";
  meta.MetaBlock = job;
  // SetURN returns an error, so false here means success.
  EXPECT_FALSE(meta.SetURN());
  EXPECT_EQ(meta.Key, "/agent/job/Nightly");
  EXPECT_EQ(meta.URN, "/agent/job/nightly");
  ResourceBlock login = BlockFrom("login", "x", "name = who");
  // Without a context the variable who cannot be read, so plain SetURN fails for this login.
  EXPECT_TRUE(login.SetURN());
  ResourceBlock user = BlockFrom("database_user", "x", "database = \"D\"\nuser = \"A&B\"");
  EXPECT_FALSE(user.SetURN());
  // Plain SetURN escapes the ampersand as &amp; in the URN.
  EXPECT_EQ(user.URN, "/database/d/user/a&amp;b");
}

}  // namespace
}  // namespace tessaro::vorn
