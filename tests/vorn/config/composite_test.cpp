// The resources that login, user_databases and sql_logins blocks stand for.

#include "vorn/config/composite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "log/capture.h"
#include "testutil/occurrences.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/kit/reading.h"
#include "vorn/config/resource_file.h"
#include "vorn/types/registry.h"

namespace tessaro::vorn {
namespace {

using Strings = std::vector<std::string>;

ParseContext server(std::initializer_list<const char*> dbs) {
  ParseContext ctx = NewParseContext();
  for (const char* d : dbs) ctx.Databases.push_back({d, std::string_view(d) == "master" || std::string_view(d) == "msdb"});
  ctx.DatabasesRead = true;
  return ctx;
}

// "type id urn" of every resource of the file, with the failure if any.
Strings expand(std::string_view src, ParseContext& ctx, std::string* err = nullptr) {
  DSFile out;
  Diagnostics errs = GetResourceBlocksContext(&ctx, src, "f.hcl", out);
  if (err) *err = errs.Error();
  else EXPECT_FALSE(errs.HasError()) << errs.Error();
  Strings lines;
  for (const auto& rb : out.Resources) {
    // Resource blocks carry their file's name, at the top level or nested in
    // a user_databases block; what a login block stands for does not.
    EXPECT_EQ(rb.FileName.empty(), !rb.Exists("in_file")) << rb.ResourceID;
    lines.push_back(rb.ResourceType + " " + rb.ResourceID + " " + rb.URN);
  }
  return lines;
}

TEST(LoginBlock, GoldenExpansion) {
  ParseContext ctx = server({"master", "sales", "a", "b", "c"});
  ctx.ConfiguredDatabases = {"d"};
  DSFile out;
  const char* src = R"(
login "app_user" {
  default_database = "Sales"
  check_policy     = true
  roles            = ["dbcreator"]
  permissions      = ["VIEW SERVER STATE"]
  database "Sales" {
    roles       = ["db_datareader"]
    permissions = ["CONNECT"]
    exec        = ["usp_run", "sales.usp_load"]
    schema "rpt" { permissions = ["SELECT"] }
  }
  database "Missing" { roles = ["x"] }
  user_databases {
    include     = ["A", "B", "D"]
    exclude     = ["b"]
    roles       = ["reader"]
    permissions = ["SELECT"]
    schema "s" { permissions = ["EXECUTE"] }
  }
}
)";
  EXPECT_EQ(expand(src, ctx),
            (Strings{
                "login app_user /login/app_user",
                "server_role_member app_user-role-dbcreator /server_role/dbcreator/member/app_user",
                "server_permission app_user-permission-VIEW SERVER STATE /server_permission/view server state/grantee/app_user",
                "database_user app_user-Sales-user /database/sales/user/app_user",
                "database_role_member app_user-Sales-db_datareader-member /database/sales/role/db_datareader/user/app_user",
                "database_permission app_user-Sales-CONNECT-permission /database/sales/permission/grant/connect/app_user",
                "object_permission app_user-Sales-usp_run-exec /object_permission/db/sales/schema/dbo/obj/usp_run/user/app_user/perm/exec",
                "object_permission app_user-Sales-sales.usp_load-exec /object_permission/db/sales/schema/sales/obj/usp_load/user/app_user/perm/exec",
                "schema_permission app_user-Sales-rpt-SELECT-permission /schema_permission/db/sales/schema/rpt/user/app_user/perm/select",
                "database_user app_user-Missing-user /database/missing/user/app_user",
                "database_role_member app_user-Missing-x-member /database/missing/role/x/user/app_user",
                "database_user app_user-a-user /database/a/user/app_user",
                "database_user app_user-d-user /database/d/user/app_user",
                "database_permission app_user-a-SELECT-permission /database/a/permission/grant/select/app_user",
                "database_permission app_user-d-SELECT-permission /database/d/permission/grant/select/app_user",
                "database_role_member app_user-a-reader-role /database/a/role/reader/user/app_user",
                "database_role_member app_user-d-reader-role /database/d/role/reader/user/app_user",
                "schema_permission app_user-a-s-EXECUTE-permission /schema_permission/db/a/schema/s/user/app_user/perm/execute",
                "schema_permission app_user-d-s-EXECUTE-permission /schema_permission/db/d/schema/s/user/app_user/perm/execute",
            }));
  ASSERT_FALSE(GetResourceBlocksContext(&ctx, src, "f.hcl", out).HasError());
  const ResourceBlock& login = out.Resources[0];
  EXPECT_EQ(login.Ensure, "present");
  EXPECT_EQ(ReadText(login, ParseContext{}, "default_database", true).value(), "Sales");
  EXPECT_EQ(ReadBool(login, "check_policy").value(), true);
  EXPECT_FALSE(login.Exists("sid"));
  EXPECT_FALSE(login.Exists("disabled"));
  EXPECT_EQ(login.GetAttribute("default_database")->range.String(), "f.hcl:2,1-6");
  const ResourceBlock& user = out.Resources[3];
  EXPECT_EQ(user.Ensure, "present");
  EXPECT_FALSE(user.Exists("ensure"));
  EXPECT_EQ(ReadText(user, ParseContext{}, "database", true).value(), "Sales");
  EXPECT_EQ(ReadText(user, ParseContext{}, "default_schema", true).value(), "dbo");
  EXPECT_EQ(ReadText(out.Resources[6], ParseContext{}, "schema", true).value(), "dbo");
  EXPECT_EQ(ReadText(out.Resources[6], ParseContext{}, "permission", true).value(), "exec");
}

TEST(LoginBlock, NamesAndEnsure) {
  ParseContext ctx = server({"Web"});
  EXPECT_EQ(expand("login \"sa\" {}", ctx), Strings{"login sa /login/sa"});
  DSFile out;
  ASSERT_FALSE(GetResourceBlocksContext(&ctx, "login \"sa\" {}\nlogin \"SA2\" {}", "f.hcl", out).HasError());
  EXPECT_EQ(out.Resources[0].Ensure, "alter");
  EXPECT_EQ(out.Resources[1].Ensure, "present");
  ctx.AddVariable("svc", hcl::Value::String("web_svc"));
  EXPECT_EQ(expand("login \"web\" {\n name = svc\n roles = [\"r\"]\n database \"web\" { default_schema = \"app\" }\n}", ctx),
            (Strings{"login web_svc /login/web_svc", "server_role_member web_svc-role-r /server_role/r/member/web_svc",
                     "database_user web_svc-web-user /database/web/user/web_svc"}));
}

// The login block of sa alters it, sa named as the server's collation
// compares names: in other letters too on a server that ignores case, not
// on one that does not.
TEST(LoginBlock, SaAsTheCollationComparesNames) {
  DSFile out;
  ParseContext ctx = server({"Web"});
  ASSERT_FALSE(GetResourceBlocksContext(&ctx, "login \"SA\" {}", "f.hcl", out).HasError());
  EXPECT_EQ(out.Resources[0].Ensure, "alter");
  ParseContext sensitive = server({"Web"});
  sensitive.Collation = "Latin1_General_CS_AS";
  DSFile other;
  ASSERT_FALSE(GetResourceBlocksContext(&sensitive, "login \"SA\" {}\nlogin \"sa\" {}", "f.hcl", other).HasError());
  EXPECT_EQ(other.Resources[0].Ensure, "present");
  EXPECT_EQ(other.Resources[1].Ensure, "alter");
}

// The parse does not ask whether a database exists: the user of every
// database a login block names is a resource, and the target's plan leaves
// out those of a database the server lacks.
TEST(LoginBlock, DatabasesThatDoNotExistAreThePlans) {
  ParseContext ctx = server({"master", "msdb"});
  Strings got = expand(
      "resource \"database\" \"New\" { in_file = true }\n"
      "login \"l\" {\n database \"new\" {}\n database \"gone\" {}\n database \"MSDB\" {}\n user_databases {}\n}",
      ctx);
  EXPECT_EQ(got, (Strings{"database New /database/new", "login l /login/l", "database_user l-new-user /database/new/user/l",
                          "database_user l-gone-user /database/gone/user/l", "database_user l-MSDB-user /database/msdb/user/l",
                          "database_user l-New-user /database/new/user/l"}));
}

TEST(LoginBlock, ExecNeedsAnObject) {
  ParseContext ctx = server({"Sales"});
  std::string err;
  Strings got = expand("resource \"login\" \"x\" { in_file = 1 }\nlogin \"l\" {\n database \"Sales\" { exec = [\"ok\", \"\"] }\n}", ctx, &err);
  EXPECT_EQ(err, "login::l (f.hcl:2): database: exec: object is required: ");
  std::string undeclared;
  expand("login \"l\" { roles = [nope] }", ctx, &undeclared);
  EXPECT_NE(undeclared.find("Unknown variable"), std::string::npos) << undeclared;
  std::string extra;
  expand("login \"l\" { other = 1 }", ctx, &extra);
  EXPECT_NE(extra.find("Unsupported argument"), std::string::npos) << extra;
}

TEST(UserDatabasesBlock, GoldenExpansion) {
  ParseContext ctx = server({"master", "a"});
  ctx.ConfiguredDatabases = {"b"};
  DSFile out;
  const char* src = R"(
user_databases {
  exclude = ["C"]
  resource "database_role" "reader" {
    role    = "reader"
    in_file = true
  }
  resource "schema" "r2" {
    in_file    = true
    schema     = "s"
    database   = "ignored"
    depends_on = []
  }
}
)";
  EXPECT_EQ(expand(src, ctx), (Strings{"database_role database_role-a-reader /database_role/db/a/role/reader",
                                       "schema schema-a-r2 /database_schema/db/a/schema/s",
                                       "database_role database_role-b-reader /database_role/db/b/role/reader",
                                       "schema schema-b-r2 /database_schema/db/b/schema/s"}));
  ASSERT_FALSE(GetResourceBlocksContext(&ctx, src, "f.hcl", out).HasError());
  EXPECT_EQ(ReadText(out.Resources[3], ParseContext{}, "database", true).value(), "b");
  EXPECT_EQ(out.Resources[1].DependsOn, Strings{});
  EXPECT_FALSE(out.Resources[0].DependsOn.has_value());
  EXPECT_EQ(expand("user_databases {\n include = [\"zz\"]\n resource \"schema\" \"x\" { schema = \"s\" }\n}", ctx), Strings{});
}

// A user_databases block, and a login block's user_databases sub-block,
// expand once their file is read: over a database the file creates after
// them too, whose resource each resource in it then follows (the
// dependency written at the block), and nothing is left pending.
TEST(UserDatabasesBlock, ExpandsOverTheDatabasesOfTheWholeFile) {
  struct Case {
    const char* block;
    Strings want;  // "[composite: ]key[ <- dependency (where it is written)]"
  } cases[] = {
      {"user_databases {\n resource \"database_role\" \"r\" {\n  role = \"r\"\n  in_file = 1\n }\n}\n",
       {"/database_role/db/a/role/r", "/database_role/db/New/role/r <- /database/New (f.hcl:1)", "/database/New"}},
      {"login \"l\" {\n user_databases {\n  permissions = [\"CONNECT\"]\n }\n}\n",
       {"login: /login/l", "login: /database/a/user/l", "login: /database/New/user/l <- /database/New (f.hcl:1)",
        "login: /database/a/permission/grant/CONNECT/l",
        "login: /database/New/permission/grant/CONNECT/l <- /database/New (f.hcl:1)", "/database/New"}},
  };
  for (const auto& c : cases) {
    ParseContext ctx = server({"master", "a"});
    DSFile out;
    Diagnostics errs = GetResourceBlocksContext(
        &ctx, std::string(c.block) + "resource \"database\" \"New\" { in_file = 1 }\n", "f.hcl", out);
    ASSERT_FALSE(errs.HasError()) << errs.Error();
    Strings got;
    for (const auto& rb : out.Resources) {
      std::string line = (rb.Composite.empty() ? "" : rb.Composite + ": ") + rb.Key;
      if (rb.DependsOn) line += " <-";
      for (size_t i = 0; i < rb.DependsOn.value_or(Strings{}).size(); ++i)
        line += " " + (*rb.DependsOn)[i] + " (" + FileLine(rb.DependencyRange(i)) + ")";
      got.push_back(std::move(line));
    }
    EXPECT_EQ(got, c.want) << c.block;
    EXPECT_TRUE(out.UserDatabases.empty());
  }
}

// A nested resource is read whether or not a database passes the filter:
// a fault in it shows on a server without such a database too, naming the
// resource and its file.
TEST(UserDatabasesBlock, NestedResourcesAreReadWhetherOrNotADatabaseMatches) {
  const char* src = "user_databases {\n include = [\"a\"]\n resource \"database_role\" \"r\" {\n role = \"x\"\n colour = \"red\"\n }\n}\n";
  ParseContext none = server({"master", "b"});
  std::string err;
  EXPECT_EQ(expand(src, none, &err), Strings{});
  EXPECT_EQ(err,
            "database_role::r (f.hcl:3): invalid field(s): 'colour' (known attributes: database, owner, role; see "
            "docs/resources.md)");
  ParseContext one = server({"master", "a"});
  DSFile out;
  ASSERT_FALSE(GetResourceBlocksContext(&one, src, "f.hcl", out).HasError());
  ASSERT_EQ(out.Resources.size(), 1u);
  std::vector<std::string> faults;
  for (const auto& f : ReadingFaults(out.Resources[0], one)) faults.push_back(f.InPlace().Message());
  EXPECT_EQ(faults, Strings{"invalid field(s): 'colour' (known "
                            "attributes: database, owner, role; see docs/resources.md)"});
  // A valid one without a database expands to nothing and is no fault.
  EXPECT_EQ(expand("user_databases {\n include = [\"a\"]\n resource \"database_role\" \"r\" {\n role = \"x\"\n }\n}\n",
                   none),
            Strings{});
}

TEST(SQLLoginsBlock, ChangesNoLoginAndWarnsWhereLoginsAreProcessed) {
  ResetOnceWarnings();
  ParseContext ctx = NewParseContext();
  log::Capture cap;
  // Read for its tags, or to list the targets: no word of logins.
  EXPECT_EQ(expand("sql_logins {\n is_policy_checked = true\n}", ctx), Strings{});
  EXPECT_EQ(cap.Text(), "");
  ctx.DatabasesRead = true;  // a target processed
  EXPECT_EQ(expand("sql_logins {\n is_policy_checked = true\n}", ctx), Strings{});
  EXPECT_NE(cap.Text().find("WARN  sql_logins block at f.hcl:1,1-13: no SQL logins are known"), std::string::npos)
      << cap.Text();
  EXPECT_EQ(expand("sql_logins {}", ctx), Strings{});
}

TEST(SQLLoginsBlock, WarnsOncePerPassHoweverOftenItIsParsed) {
  auto warnings = [](const log::Capture& cap) { return testutil::Occurrences(cap.Text(), "no SQL logins are known"); };
  ResetOnceWarnings();
  ParseContext ctx = NewParseContext();
  ctx.DatabasesRead = true;
  log::Capture cap;
  // A pass parses the file for each target processed.
  for (int i = 0; i < 3; ++i) expand("sql_logins {\n is_policy_checked = true\n}", ctx);
  EXPECT_EQ(warnings(cap), 1u) << cap.Text();
  expand("\nsql_logins {\n is_policy_checked = true\n}", ctx);  // another block: its own warning
  EXPECT_EQ(warnings(cap), 2u) << cap.Text();
  ResetOnceWarnings();  // the next pass
  expand("sql_logins {\n is_policy_checked = true\n}", ctx);
  EXPECT_EQ(warnings(cap), 3u) << cap.Text();
}

// A composite block takes the attributes of the resource type it shares
// rows with, but those it fills in itself, and its own: a row added to the
// type is an attribute of the block too.
TEST(CompositeSchemas, BlocksTakeTheRowsOfTheirResourceTypes) {
  struct Case {
    std::string_view path, type;
    std::vector<std::string_view> filled, own;
  } cases[] = {
      {"job", "agent_job", {"job"}, {"name", "description"}},
      {"job.step", "agent_job_step", {"job", "step_id", "step"}, {"name", "proxy"}},
      {"job.schedule", "agent_job_schedule", {"job", "schedule"}, {"name"}},
      {"login", "login", {"login"}, {"roles", "permissions"}},
  };
  for (const Case& c : cases) {
    std::set<std::string> want(c.own.begin(), c.own.end());
    for (std::string_view n : HandlerAttributeList(c.type).names())
      if (std::find(c.filled.begin(), c.filled.end(), n) == c.filled.end()) want.emplace(n);
    std::set<std::string> got;
    for (const CompositeSchema& b : CompositeSchemas())
      if (b.path == c.path)
        for (const auto& a : b.schema->attributes) got.insert(a.name);
    EXPECT_EQ(got, want) << c.path;
  }
}

TEST(FilterDatabaseList, IncludeThenExclude) {
  Strings dbs = {"a", "B", "c"};
  struct Case {
    OptTexts include, exclude;
    Strings want;
  } cases[] = {
      {std::nullopt, std::nullopt, {"a", "B", "c"}},
      {Strings{"A", "b", "x"}, Strings{"b"}, {"a"}},
      {Strings{}, std::nullopt, {}},
      {std::nullopt, Strings{"C", "a*"}, {"a", "B"}},
  };
  for (const auto& c : cases) EXPECT_EQ(filterDatabaseList(dbs, c.include, c.exclude), c.want);
}

}  // namespace
}  // namespace tessaro::vorn
