// Login changes read back through the login reader, and logging in with
// the logins they made.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/encoding.h"
#include "base/utf8.h"
#include "ormo/dbprincipals.h"
#include "ormo/logins.h"
#include "platform/crypto.h"
#include "sim/changes/changes.h"

namespace tessaro::sim::test {
namespace {

// A 0x0200 hash of password with the salt, as a server stores it.
std::string hashOf(std::string_view password, std::string salt) {
  // SHA-512 runs over the password as UTF-16LE followed by the salt. The result is 0x0200 followed
  // by salt and digest in uppercase hex: with a 4-byte salt that is 2 + 4 + 64 = 70 bytes.
  std::string digest = platform::SHA512(base::ToUTF16LE(password) + salt);
  return "0x0200" + base::Upper(base::HexEncode(salt + digest));
}

// Skips the two-character 0x prefix and decodes the rest, so a 32-digit SID gives 16 bytes. A bad
// literal fails the test and yields empty bytes.
ormo::lake::Bytes bytes(std::string_view hex) {
  auto raw = base::HexDecode(hex.substr(2));
  EXPECT_TRUE(raw.has_value());
  return raw ? ormo::lake::Bytes(raw->begin(), raw->end()) : ormo::lake::Bytes{};
}

class LoginChanges : public Changes {
 protected:
  // Opens a handle as that login; the error of the attempt.
  base::Error LogIn(const std::string& user, const std::string& password) {
    // Connects over TCP to the simulator's local port, using the "host,port" form. The handle is
    // closed at once, even after a failed attempt, so only the error is kept.
    conhelm::Connection c;
    c.FQDN = base::Sprintf("127.0.0.1,%d", sim_->port());
    c.User = user;
    c.Password = password;
    auto h = ormo::NewServerCxn(c);
    h.value.Close();
    return h.err;
  }
};

// An instance whose collation ignores accents and width takes names that
// differ only so for the same login; the default collation ignores case
// and width, not accents.
TEST_F(LoginChanges, AnAccentAndWidthInsensitiveCollationMatchesNamesSo) {
  ASSERT_FALSE(Run("CREATE LOGIN [Jos\u00e9] WITH PASSWORD=N'Pw-12345' ;"));
  ASSERT_FALSE(Run("CREATE LOGIN [ABC] WITH PASSWORD=N'Pw-12345' ;"));
  struct Case {
    const char* name;
    const char* found;  // under the accent-insensitive collation
    bool widthOnly;     // found under both: no collation without "_WS" tells widths apart
  } cases[] = {{"JOSE", "Jos\u00e9", false}, {"\uff41\uff42\uff43", "ABC", true}, {"Josh", nullptr, false}};
  // The collation is switched in the state between passes without a restart, so each GetLogin
  // follows the current property.
  for (bool insensitive : {false, true}) {
    sim_->WithState([&](State& s) {
      s.doc()["properties"]["collation"] = insensitive ? "Latin1_General_100_CI_AI" : "Latin1_General_CI_AS";
    });
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (insensitive ? " CI_AI" : " CI_AS"));
      auto [l, err] = ormo::GetLogin(srv(), c.name);
      ASSERT_FALSE(err) << err.Message();
      // For example, JOSE gives (false || false) = false under CI_AS and true under CI_AI. Josh
      // has a null found pointer, so it stays false in both passes.
      bool found = (insensitive || c.widthOnly) && c.found;
      EXPECT_EQ(l.Exists, found);
      if (found) {
        EXPECT_EQ(l.Name, c.found);
      }
    }
  }
  // The collation left in place is CI_AI from the last pass, so jose collides with José and is
  // refused as a duplicate.
  Refused("CREATE LOGIN [jose] WITH PASSWORD=N'Pw-12345' ;", 15025);
}

TEST_F(LoginChanges, NewSQLLoginIsKeptAsAServerKeepsIt) {
  // Inside brackets ]] stands for one ], and '' stands for one quote, so the login is new]one and
  // its password holds a single quote.
  ASSERT_FALSE(Run("CREATE LOGIN [new]]one] WITH PASSWORD=N'it''s, S3cret!' ;"));
  // The uppercase lookup finds the lowercase name under the default case-insensitive collation.
  auto [l, err] = ormo::GetLogin(srv(), "NEW]ONE");
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(l.Exists);
  EXPECT_EQ(l.Name, "new]one");
  EXPECT_EQ(l.Type, "S");
  EXPECT_TRUE(l.PolicyChecked);
  EXPECT_FALSE(l.ExpirationChecked);
  EXPECT_FALSE(l.Disabled);
  EXPECT_EQ(l.DefaultDatabase, "master");
  EXPECT_TRUE(l.ConnectGranted);
  // The hash is 70 bytes: 2 version bytes, 4 salt bytes and a 64-byte digest.
  EXPECT_EQ(l.SID.size(), 16u);
  EXPECT_EQ(l.PasswordHash.size(), 70u);  // version, salt and SHA-512 digest

  // LogIn returns no error on success. The unescaped password logs in and the escaped form fails,
  // so the literal was unescaped before hashing.
  EXPECT_FALSE(LogIn("new]one", "it's, S3cret!"));
  EXPECT_TRUE(LogIn("new]one", "it''s, S3cret!"));
  // The journal keeps the statement as it arrived, password and all.
  auto created = Answered("logins.create");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_NE(created[0].text.find("N'it''s, S3cret!'"), std::string::npos);
}

TEST_F(LoginChanges, LoginFromAHashLogsInWithThePasswordItWasMadeFrom) {
  std::string hash = hashOf("Hashed#Pw1", std::string("\x0a\x0b\x0c\x0d", 4));
  std::string sid = "0x0123456789abcdef0123456789abcdef";
  // HASHED takes the literal as the stored hash as it is, and SID replaces the generated SID.
  ASSERT_FALSE(Run("CREATE LOGIN [hashed] WITH PASSWORD=" + hash + " HASHED , SID=" + sid + ";"));
  auto [l, err] = ormo::GetLogin(srv(), "hashed");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(l.SID, bytes(sid));
  EXPECT_EQ(l.PasswordHash, bytes(hash));
  // Only the password the hash was made from logs in. A different password, or the hash text
  // itself, is refused.
  EXPECT_FALSE(LogIn("hashed", "Hashed#Pw1"));
  EXPECT_TRUE(LogIn("hashed", "Hashed#Pw2"));
  EXPECT_TRUE(LogIn("hashed", hash));
}

TEST_F(LoginChanges, RefusalsInTheServersWordsChangeNothing) {
  // This fixed SID lets a later case try to reuse it.
  ASSERT_FALSE(Run("CREATE LOGIN [first] WITH PASSWORD=N'Pw#1' , SID=0x000102030405060708090A0B0C0D0E0F;"));
  struct Case {
    std::string sql;
    int number;
    std::string message;
  };
  // Each case must be refused with its number, and the returned message must contain its text.
  for (const auto& c : std::vector<Case>{
           {"CREATE LOGIN [APP_READER] WITH PASSWORD=N'Pw#1' ;", 15025,
            "The server principal 'APP_READER' already exists."},
           {"CREATE LOGIN [second] WITH PASSWORD=N'Pw#1' , SID=0x000102030405060708090a0b0c0d0e0f;", 15433,
            "Supplied parameter sid is in use."},
           {"CREATE LOGIN [second] WITH PASSWORD=N'Pw#1' , SID=0x5A02;", 15419,
            "Supplied parameter sid should be binary(16)."},
           {"CREATE LOGIN [second] WITH PASSWORD=0x0200ABCD HASHED ;", 15021, "Invalid value given for parameter PASSWORD"},
           {"CREATE LOGIN [plain] FROM WINDOWS;", 15407, "'plain' is not a valid Windows NT name."},
           {"DROP LOGIN [nobody];", 15151, "Cannot drop the login 'nobody', because it does not exist"},
           {"DROP LOGIN [sa];", 15405, "Cannot use the special principal 'sa'."},
           {"DROP LOGIN [app_reader];", 15174, "Login 'app_reader' owns one or more database(s)."},
           {"ALTER LOGIN [nobody] DISABLE;", 15151, "Cannot alter the login 'nobody'"},
           {"ALTER LOGIN [app_reader] WITH CHECK_POLICY = OFF;", 15122,
            "The CHECK_EXPIRATION option cannot be used when CHECK_POLICY is OFF."},
           {"ALTER LOGIN [app_reader] WITH DEFAULT_DATABASE = [Nowhere];", 15010,
            "The database 'Nowhere' does not exist."},
       }) {
    EXPECT_NE(Refused(c.sql, c.number).find(c.message), std::string::npos) << c.sql;
  }
  // After all the refusals nothing has changed: second was never created, and app_reader keeps its
  // policy flag and default database.
  EXPECT_FALSE(ormo::GetLogin(srv(), "second").value.Exists);
  auto app = ormo::GetLogin(srv(), "app_reader").value;
  EXPECT_TRUE(app.PolicyChecked);
  EXPECT_EQ(app.DefaultDatabase, "Sales");
}

TEST_F(LoginChanges, PropertiesConvergeStatementByStatement) {
  ASSERT_FALSE(Run("ALTER LOGIN [locked_out] ENABLE;"));
  EXPECT_FALSE(ormo::GetLogin(srv(), "locked_out").value.Disabled);
  // Expiration is turned off first, because the refusal test shows that CHECK_POLICY = OFF alone
  // is refused while expiration is checked.
  ASSERT_FALSE(Run("ALTER LOGIN [app_reader] WITH CHECK_EXPIRATION = OFF;"));
  ASSERT_FALSE(Run("ALTER LOGIN [app_reader] WITH CHECK_POLICY = OFF;"));
  ASSERT_FALSE(Run("ALTER LOGIN [app_reader] WITH DEFAULT_DATABASE = [MSDB];"));
  ASSERT_FALSE(Run("ALTER LOGIN [app_reader] DISABLE;"));
  auto l = ormo::GetLogin(srv(), "app_reader").value;
  EXPECT_FALSE(l.ExpirationChecked);
  EXPECT_FALSE(l.PolicyChecked);
  // MSDB resolves to the existing database and is stored with its own spelling, msdb.
  EXPECT_EQ(l.DefaultDatabase, "msdb");
  EXPECT_TRUE(l.Disabled);
  // A disabled login is refused even with the right password.
  EXPECT_TRUE(LogIn("app_reader", "Reader#2024"));  // disabled
  // Both at once may turn the policy off while expiration is checked.
  ASSERT_FALSE(Run("ALTER LOGIN [sa] WITH CHECK_POLICY = OFF, CHECK_EXPIRATION = OFF;"));
  EXPECT_FALSE(ormo::GetLogin(srv(), "sa").value.PolicyChecked);
}

TEST_F(LoginChanges, WindowsLoginsAndGroups) {
  // The directory section lists the Windows principals the simulator knows, and the simulator is
  // restarted with it.
  sim::State st = LoadState("catalog.json");
  st.doc()["directory"] = Json::array({Json{{"name", "SIMDOM\\Ops"}, {"type", "group"}},
                                       Json{{"name", "SIMDOM\\jo"}, {"type", "user"}}});
  Start(std::move(st));
  ASSERT_FALSE(Run("CREATE LOGIN [simdom\\ops] FROM WINDOWS;"));
  ASSERT_FALSE(Run("CREATE LOGIN [SIMDOM\\jo] FROM WINDOWS;"));
  // The login takes the directory's spelling and type, G for a group. Windows logins carry no
  // password hash.
  auto group = ormo::GetLogin(srv(), "SIMDOM\\ops").value;
  EXPECT_EQ(group.Name, "SIMDOM\\Ops");
  EXPECT_EQ(group.Type, "G");
  EXPECT_TRUE(group.ConnectGranted);
  EXPECT_TRUE(group.PasswordHash.empty());
  EXPECT_EQ(ormo::GetLogin(srv(), "SIMDOM\\jo").value.Type, "U");
  // With a directory present, a name the directory lacks is refused.
  EXPECT_NE(Refused("CREATE LOGIN [SIMDOM\\nobody] FROM WINDOWS;", 15401).find("'SIMDOM\\nobody' not found"),
            std::string::npos);
  Refused("CREATE LOGIN [SIMDOM\\Ops] FROM WINDOWS;", 15025);

  // Revoking and granting CONNECT SQL flips ConnectGranted and leaves the login in place.
  ASSERT_FALSE(Run("REVOKE CONNECT SQL FROM [SIMDOM\\Ops];"));
  EXPECT_FALSE(ormo::GetLogin(srv(), "SIMDOM\\Ops").value.ConnectGranted);
  ASSERT_FALSE(Run("GRANT CONNECT SQL TO [SIMDOM\\Ops];"));
  EXPECT_TRUE(ormo::GetLogin(srv(), "SIMDOM\\Ops").value.ConnectGranted);
}

TEST_F(LoginChanges, WithoutADirectoryEveryDomainNameIsAUser) {
  // With no directory section, any domain name is taken as a user login, type U.
  ASSERT_FALSE(Run("CREATE LOGIN [OTHER\\someone] FROM WINDOWS;"));
  EXPECT_EQ(ormo::GetLogin(srv(), "other\\someone").value.Type, "U");
}

TEST_F(LoginChanges, DropLeavesOrphanedUsersTheirSIDAndRefusesALoggedInLogin) {
  ASSERT_FALSE(Run("CREATE LOGIN [gone] WITH PASSWORD=N'Gone#Pw1' ;"));
  // The user is created in Sales under the login's name, so it takes that login's SID.
  ASSERT_FALSE(Run("CREATE USER [gone];", "Sales"));
  ormo::lake::Bytes sid = ormo::GetLogin(srv(), "gone").value.SID;
  // After the drop the user stays orphaned and keeps the dropped login's SID.
  ASSERT_FALSE(Run("DROP LOGIN [gone];"));
  EXPECT_FALSE(ormo::GetLogin(srv(), "gone").value.Exists);
  auto user = ormo::GetDatabaseUser(srv(), "Sales", "gone").value;
  EXPECT_TRUE(user.Exists);
  EXPECT_EQ(user.SID, sid);
  // The logins after a dropped one keep their ids and SIDs.
  auto dba = ormo::GetLogin(srv(), "SIMDOM\\dba").value;
  ASSERT_FALSE(Run("DROP LOGIN [locked_out];"));
  EXPECT_EQ(ormo::GetLogin(srv(), "SIMDOM\\dba").value.ID, dba.ID);
  EXPECT_EQ(ormo::GetLogin(srv(), "SIMDOM\\dba").value.SID, dba.SID);

  ASSERT_FALSE(Run("CREATE LOGIN [busy] WITH PASSWORD=N'Busy#Pw1' ;"));
  // A live session is held open as busy, so the drop meets a logged-in login.
  conhelm::Connection c;
  c.FQDN = base::Sprintf("127.0.0.1,%d", sim_->port());
  c.User = "busy";
  c.Password = "Busy#Pw1";
  auto busy = ormo::NewServerCxn(c);
  ASSERT_FALSE(busy.err) << busy.err.Message();
  Refused("DROP LOGIN [busy];", 15434);
  busy.value.Close();
  // The server sees the connection go when its thread reads the close.
  for (int i = 0; i < 10000 && sim_->WithState([](State& s) { return !s.ConnectionsOf("busy").empty(); }); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(Run("DROP LOGIN [busy];"));
}

TEST_F(LoginChanges, ErrorTextsNeverRepeatAPassword) {
  // Each statement must fail when run against Sales. The check is that no error text quotes the
  // password.
  for (const char* sql : {"CREATE USER [contained] WITH PASSWORD = N'Hidden#Pw1';",
                          "CREATE LOGIN [x] WITH PASSWORD=N'Hidden#Pw1' MUST_CHANGE, CHECK_POLICY = ON;",
                          "ALTER LOGIN [app_reader] WITH PASSWORD=N'Hidden#Pw1' OLD_PASSWORD=N'Reader#2024';",
                          "USE [Sales]; ALTER APPLICATION ROLE [r] WITH PASSWORD = N'Hidden#Pw1';"}) {
    base::Error err = Run(sql, "Sales");
    ASSERT_TRUE(err) << sql;
    EXPECT_EQ(err.Message().find("Hidden#Pw1"), std::string::npos) << err.Message();
  }
  // No journal message may contain the password, but at least one entry's text must, since the
  // journal keeps statements as they arrived.
  bool kept = false;
  for (const auto& e : sim_->journal().Entries()) {
    EXPECT_EQ(e.message.find("Hidden#Pw1"), std::string::npos) << e.message;
    kept = kept || e.text.find("Hidden#Pw1") != std::string::npos;
  }
  EXPECT_TRUE(kept);
}

}  // namespace
}  // namespace tessaro::sim::test
