// Parsing resource files and tag files.

#include "vorn/config/resource_file.h"

#include "vorn/kit/reading.h"

#include <gtest/gtest.h>

#include "log/capture.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/config/fs.h"

namespace tessaro::vorn {
namespace {

using Strings = std::vector<std::string>;

// Pairs the parsed file with its diagnostics, since GetResourceBlocksContext fills the file in
// place and returns the diagnostics.
struct Parsed {
  DSFile file;
  Diagnostics errs;
};

// Parses under the name f.hcl, which every expected place and message names; the caller's context
// is updated, so its configured databases can be checked afterward.
Parsed parse(std::string_view src, ParseContext& ctx) {
  Parsed p;
  p.errs = GetResourceBlocksContext(&ctx, src, "f.hcl", p.file);
  return p;
}

// A fresh context from NewParseContext, in variable mode with no variables.
Parsed parse(std::string_view src) {
  ParseContext ctx = NewParseContext();
  return parse(src, ctx);
}

// The one resource of a file that parses cleanly.
ResourceBlock only(std::string_view src) {
  Parsed p = parse(src);
  EXPECT_FALSE(p.errs.HasError()) << src << ": " << p.errs.Error();
  EXPECT_EQ(p.file.Resources.size(), 1u) << src;
  // Returns an empty block when nothing parsed, so the failing expectations above report the
  // problem instead of an index into an empty list.
  return p.file.Resources.empty() ? ResourceBlock{} : p.file.Resources[0];
}

TEST(ResourceFile, EveryResourceKnowsWhereItStands) {
  ParseContext ctx = NewParseContext();
  Parsed p = parse(
      "# databases\n"
      "resource \"database\" \"sales\" {}\n"
      "\n"
      "login \"app\" {\n"
      "  roles = [\"dbcreator\"]\n"
      "}\n"
      "user_databases {\n"
      "  resource \"database_role\" \"reporting\" { role = \"reporting\" }\n"
      "}\n"
      "job \"nightly\" { name = \"Nightly Backup\" }\n",
      ctx);
  ASSERT_FALSE(p.errs.HasError()) << p.errs.Error();
  Strings places;
  for (const auto& rb : p.file.Resources) places.push_back(rb.Place());
  EXPECT_EQ(places, (Strings{"database::sales (f.hcl:2)", "login::app (f.hcl:4)",
                             "server_role_member::app-role-dbcreator (f.hcl:4)",
                             "database_role::database_role-sales-reporting (f.hcl:8)",
                             // a job block is named as written, not as its resource
                             "job::nightly (f.hcl:10)"}));
  EXPECT_EQ(ResourceBlock{}.Place(), "::");  // a block made in code has no place
}

TEST(ResourceFile, EmptyFile) {
  Parsed p = parse("");
  EXPECT_FALSE(p.errs.HasError());
  EXPECT_TRUE(p.file.Tags.empty());
  EXPECT_TRUE(p.file.Resources.empty());
}

TEST(ResourceFile, EnsureDefaults) {
  struct Case {
    const char *src, *ensure;
  } cases[] = {
      {"resource \"login\" \"sa\" {}", "alter"},
      {"resource \"login\" \"SA\" {}", "present"},
      {"resource \"database\" \"model\" {}", "alter"},
      {"resource \"database\" \"Model\" {}", "present"},
      {"resource \"configuration\" \"x\" {}", "alter"},
      {"resource \"configuration\" \"x\" { ensure = \"present\" }", "present"},
      {"resource \"login\" \"x\" {}", "present"},
      {"resource \"login\" \"x\" { ensure = \" absent \" }", "absent"},
      {"resource \"login\" \"x\" { ensure = \"\" }", "present"},
  };
  // A missing or empty ensure becomes present, except alter for the sa login, the model database
  // and any configuration resource; SA and Model take present, so that match is case-sensitive. A
  // given ensure is trimmed and then taken out of the attributes.
  for (const auto& c : cases) {
    ResourceBlock rb = only(c.src);
    EXPECT_EQ(rb.Ensure, c.ensure) << c.src;
    EXPECT_FALSE(rb.Exists("ensure")) << c.src;
    EXPECT_EQ(rb.FileName, "f.hcl");
  }
}

TEST(ResourceFile, ValidationCollectsEveryResource) {
  Parsed p = parse(
      "resource \"login\" \"a\" { ensure = \"Present\" }\n"
      "resource \"login\" \"\" { name = \"Joe\" }\n"
      "resource \"login\" \"b\" { ensure = \"gone\" }\n");
  // Ensure values are case-sensitive, so Present is refused. The empty id is an error too, yet all
  // three blocks are kept, and the nameless one still gets its URN from its name, lowercased.
  ASSERT_EQ(p.errs.size(), 3u) << p.errs.Error();
  EXPECT_EQ(p.errs[0].Message(), "login::a (f.hcl:1): invalid ensure: 'Present' (one of: absent, present, alter)");
  EXPECT_EQ(p.errs[1].Message(), "login:: (f.hcl:2): empty resource name");
  EXPECT_EQ(p.errs[2].Message(), "login::b (f.hcl:3): invalid ensure: 'gone' (one of: absent, present, alter)");
  ASSERT_EQ(p.file.Resources.size(), 3u);
  EXPECT_EQ(p.file.Resources[1].URN, "/login/joe");
}

TEST(ResourceFile, EnsureIsAlwaysLiteral) {
  ParseContext ctx = NewParseContext();
  ctx.AddVariable("e", hcl::Value::String("absent"));
  Parsed p = parse("resource \"login\" \"a\" {}\nresource \"login\" \"x\" { ensure = e }\nresource \"login\" \"b\" {}", ctx);
  // ensure is decoded without variables although the context defines e, so that block is reported
  // and dropped while its neighbours parse.
  ASSERT_EQ(p.errs.size(), 1u);
  EXPECT_TRUE(p.errs.Error().starts_with("login::x (f.hcl:2): f.hcl:2,33-34: Variables not allowed")) << p.errs.Error();
  EXPECT_EQ(p.file.Resources.size(), 2u);
}

TEST(ResourceFile, EveryFaultNamesItsBlockAndLine) {
  // 129 one-byte letters, one unit over the 128 limit.
  const std::string L(129, 'n');
  struct Case {
    std::string src, want;
  } cases[] = {
      {"resource \"login\" \"x\" {\n  ensure = \"Present\"\n}",
       "login::x (f.hcl:1): invalid ensure: 'Present' (one of: absent, present, alter)"},
      {"\nresource \"server_role_member\" \"m\" { login = \"l\" }",
       "server_role_member::m (f.hcl:2): missing attribute: role"},
      // A misspelt attribute is the fault, not the one it misspells.
      {"\nresource \"server_role_member\" \"m\" {\n  login = \"l\"\n  rol = \"sysadmin\"\n}",
       "server_role_member::m (f.hcl:2): unknown attribute: 'rol' (server_role_member does not read it): a "
       "misspelling of 'role'?"},
      // Two edits from a short name are still likely a misspelling of it.
      {"\nresource \"server_role_member\" \"m\" {\n  login = \"l\"\n  rloe = \"sysadmin\"\n}",
       "server_role_member::m (f.hcl:2): unknown attribute: 'rloe' (server_role_member does not read it): a "
       "misspelling of 'role'?"},
      // A field that is there but cannot be read: its value's fault, where
      // the value stands.
      {"resource \"server_role_member\" \"m\" {\n  login = who\n  role = \"r\"\n}",
       "server_role_member::m (f.hcl:1): f.hcl:2,11-14: Unknown variable; "},
      {"resource \"agent_job_step\" \"s\" {\n job = \"j\"\n step_id = \"1\"\n}",
       "agent_job_step::s (f.hcl:1): f.hcl:3,2-15: a whole number is required, got string"},
      {"resource \"database\" \"d\" { name = \"" + L + "\" }",
       "database::d (f.hcl:1): 'name' is longer than 128 characters"},
      {"resource \"sql_script\" \"q\" {}", "sql_script::q (f.hcl:1): 'script_file' is missing or empty"},
      {"job \"nightly\" {\n  schedule \"m\" {\n    interval = \"15m\"\n  }\n}",
       "job::nightly (f.hcl:1): schedule \"m\": frequency is required"},
  };
  // Each message begins with type::id and the block's line; a fault in a value adds the value's
  // own range after it. Only the start is compared, since some messages go on with more text.
  for (const auto& c : cases) {
    Parsed p = parse(c.src);
    ASSERT_EQ(p.errs.size(), 1u) << c.src << ": " << p.errs.Error();
    EXPECT_TRUE(p.errs[0].Message().starts_with(c.want)) << c.src << "\n got: " << p.errs[0].Message()
                                                         << "\nwant: " << c.want;
  }
}

// A misspelt variable: its place said once, and the known variable it most
// likely means named.
TEST(ResourceFile, AnUnknownVariableIsPlacedOnceWithTheNearestKnownName) {
  ParseContext ctx = NewParseContext();
  ctx.AddVariable("app_database", hcl::Value::String("Sales"));
  ctx.AddVariable("region", hcl::Value::String("east"));
  // A bare reference and one inside an interpolation both report the place once and suggest
  // app_database, the closer of the two known names.
  for (const char* value : {"app_databse", "\"${app_databse}_archive\""}) {
    Parsed p = parse(std::string("resource \"database\" \"app\" {\n  name = ") + value + "\n}", ctx);
    ASSERT_EQ(p.errs.size(), 1u) << p.errs.Error();
    const std::string message = p.errs[0].Message();
    EXPECT_TRUE(message.starts_with("database::app (f.hcl:1): f.hcl:2,")) << message;
    // No second occurrence of the place, so wrapping did not repeat the range.
    EXPECT_EQ(message.find("f.hcl:2,", message.find("f.hcl:2,") + 1), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with(": Unknown variable; There is no variable named \"app_databse\". Did you mean "
                                  "\"app_database\"?"))
        << message;
  }
}

TEST(ResourceFile, AFaultHidesNoOtherFaultOfTheFile) {
  Parsed p = parse(
      "resource \"login\" \"a\" { ensure = \"Present\" }\n"
      "resource \"server_role_member\" \"m\" { login = \"l\" }\n"
      "resource \"login\" \"ok\" {}\n"
      "resource \"agent_job_step\" \"s\" { job = \"j\" }\n");
  ASSERT_EQ(p.errs.size(), 3u) << p.errs.Error();
  EXPECT_EQ(p.errs[0].Message(), "server_role_member::m (f.hcl:2): missing attribute: role");
  EXPECT_TRUE(p.errs[1].Message().starts_with("agent_job_step::s (f.hcl:4): missing 'id' attribute"))
      << p.errs[1].Message();
  EXPECT_EQ(p.errs[2].Message(), "login::a (f.hcl:1): invalid ensure: 'Present' (one of: absent, present, alter)");
  EXPECT_EQ(p.file.Resources.size(), 2u);
}

TEST(ResourceFile, DependsOnAndForVersions) {
  ParseContext ctx = NewParseContext();
  ctx.AddVariable("dep", hcl::Value::String("/login/x"));
  // An explicit empty depends_on gives an empty list, distinct from an unset one. Variables are
  // evaluated and text is kept as written (/Login/Y), a number in for_versions becomes text, and
  // both attributes leave the attribute map. A single string instead of a list is an error.
  Parsed p = parse(
      "resource \"login\" \"a\" { depends_on = [] }\n"
      "resource \"login\" \"b\" {}\n"
      "resource \"login\" \"c\" {\n depends_on = [dep, \"/Login/Y\"]\n for_versions = [\"2019\", 2022]\n}\n",
      ctx);
  ASSERT_FALSE(p.errs.HasError()) << p.errs.Error();
  auto& r = p.file.Resources;
  EXPECT_EQ(r[0].DependsOn, Strings{});
  EXPECT_FALSE(r[1].DependsOn.has_value());
  EXPECT_FALSE(r[1].ForVersions.has_value());
  EXPECT_EQ(r[2].DependsOn, (Strings{"/login/x", "/Login/Y"}));
  EXPECT_EQ(r[2].ForVersions, (Strings{"2019", "2022"}));
  EXPECT_FALSE(r[2].Exists("depends_on"));
  EXPECT_FALSE(r[2].Exists("for_versions"));
  EXPECT_TRUE(parse("resource \"login\" \"a\" { depends_on = \"/login/x\" }").errs.HasError());
}

TEST(ResourceFile, BackslashesInQuotedTextsAndHeredocs) {
  // Backslashes in quoted text are kept literally: \n stays backslash and n, a doubled backslash
  // still gives one, and a backslash before the closing quote does not escape it. The heredoc
  // loses its final newline, and the sql_script's URN is its lowercased script text.
  ResourceBlock rb = only(
      "resource \"sql_script\" \"x\" {\n"
      "  path = \"C:\\new\\temp\"\n"
      "  two = \"a\\\\b\"\n"
      "  trailing = \"x\\\"\n"
      "  login = \"DOM\\joe\"\n"
      "  script = <<EOT\nBACKUP DATABASE d TO DISK='C:\\bak\\x.bak'\nEOT\n"
      "}\n");
  EXPECT_EQ(ReadText(rb, ParseContext{}, "path", true).value(), "C:\\new\\temp");
  EXPECT_EQ(ReadText(rb, ParseContext{}, "two", true).value(), "a\\b");
  EXPECT_EQ(ReadText(rb, ParseContext{}, "trailing", true).value(), "x\\");
  EXPECT_EQ(ReadText(rb, ParseContext{}, "login", true).value(), "DOM\\joe");
  EXPECT_EQ(ReadText(rb, ParseContext{}, "script", true).value(), "BACKUP DATABASE d TO DISK='C:\\bak\\x.bak'");
  EXPECT_EQ(rb.URN, "/sql_script/backup database d to disk='c:\\bak\\x.bak'");
}

TEST(ResourceFile, SyntaxErrorsAreAllReported) {
  // Both blocks' syntax errors are kept with their file positions; Error() gives the first and
  // counts the rest.
  Parsed p = parse("resource \"login\" \"a\" {\n x = \n}\nresource \"login\" \"b\" {\n y = = 2\n}\n");
  ASSERT_EQ(p.errs.size(), 2u) << p.errs.Error();
  for (const auto& e : p.errs) EXPECT_TRUE(e.Message().starts_with("f.hcl:")) << e.Message();
  EXPECT_TRUE(p.errs.Error().ends_with(", and 1 other diagnostic(s)")) << p.errs.Error();
  EXPECT_EQ(p.errs.Error(), p.errs[0].Message() + ", and 1 other diagnostic(s)");
}

TEST(ResourceFile, SchemaAndDecodingErrorsAreTheParsersTexts) {
  struct Case {
    const char *src, *want;
  } cases[] = {
      {"other = 1", "f.hcl:1,1-6: Unsupported argument"},
      {"thing \"a\" {}", "f.hcl:1,1-6: Unsupported block type"},
      {"resource \"login\" {}", "f.hcl:1,18-19: Missing resourceid for resource"},
      {"resource \"login\" \"a\" {\n nested {}\n}", "f.hcl:2,2-8: Unexpected \"nested\" block"},
      {"tags = \"one\"", "f.hcl:1,8-13: Incorrect attribute value type"},
  };
  // Only the start is compared: these are the parser's own texts with their positions.
  for (const auto& c : cases) {
    Parsed p = parse(c.src);
    ASSERT_TRUE(p.errs.HasError()) << c.src;
    EXPECT_TRUE(p.errs[0].Message().starts_with(c.want)) << c.src << ": " << p.errs[0].Message();
  }
}

TEST(ResourceFile, TagsVariablesAndConfiguredDatabases) {
  ParseContext ctx = NewParseContext();
  ctx.Databases.push_back({"Sales", false});
  ctx.AddVariable("env", hcl::Value::String("prod"));
  log::Capture cap;
  log::SetLevel(log::TRACE);
  // tags evaluates variables and turns numbers into text. Dev is added and logged at trace; x
  // names sales, which the server has, so it is not added; the absent block adds nothing; y is
  // counted by its database attribute, Web. The variable block is not a resource, hence four.
  Parsed p = parse(
      "tags = [env, 5]\n"
      "variable \"v\" { value = 1 }\n"
      "resource \"database\" \"Dev\" {}\n"
      "resource \"database\" \"x\" { name = \"sales\" }\n"
      "resource \"database\" \"gone\" { ensure = \"absent\" }\n"
      "resource \"database\" \"y\" { database = \"Web\" }\n",
      ctx);
  ASSERT_FALSE(p.errs.HasError()) << p.errs.Error();
  EXPECT_EQ(p.file.Tags, (Strings{"prod", "5"}));
  EXPECT_EQ(p.file.Resources.size(), 4u);
  EXPECT_EQ(ctx.ConfiguredDatabases, (Strings{"Dev", "Web"}));
  EXPECT_NE(cap.Text().find("added configured database: Dev"), std::string::npos) << cap.Text();
}

// Parsing reads no resource by its type: what the run creates is the
// target's plan's to gather, once.
TEST(ResourceFile, ParsingReadsNoResource) {
  ParseContext ctx = NewParseContext();
  ctx.AddVariable("db", hcl::Value::String("Sales"));
  // The counter sees reads made while it lives; none happen, even for the block whose database is
  // a variable.
  ReadCounter reads;
  Parsed p = parse(
      "resource \"database\" \"Sales\" {}\n"
      "resource \"database_user\" \"a\" {\n  database = db\n  user = \"app\"\n}\n"
      "resource \"database_user\" \"b\" {\n  database = \"Sales\"\n  user = \"old\"\n  ensure = \"absent\"\n}\n",
      ctx);
  ASSERT_FALSE(p.errs.HasError()) << p.errs.Error();
  EXPECT_EQ(p.file.Resources.size(), 3u);
  EXPECT_TRUE(reads.All().empty());
}

TEST(ResourceFile, ContextIsRequiredAndGainsAVariableMap) {
  DSFile out;
  // A null context is refused with the file named; parsing switches a literal context to variable
  // mode.
  EXPECT_EQ(GetResourceBlocksContext(nullptr, "", "f.hcl", out).Error(), "missing context: f.hcl");
  ParseContext literal;
  EXPECT_FALSE(GetResourceBlocksContext(&literal, "resource \"login\" \"a\" {}", "f.hcl", out).HasError());
  EXPECT_EQ(literal.Context.mode, hcl::EvalContext::Mode::Variables);
}

TEST(ResourceFile, JobBlocksParseBesideResources) {
  // A job block becomes a meta resource: its id is job_ plus the lowercased name, its URN lies
  // under /agent/job, and its decoded block is kept in MetaBlock.
  Parsed p = parse("resource \"login\" \"a\" {}\njob \"Nightly\" {}\n");
  ASSERT_FALSE(p.errs.HasError()) << p.errs.Error();
  ASSERT_EQ(p.file.Resources.size(), 2u);
  EXPECT_EQ(p.file.Resources[1].ResourceType, "meta");
  EXPECT_EQ(p.file.Resources[1].ResourceID, "job_nightly");
  EXPECT_EQ(p.file.Resources[1].URN, "/agent/job/nightly");
  EXPECT_NE(p.file.Resources[1].MetaBlock, nullptr);
  // A decoding error of the block stops the file.
  Parsed bad = parse("job \"J\" {\n  enabled = \"often\"\n}\n");
  EXPECT_TRUE(bad.errs.HasError());
}

TEST(ResourceFile, ReadsThroughTheConfigurationFileSystem) {
  auto mem = std::make_shared<base::MemFS>();
  ASSERT_FALSE(mem->MkdirAll("nodes", 0700));
  ASSERT_FALSE(mem->WriteFile("nodes/a.hcl", "resource \"login\" \"a\" { name = \"C:\\x\" }", 0600));
  SetFS(mem);
  ParseContext ctx = NewParseContext();
  DSFile out;
  // The file is read through the file system set by SetFS; the backslash and capital in
  // nodes\A.hcl still reach nodes/a.hcl.
  Diagnostics errs = GetResourceBlocksFileContext(&ctx, "nodes\\A.hcl", out);
  EXPECT_FALSE(errs.HasError()) << errs.Error();
  ASSERT_EQ(out.Resources.size(), 1u);
  EXPECT_EQ(out.Resources[0].URN, "/login/c:\\x");
  DSFile missing;
  errs = GetResourceBlocksFileContext(&ctx, "nodes/b.hcl", missing);
  ASSERT_EQ(errs.size(), 1u);
  // A missing file yields one diagnostic, the read error, and no resources.
  EXPECT_TRUE(errs.Error().starts_with("fs.readfile: open nodes/b.hcl")) << errs.Error();
  EXPECT_TRUE(missing.Resources.empty());
  EXPECT_EQ(ReadFileRaw("nodes/a.hcl").value(), "resource \"login\" \"a\" { name = \"C:\\x\" }");
  // Puts the OS file system back, held by a shared_ptr with an empty deleter because OSFS() is not
  // owned here.
  SetFS(std::shared_ptr<base::FS>(&base::OSFS(), [](base::FS*) {}));
}

TEST(TagFile, TagsAreLiteral) {
  // GetTags decodes only tags: the unknown variable in the resource block goes unread, but a
  // variable inside tags is refused, and syntax errors carry the file position.
  auto [tags, errs] = GetTags("tags = [\"a\", \"B\\c\"]\nresource \"login\" \"x\" { bad = nope }", "tags/a.hcl");
  EXPECT_FALSE(errs.HasError()) << errs.Error();
  EXPECT_EQ(tags, (Strings{"a", "B\\c"}));
  auto [none, ok] = GetTags("", "t.hcl");
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(ok.HasError());
  auto [bad, verr] = GetTags("tags = [env]", "t.hcl");
  ASSERT_TRUE(verr.HasError());
  EXPECT_NE(verr.Error().find("Variables not allowed"), std::string::npos) << verr.Error();
  auto [syn, serr] = GetTags("tags = [", "t.hcl");
  EXPECT_TRUE(serr.Error().starts_with("t.hcl:")) << serr.Error();
}

TEST(ResourceBlock, StringRendersEscaped) {
  ResourceBlock rb = only("resource \"login\" \"o'b\" {\n name = \"a<b\"\n n = 5\n}");
  // String escapes HTML characters in the id and values, prints ensure, lists attributes sorted by
  // name and shows a non-text value by its range.
  EXPECT_EQ(rb.String(), "resource \"login\" \"o&#39;b\"\n  ensure = present\n  n = f.hcl:3,2-7\n  name = a&lt;b\n");
}

}  // namespace
}  // namespace tessaro::vorn

namespace tessaro::vorn {

// A database named by both name and database is one database everywhere:
// the one its handler creates is the one a user_databases block expands
// over and the one its URN names.
TEST(ResourceFile, NameBesideDatabaseIsOneDatabaseEverywhere) {
  ParseContext ctx = NewParseContext();
  DSFile out;
  // name wins over database: the URN and the configured list use Alpha, and Beta is not
  // configured.
  Diagnostics diags = GetResourceBlocksContext(
      &ctx, "resource \"database\" \"x\" {\n  name = \"Alpha\"\n  database = \"Beta\"\n}\n", "f.hcl", out);
  ASSERT_FALSE(diags.HasError()) << diags.AsError().Message();
  ASSERT_EQ(out.Resources.size(), 1u);
  EXPECT_EQ(out.Resources[0].URN, "/database/alpha");
  EXPECT_EQ(ctx.ConfiguredDatabases, Strings{"Alpha"});
}

}  // namespace tessaro::vorn
