// Faults of server and database objects that the configuration alone
// decides, and references that resolve nowhere, each placed after a valid
// change of an earlier resource: the handlers once met them only after
// that change went out. Now test and apply --confirm alike refuse the
// target, naming the file and line, and the journal holds no change.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/format.h"
#include "e2e/e2e_fixture.h"

namespace tessaro::e2e {
namespace {

struct ReadingCase {
  // The naming lambda below turns this into the test's name, so it has to be unique in the table
  // and made only of letters, digits and underscores, as gtest requires of parameter names.
  std::string name;
  std::string bad;                // the resource of the node file, at its line 1
  // Each text must occur somewhere in the output of both runs. Their order and their position in
  // the output are not checked.
  std::vector<std::string> want;  // texts the output of both runs holds
  // Appended after the configuration change in defaults.hcl, so the earlier change stays first
  // whatever a case adds.
  std::string setup = {};         // valid resources it needs, in defaults.hcl
};

// gtest finds this overload by argument-dependent lookup. It prints only the name, so a failing
// case does not dump its resource body.
void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

// Used both to write the file and to build the expected places, so the path the test writes and
// the path it looks for are the same string.
const std::string kNodeFile = "nodes/SIMHOST.hcl";

std::string Block(const std::string& type, const std::string& id, const std::string& body) {
  return base::Sprintf("resource \"%s\" \"%s\" {\n%s}\n", type, id, body);
}

// The place every message about the node file's resource starts with, and
// the place of its attribute on line n.
std::string At(const std::string& type, const std::string& id, int line = 0) {
  // With type database and id NewDb this gives database::NewDb (nodes/SIMHOST.hcl:1): followed by
  // a space. The line is 1 because the block header opens the file.
  std::string place = base::Sprintf("%s::%s (%s:1): ", type, id, kNodeFile);
  return line == 0 ? place : place + base::Sprintf("%s:%d,", kNodeFile, line);
}

std::vector<ReadingCase> ReadingCases() {
  // The linked server REMOTE1 that LinkedLoginUseSelfAndRemoteLogin names. It is passed as that
  // case's setup, so the server reference resolves and use_self together with remote_login is the
  // case's only fault.
  const std::string remote = Block("linked_server", "REMOTE1", "  provider = \"MSOLEDBSQL\"\n  data_source = \"h1\"\n");
  // CredentialNotInTheVault joins place and message into one text, so its message must follow the
  // place directly. ProviderLongerAsSent's value is a space and 128 p's, 129 characters in all.
  // CompatibilityLevelOutOfRange's 99999999999 lies beyond the 32-bit integer range and must still
  // be echoed whole.
  return {
      {"LinkedServerCollationPair",
       Block("linked_server", "REMOTE2",
             "  data_source = \"h2\"\n  collation_compatible = true\n  collation_name = \"Latin1_General_CI_AS\"\n"),
       {At("linked_server", "REMOTE2", 4), "collation_name can't be set and collation_compatible be true"}},
      {"LinkedLoginUseSelfAndRemoteLogin",
       Block("linked_login", "l", "  server = \"REMOTE1\"\n  use_self = true\n  remote_login = \"bob\"\n"),
       {At("linked_login", "l", 4), "can't set use_self and remote login information"},
       remote},
      {"CompatibilityLevelNoReleaseKnows", Block("database", "NewDb", "  compatibility_level = 999\n"),
       {At("database", "NewDb", 2), "invalid level: 999"}},
      {"CompatibilityLevelOutOfRange", Block("database", "NewDb", "  compatibility_level = 99999999999\n"),
       {At("database", "NewDb", 2), "invalid level: 99999999999"}},
      {"QueryStoreNegativeSize", Block("query_store", "Sales", "  size_mb = -5\n"),
       {At("query_store", "Sales", 2), "size_mb can't be negative: -5"}},
      {"QueryStoreUnknownUnit", Block("query_store", "Sales", "  size_map = { \"10GB\" = \"1XB\" }\n"),
       {At("query_store", "Sales", 2)}},
      {"SnapshotIsolationOnMsdb", Block("database", "msdb", "  rcsi = true\n"),
       {At("database", "msdb", 2), "READ_COMMITTED_SNAPSHOT can't be switched on in master, tempdb or msdb"}},
      {"QueryStoreOnMaster", Block("query_store", "master", "  size_mb = 100\n"),
       {At("query_store", "master"), "query store is invalid in master and tempdb"}},
      {"SIDNotHex", Block("login", "sidz", "  tessaro_credential = \"ok-cred\"\n  sid = \"0xZZ\"\n"),
       {At("login", "sidz", 3), "the SID from the sid attribute is not 0x and 1 to 85 bytes in hexadecimal: 0xZZ"}},
      {"SIDAWord", Block("login", "sidw", "  tessaro_credential = \"ok-cred\"\n  sid = \"hello\"\n"),
       {At("login", "sidw", 3), "hexadecimal: hello"}},
      {"CredentialNotInTheVault", Block("login", "nocred", "  tessaro_credential = \"nope\"\n"),
       {At("login", "nocred") + "vault credential: not found: 'nope'"}},
      {"ProviderLongerAsSent",
       Block("linked_server", "REMOTE2", "  provider = \" " + std::string(128, 'p') + "\"\n"),
       {At("linked_server", "REMOTE2"), "'provider' is longer than 128 characters"}},
      {"JobOperatorNowhere", Block("agent_job", "j", "  operator = \"DBA\"\n"),
       {At("agent_job", "j"), "The specified @operator_name ('DBA') does not exist."}},
      {"AlertOperatorNowhere",
       Block("agent_alert", "a", "  severity = 17\n  email_operators = [\"DBA\"]\n"),
       {At("agent_alert", "a"), "The specified @operator_name ('DBA') does not exist."}},
      {"StepJobNowhere", Block("agent_job_step", "n-1", "  job = \"nightly\"\n  step_id = 1\n  step = \"one\"\n"),
       {At("agent_job_step", "n-1"), "The specified @job_name ('nightly') does not exist."}},
      {"LinkedLoginServerNowhere", Block("linked_login", "l", "  server = \"NOPE\"\n  use_self = true\n"),
       {At("linked_login", "l"), "The server 'NOPE' does not exist. Use sp_helpserver to show available servers."}},
      {"UserLoginNowhere", Block("database_user", "ghost", "  database = \"Sales\"\n  user = \"ghost\"\n"),
       {At("database_user", "ghost"), "'ghost' is not a valid login or you do not have permission."}},
      {"RoleMemberEmptyUser",
       Block("database_role_member", "m", "  database = \"Sales\"\n  role = \"r\"\n  user = \"\"\n"),
       {At("database_role_member", "m"), "user is required"}},
      {"UserBlankName", Block("database_user", "u", "  database = \"Sales\"\n  user = \"  \"\n"),
       {At("database_user", "u", 3), "'user' cannot be empty"}},
      {"PermissionNotWords",
       Block("server_permission", "p", "  login = \"sa\"\n  permission = \"VIEW SERVER STATE; SHUTDOWN\"\n"),
       {At("server_permission", "p", 3), "invalid permission 'VIEW SERVER STATE; SHUTDOWN'"}},
      {"DatabasePermissionOnASchema",
       Block("database_permission", "p",
             "  database = \"Sales\"\n  user = \"dbo\"\n  permission = \"SELECT\"\n  schema = \"dbo\"\n"),
       {At("database_permission", "p", 5), "'schema' can't be given for a permission on the whole database"}},
      {"ScriptWithoutTestQuery", Block("sql_script", "s", "  file = \"x.sql\"\n"),
       {At("sql_script", "s"), "test_query"}},
  };
}

// Fixture for this table: TableTest's helpers plus the parameter interface that hands each test
// one ReadingCase.
class ReadingRefusalTest : public TableTest, public ::testing::WithParamInterface<ReadingCase> {
 protected:
  // Stores the credential ok-cred, which SIDNotHex and SIDAWord name, so the SID is their only
  // fault. CredentialNotInTheVault names nope, which is never stored. Then it declares the target
  // sim in targets.hcl.
  void Prepare() override {
    Vault("ok-cred", "", "Ok-Pa55word-1");
    Config("targets.hcl", Target("sim"));
  }
};

// For each case, both commands must refuse with the expected texts and show no trace of the
// earlier change. Afterwards the server's journal must hold no change statement.
TEST_P(ReadingRefusalTest, NothingIsSentAfterAnEarlierValidChange) {
  const ReadingCase& c = GetParam();
  // A valid change that the pass would make before it reaches the fault.
  Config("defaults.hcl",
         "resource \"configuration\" \"cost threshold for parallelism\" {\n  value = 50\n}\n" + c.setup);
  Config(kNodeFile, c.bad);
  // test runs first, then apply with --confirm, against the same server. args[0] labels each
  // failure with the run that broke.
  for (std::vector<std::string> args : {std::vector<std::string>{"test"}, {"apply", "--confirm"}}) {
    Outcome o = Check(args);
    EXPECT_EQ(o.status, 1) << args[0] << ":\n" << o.out;
    // Each wanted text is searched for on its own. A miss prints the run, the missing text and the
    // whole output.
    for (const auto& w : c.want) EXPECT_NE(o.out.find(w), std::string::npos) << args[0] << ": " << w << "\n" << o.out;
    ExpectEachPlaceOnce(o);
    // The earlier change is never even reported: the target stops before its first resource.
    EXPECT_EQ(o.out.find("should be 50"), std::string::npos) << args[0] << ":\n" << o.out;
  }
  // Checked once, after both runs. Journal entries for which IsChangeStatement is false may
  // remain; any change statement fails the test.
  for (const auto& e : server_->journal().Entries()) EXPECT_FALSE(sim::test::IsChangeStatement(e)) << e.text;
}

// Runs the test once per case under the ServerAndDatabaseObjects prefix, each named by its case's
// name.
INSTANTIATE_TEST_SUITE_P(ServerAndDatabaseObjects, ReadingRefusalTest, ::testing::ValuesIn(ReadingCases()),
                         [](const ::testing::TestParamInfo<ReadingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tessaro::e2e
