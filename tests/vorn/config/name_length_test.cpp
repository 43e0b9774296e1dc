#include "vorn/config/name_length.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format.h"
#include "vorn/testing/agent_runner.h"

namespace tessaro::vorn {
namespace {

using testing::Pass;

TEST(NameLength, CountsUTF16CodeUnits) {
  EXPECT_EQ(NameLength(""), 0u);
  EXPECT_EQ(NameLength("abc"), 3u);
  EXPECT_EQ(NameLength("é"), 1u);        // two bytes
  EXPECT_EQ(NameLength("ＡＢ"), 2u);     // three bytes each
  EXPECT_EQ(NameLength("😀a"), 3u);      // a surrogate pair and one
}

// A name of 129 code units: 64 characters beyond the Basic Multilingual
// Plane (two units each) and one letter. 128 such units still fit.
std::string tooLong() {
  std::string s;
  for (int i = 0; i < 64; ++i) s += "😀";
  return s + "a";
}

class NameLengthTest : public testing::AgentRunner {};

// Every resource type that names a server object refuses a name of 129
// code units while the configuration is read: the pass stops before any
// statement reaches the server, and the error names the resource and file.
TEST_F(NameLengthTest, RefusedBeforeTheFirstStatement) {
  const std::string L = tooLong();
  struct Case {
    std::string file;
    std::string names;  // what the error names: "<what> ... for <type>::<id>"
  } cases[] = {
      {"resource \"login\" \"" + L + "\" {}", "the name is longer than 128 characters for login::" + L},
      {"resource \"login\" \"app\" { default_database = \"" + L + "\" }", "'default_database' is longer than 128 characters for login::app"},
      {"resource \"database\" \"db\" { name = \"" + L + "\" }", "'name' is longer than 128 characters for database::db"},
      {"resource \"database_user\" \"u\" {\n database = \"Sales\"\n user = \"" + L + "\"\n}",
       "'user' is longer than 128 characters for database_user::u"},
      {"resource \"database_role\" \"r\" {\n database = \"Sales\"\n role = \"" + L + "\"\n}",
       "'role' is longer than 128 characters for database_role::r"},
      {"resource \"schema\" \"s\" {\n database = \"Sales\"\n schema = \"" + L + "\"\n}",
       "'schema' is longer than 128 characters for schema::s"},
      {"resource \"database_role_member\" \"m\" {\n database = \"Sales\"\n user = \"dbo\"\n role = \"" + L + "\"\n}",
       "'role' is longer than 128 characters for database_role_member::m"},
      {"resource \"server_role_member\" \"m\" {\n login = \"" + L + "\"\n role = \"dbcreator\"\n}",
       "'login' is longer than 128 characters for server_role_member::m"},
      {"resource \"server_permission\" \"p\" {\n login = \"" + L + "\"\n permission = \"VIEW SERVER STATE\"\n}",
       "'login' is longer than 128 characters for server_permission::p"},
      {"resource \"object_permission\" \"p\" {\n database = \"Sales\"\n schema = \"dbo\"\n object = \"" + L +
           "\"\n user = \"dbo\"\n permission = \"SELECT\"\n}",
       "'object' is longer than 128 characters for object_permission::p"},
      {"resource \"linked_server\" \"" + L + "\" {}", "the name is longer than 128 characters for linked_server::" + L},
      {"resource \"agent_job\" \"" + L + "\" {}", "the name is longer than 128 characters for agent_job::" + L},
      {"resource \"agent_job_step\" \"s\" {\n job = \"nightly\"\n step_id = 1\n step = \"" + L + "\"\n}",
       "'step' is longer than 128 characters for agent_job_step::s"},
      {"resource \"agent_job_schedule\" \"" + L + "\" {\n job = \"nightly\"\n frequency = \"daily\"\n}",
       "the name is longer than 128 characters for agent_job_schedule::" + L},
      {"resource \"agent_alert\" \"a\" {\n severity = 17\n email_operators = [\"DBA Team\", \"" + L + "\"]\n}",
       "'email_operators' is longer than 128 characters for agent_alert::a"},
      {"resource \"agent_operator\" \"" + L + "\" { email = \"x@y\" }",
       "the name is longer than 128 characters for agent_operator::" + L},
      {"job \"" + L + "\" {}", "the job name is longer than 128 characters for job::" + L},
      {"job \"nightly2\" {\n step \"" + L + "\" { command = \"SELECT 1\" }\n}",
       "the name of step 1 is longer than 128 characters for job::nightly2"},
  };
  for (const auto& c : cases) {
    WriteFile("test.hcl", c.file);
    Pass p = RunFiles({"test.hcl"}, true);
    ASSERT_TRUE(p.Error()) << c.file;
    // The resource and its place first, then what is too long.
    size_t f = c.names.rfind(" for ");
    EXPECT_EQ(p.Error().Message(), c.names.substr(f + 5) + " (test.hcl:1): " + c.names.substr(0, f)) << c.file;
    EXPECT_TRUE(p.Lines("SQL: ").empty()) << c.file;
    EXPECT_TRUE(p.Changes().empty()) << c.file << ": " << ::testing::PrintToString(p.Changes());
  }
}

TEST_F(NameLengthTest, A128UnitNameIsAccepted) {
  std::string name = tooLong();
  name.pop_back();  // 128 units
  WriteFile("test.hcl", "resource \"agent_operator\" \"" + name + "\" { email = \"x@y\" }");
  Pass p = RunFiles({"test.hcl"}, true);
  EXPECT_FALSE(p.Error()) << p.Error().Message();
  EXPECT_EQ(p.Changes().size(), 1u) << ::testing::PrintToString(p.Changes());
}

// An attribute a type accepts and never reads names nothing on the server:
// it is not judged, however long. (app_reader owns Sales, so its user is
// made in master.)
TEST_F(NameLengthTest, AnAttributeNothingReadsIsNotJudged) {
  const std::string L = tooLong();
  for (const std::string& file :
       {"resource \"database_user\" \"u\" {\n database = \"master\"\n user = \"app_reader\"\n login = \"" + L +
            "\"\n}",
        "resource \"agent_alert\" \"a\" {\n severity = 17\n database = \"" + L + "\"\n}"}) {
    WriteFile("test.hcl", file);
    Pass p = RunFiles({"test.hcl"}, false);
    EXPECT_FALSE(p.Error()) << file << ": " << p.Error().Message();
  }
}

}  // namespace
}  // namespace tessaro::vorn
