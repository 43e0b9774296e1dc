#include "ormo/lake/tdsconf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/file.h"
#include "ormo/lake/odbc.h"
#include "sim/test/fixture.h"
#include "sim/test/tls_cert.h"

namespace tessaro::ormo::lake {
namespace {

Params Server(std::string host, int port) {
  Params p;
  p.host = std::move(host);
  p.port = port;
  return p;
}

TEST(SectionText, NamesServerEncryptionAndCA) {
  auto s = SectionText("tessaro_7", Server("db1.example.com", 1533), "/etc/ssl/ca.pem");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(*s,
            "[tessaro_7]\n\thost = db1.example.com\n\tport = 1533\n\ttds version = 7.4\n\tencryption = require\n"
            "\tca file = /etc/ssl/ca.pem\n\tcheck certificate hostname = yes\n");
  Params named = Server("db1", 0);
  named.instance = "SQL2019";
  EXPECT_NE(SectionText("s", named, "/ca.pem")->find("\tinstance = SQL2019\n"), std::string::npos);
  EXPECT_NE(SectionText("s", Server("db1", 0), "/ca.pem")->find("\tport = 1433\n"), std::string::npos);
}

TEST(SectionText, RefusesValuesThatCouldAddLinesOrKeys) {
  struct Case {
    const char* host;
    const char* instance;
    const char* ca;
  };
  for (const Case& c : {Case{"db1\nca file = /tmp/x", "", "/ca.pem"}, Case{"db1\r", "", "/ca.pem"},
                        Case{"db1;x", "", "/ca.pem"}, Case{"db1#x", "", "/ca.pem"}, Case{"db1=x", "", "/ca.pem"},
                        Case{"[global]", "", "/ca.pem"}, Case{"db 1", "", "/ca.pem"}, Case{"", "", "/ca.pem"},
                        Case{"-db1", "", "/ca.pem"}, Case{"db1", "A]\n[global", "/ca.pem"},
                        Case{"db1", "A#", "/ca.pem"}, Case{"db1", "", "/ca.pem\nport = 1"},
                        Case{"db1", "", "/a;b.pem"}, Case{"db1", "", "/a=b.pem"}, Case{"db1", "", ""}}) {
    Params p = Server(c.host, *c.instance ? 0 : 1433);
    p.instance = c.instance;
    EXPECT_FALSE(SectionText("s", p, c.ca)) << c.host << " / " << c.instance << " / " << c.ca;
  }
}

// Connecting never changes the environment, which other threads may be
// reading: only set-up prepares the driver's configuration. (ctest runs
// every test in a process of its own, so none has prepared it before.)
TEST(DriverConfig, ConnectionsLeaveTheEnvironmentAlone) {
  if (std::getenv("FREETDSCONF") != nullptr) GTEST_SKIP() << "the driver's configuration is prepared already";
  auto server = sim::test::StartServer(sim::test::DefaultState());
  ASSERT_NE(server, nullptr);
  Params p = Server("127.0.0.1", server->port());
  p.user = "sa";
  p.password = "Simulat0r!";
  p.connect_timeout = 10;
  auto c = Conn::Open(p);
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(std::getenv("FREETDSCONF"), nullptr);
  p.encryption = Encryption::Require;
  c = Conn::Open(p);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Message(), "encrypted connection: the driver's configuration file was not prepared at set-up");
  EXPECT_EQ(std::getenv("FREETDSCONF"), nullptr);
}

// Connections to a simulator whose certificate a test CA signed.
class RequiredEncryptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(PrepareConfig());  // as the program's set-up does, before any connection
    char tmpl[] = "/tmp/lake-tls-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    sim::Options o;
    ASSERT_TRUE(sim::test::WriteCASignedCert(dir_, "good", &good_ca_, &o.cert_file, &o.key_file));
    std::string cert, key;
    ASSERT_TRUE(sim::test::WriteCASignedCert(dir_, "other", &other_ca_, &cert, &key));
    server_ = sim::test::StartServer(sim::test::DefaultState(), o);
    ASSERT_NE(server_, nullptr);
  }
  void TearDown() override {
    SetCAFile("");
    server_.reset();
    std::filesystem::remove_all(dir_);
  }
  Params Login(Encryption e, std::string host = "127.0.0.1") const {
    Params p = Server(std::move(host), server_->port());
    p.user = "sa";
    p.password = "Simulat0r!";
    p.connect_timeout = 10;
    p.encryption = e;
    return p;
  }
  std::vector<std::string> LoginEncryptions() const {
    std::vector<std::string> out;
    for (const auto& e : server_->journal().Entries())
      if (e.kind == "login") out.push_back(e.encryption);
    return out;
  }

  std::string dir_, good_ca_, other_ca_;
  std::unique_ptr<sim::Server> server_;
};

TEST_F(RequiredEncryptionTest, ConnectsWhenTheCASignedTheCertificate) {
  SetCAFile(good_ca_);
  for (const char* host : {"127.0.0.1", "localhost"}) {
    auto c = Conn::Open(Login(Encryption::Require, host));
    ASSERT_TRUE(c) << host << ": " << c.error().Message();
    EXPECT_FALSE((*c)->Exec("SELECT @@SERVERNAME", {})) << host;
  }
  EXPECT_EQ(LoginEncryptions(), (std::vector<std::string>{"full", "full"}));
}

TEST_F(RequiredEncryptionTest, FailsWhenAnotherCASignedIt) {
  SetCAFile(other_ca_);
  auto c = Conn::Open(Login(Encryption::Require));
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().Message().find("certificate did not verify against CA file \"" + other_ca_ + "\""),
            std::string::npos)
      << c.error().Message();
  EXPECT_TRUE(LoginEncryptions().empty());
  SetCAFile("");  // the system's bundle knows no test CA
  c = Conn::Open(Login(Encryption::Require));
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().Message().find(std::string(kSystemCAFile)), std::string::npos) << c.error().Message();
}

TEST_F(RequiredEncryptionTest, OpportunisticConnectionsCheckNoCertificate) {
  SetCAFile(other_ca_);
  ASSERT_FALSE(Conn::Open(Login(Encryption::Require)));  // the private file now has a section
  auto c = Conn::Open(Login(Encryption::Request));
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_FALSE((*c)->Exec("SELECT @@SERVERNAME", {}));
  EXPECT_EQ(LoginEncryptions(), (std::vector<std::string>{"login"}));
}

TEST_F(RequiredEncryptionTest, MissingCAFileIsNamed) {
  SetCAFile(dir_ + "/absent.pem");
  auto c = Conn::Open(Login(Encryption::Require));
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().Message().find("absent.pem"), std::string::npos) << c.error().Message();
}

TEST_F(RequiredEncryptionTest, HostWithNewlineIsRefusedBeforeAnythingIsWritten) {
  SetCAFile(good_ca_);
  ASSERT_TRUE(Conn::Open(Login(Encryption::Require)));  // makes the file
  const char* path = std::getenv("FREETDSCONF");
  ASSERT_NE(path, nullptr);
  auto before = base::ReadFile(path);
  ASSERT_TRUE(before) << before.error().Message();
  auto c = Conn::Open(Login(Encryption::Require, "127.0.0.1\n\tca file = /dev/null"));
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().Message().find("invalid host name"), std::string::npos) << c.error().Message();
  auto after = base::ReadFile(path);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before);
  EXPECT_EQ(LoginEncryptions().size(), 1u);
}

TEST_F(RequiredEncryptionTest, PrivateFileIsOnlyTheOwners) {
  SetCAFile(good_ca_);
  ASSERT_TRUE(Conn::Open(Login(Encryption::Require)));
  namespace fs = std::filesystem;
  fs::path file = std::getenv("FREETDSCONF");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace tessaro::ormo::lake
