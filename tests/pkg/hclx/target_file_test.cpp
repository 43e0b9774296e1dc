/*
 * Exercises ParseTargetFile, which reads HCL text holding target blocks and at most one
 * target_defaults block into an HCLTargetFile with optional attributes. Good inputs go through
 * parse, which silences logging and fails the test on any error. Bad inputs check three things:
 * the error starts with the file name and names the fault, a single fault is not also logged, and
 * several faults are each logged once while the error only counts them. Targets that clash by
 * name, or by host and database, are refused ignoring case.
 */
#include "pkg/hclx/target_file.h"

#include <gtest/gtest.h>

#include "log/capture.h"

namespace tessaro::hclx {
namespace {

using Strings = std::vector<std::string>;

// Logging is captured so passing cases stay silent. On failure the test is marked failed and an
// empty file is returned, so callers never dereference the error result.
HCLTargetFile parse(const std::string& src) {
  log::Capture quiet;
  auto f = ParseTargetFile(src, "targets.hcl");
  EXPECT_TRUE(f) << f.error().Message();
  return f ? *f : HCLTargetFile{};
}

TEST(ParseTargetFile, EmptyFile) {
  HCLTargetFile f = parse("");
  EXPECT_TRUE(f.Targets.empty());
  EXPECT_FALSE(f.Defaults);
}

TEST(ParseTargetFile, EveryAttribute) {
  HCLTargetFile f = parse(R"(
target_defaults {
  tags = ["Web ", 7]
  connect_timeout = 30
  dial_timeout = "5"
  tessaro_credential = "Admin"
}
target "sql01" {
  fqdn = "sql01.corp,1433"
  database = "Sales"
  tags = ["a", "B"]
  force_tags = true
  skip = false
  ag = true
  connect_timeout = 10
  dial_timeout = 2
  tessaro_credential = "App"
}
target "bare" {}
target "empty" {
  tags = []
  force_tags = false
  database = ""
}
)");
  // Tag elements are turned into text without trimming, so 7 becomes "7" and "Web " keeps its
  // blank. A numeric string such as "5" is read as a whole number.
  ASSERT_TRUE(f.Defaults);
  EXPECT_EQ(f.Defaults->Tags, (Strings{"Web ", "7"}));
  EXPECT_EQ(f.Defaults->ConnectTimeout, 30);
  EXPECT_EQ(f.Defaults->DialTimeout, 5);
  EXPECT_EQ(f.Defaults->CredentialName, "Admin");
  ASSERT_EQ(f.Targets.size(), 3u);
  const HCLTarget& t = f.Targets[0];
  EXPECT_EQ(t.Name, "sql01");
  EXPECT_EQ(t.FQDN, "sql01.corp,1433");  // the comma is the caller's business
  EXPECT_EQ(t.Database, "Sales");
  EXPECT_EQ(t.Tags, (Strings{"a", "B"}));
  EXPECT_EQ(t.ForceTags, true);
  EXPECT_EQ(t.Skip, false);
  EXPECT_EQ(t.AG, true);
  EXPECT_EQ(t.ConnectTimeout, 10);
  EXPECT_EQ(t.DialTimeout, 2);
  EXPECT_EQ(t.CredentialName, "App");
  // Absent attributes stay absent ...
  const HCLTarget& bare = f.Targets[1];
  EXPECT_EQ(bare.Name, "bare");
  // Every optional member of a target written without attributes stays unset; only the name from
  // the label is filled.
  EXPECT_FALSE(bare.FQDN || bare.Database || bare.Tags || bare.ForceTags || bare.Skip || bare.AG ||
               bare.ConnectTimeout || bare.DialTimeout || bare.CredentialName);
  // ... and empty or false ones are values.
  const HCLTarget& empty = f.Targets[2];
  EXPECT_EQ(empty.Tags, Strings{});
  EXPECT_EQ(empty.ForceTags, false);
  EXPECT_EQ(empty.Database, "");
}

TEST(ParseTargetFile, BackslashesReadAsWritten) {
  HCLTargetFile f = parse(R"(
target "a" { fqdn = "host\inst" }
target "b" { fqdn = "host\\inst2" }
)");
  ASSERT_EQ(f.Targets.size(), 2u);
  EXPECT_EQ(f.Targets[0].FQDN, "host\\inst");
  EXPECT_EQ(f.Targets[1].FQDN, "host\\inst2");
}

// Every refusal starts with the file name; the unclosed block only needs that prefix, since an
// empty part matches anything. Attributes are checked per block kind, so fqdn is refused in
// target_defaults, and values must be literals, with no variables or calls.
TEST(ParseTargetFile, Refusals) {
  struct Case {
    const char* src;
    const char* want;  // the start of the error, then a part of it
    const char* part;
  } cases[] = {
      {"target \"a\" {", "targets.hcl:", ""},
      {"x = 1", "targets.hcl:", "Unsupported argument"},
      {"server \"a\" {}", "targets.hcl:", "Unsupported block type"},
      {"target {}", "targets.hcl:", "Missing name for target"},
      {"target \"a\" \"b\" {}", "targets.hcl:", "Extraneous label for target"},
      {"target_defaults {}\ntarget_defaults {}", "targets.hcl:", "Duplicate target_defaults block"},
      {"target_defaults { fqdn = \"x\" }", "targets.hcl:", "Unsupported argument"},
      {"target \"a\" { port = 1 }", "targets.hcl:", "Unsupported argument"},
      {"target \"a\" {\n inner {}\n}", "targets.hcl:", "Unsupported block type"},
      {"target \"a\" { skip = \"maybe\" }", "targets.hcl:", "Incorrect attribute value type"},
      {"target \"a\" { tags = \"web\" }", "targets.hcl:", "Incorrect attribute value type"},
      {"target \"a\" { connect_timeout = 1.5 }", "targets.hcl:", "a whole number is required"},
      {"target_defaults { dial_timeout = 0.5 }", "targets.hcl:", "a whole number is required"},
      {"target \"a\" { fqdn = var.host }", "targets.hcl:", "Variables not allowed"},
      {"target \"a\" { fqdn = upper(\"x\") }", "targets.hcl:", "Function calls not allowed"},
  };
  for (const auto& c : cases) {
    log::Capture logged;
    auto f = ParseTargetFile(c.src, "targets.hcl");
    ASSERT_FALSE(f) << c.src;
    std::string msg = f.error().Message();
    EXPECT_TRUE(msg.starts_with(c.want)) << c.src << ": " << msg;
    EXPECT_NE(msg.find(c.part), std::string::npos) << c.src << ": " << msg;
    // One fault is said once: by the error, not by a log line too.
    EXPECT_EQ(logged.Text(), "") << c.src;
  }
}

TEST(ParseTargetFile, Duplicates) {
  struct Case {
    const char* src;
    const char* dup;  // the text after "duplicate target: ", or "" for no duplicate
  } cases[] = {
      {"target \"A\" {}\ntarget \"a\" {}", "targets.hcl:2: duplicate target: a (first at targets.hcl:1)"},
      {"target \"x\" {}\ntarget \"y\" { fqdn = \"X\" }", "targets.hcl:2: duplicate target: y (first at targets.hcl:1)"},
      {"target \"a\" {\n fqdn = \"h\"\n database = \"d1\"\n}\ntarget \"b\" {\n fqdn = \"h\"\n database = \"d2\"\n}", ""},
      {"target \"a\" {\n fqdn = \"h\"\n database = \"d1\"\n}\ntarget \"b\" {\n fqdn = \"H\"\n database = \"D1\"\n}",
       "targets.hcl:5: duplicate target: b (first at targets.hcl:1)"},
      {"target \"a\" { fqdn = \"h\" }\ntarget \"b\" {\n fqdn = \"h\"\n database = \"d\"\n}", ""},
      {"target \"a\" {\n fqdn = \"h\"\n database = \"\"\n}\ntarget \"b\" { fqdn = \"h\" }", ""},
      {"target \"a\" { fqdn = \"h,1433\" }\ntarget \"b\" { fqdn = \"h:1433\" }", ""},
      {"target \"a\" {}\ntarget \"b\" {}\ntarget \"B\" {}\ntarget \"A\" {}",
       "targets.hcl:3: duplicate target: B (first at targets.hcl:2)"},
  };
  for (const auto& c : cases) {
    log::Capture quiet;
    auto f = ParseTargetFile(c.src, "targets.hcl");
    if (*c.dup == '\0') {
      EXPECT_TRUE(f) << c.src << ": " << f.error().Message();
    } else {
      ASSERT_FALSE(f) << c.src;
      EXPECT_EQ(f.error().Message(), c.dup);
    }
  }
}

// With two faults the error only counts them and names the file. Each fault is logged once as an
// ERROR line with file, line and column range of the offending text, ended by CRLF.
TEST(ParseTargetFile, SeveralFaultsAreEachSaidOnce) {
  log::Capture logged;
  auto f = ParseTargetFile("target \"a\" { skip = \"maybe\" }\ntarget \"b\" { port = 1 }\n", "t.hcl");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(), "2 faults in t.hcl");
  EXPECT_EQ(logged.Text(),
            "ERROR t.hcl:1,21-28: Incorrect attribute value type; Inappropriate value for attribute \"skip\": a bool "
            "is required.\r\n"
            "ERROR t.hcl:2,14-18: Unsupported argument; An argument named \"port\" is not expected here.\r\n");
}

}  // namespace
}  // namespace tessaro::hclx
