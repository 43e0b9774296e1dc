// TLS inside PRELOGIN, through the FreeTDS ODBC driver and tsql.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "sim/test/fixture.h"
#include "sim/test/odbc_client.h"
#include "sim/test/process.h"
#include "sim/test/tls_cert.h"

namespace tessaro::sim::test {
namespace {

// Gives each test a fresh temporary folder, a self-signed certificate in it, and a server started
// with that certificate and key.
class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sim-tls-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    Options o;
    ASSERT_TRUE(WriteSelfSignedCert(dir_, &o.cert_file, &o.key_file));
    server_ = StartServer(DefaultState(), o);
    ASSERT_NE(server_, nullptr);
  }
  void TearDown() override {
    // The server is stopped before the folder holding its certificate is removed.
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Returns the encryption of the first login in the journal, or an empty string if nothing has
  // logged in yet.
  std::string loginEncryption() {
    for (const auto& e : server_->journal().Entries())
      if (e.kind == "login") return e.encryption;
    return "";
  }

  std::string dir_;
  std::unique_ptr<Server> server_;
};

struct TlsCase {
  const char* name;
  const char* encryption;  // FreeTDS Encryption= setting
  const char* journaled;   // what the server saw
};

// gtest prints a case by its name instead of dumping its bytes.
void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class TlsOdbcTest : public TlsTest, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(TlsOdbcTest, QueriesOverTheNegotiatedEncryption) {
  OdbcClient c;
  auto st = c.Connect(server_->port(), "sa", "Simulat0r!", "", std::string("Encryption=") + GetParam().encryption + ";");
  ASSERT_TRUE(st.ok) << st.All();
  OdbcResult r;
  // Nothing recognises this parameterised echo, so the query is expected to fail with error 50000.
  st = c.Query("SELECT ? AS echo", {OdbcParam::Text("x")}, nullptr);
  EXPECT_FALSE(st.ok);  // no such recogniser: the error travels encrypted too
  EXPECT_TRUE(st.Has(50000, "unrecognised statement")) << st.All();
  ASSERT_TRUE(c.Query("SELECT @@SERVERNAME", {}, &r).ok);
  EXPECT_EQ(r.rows.at(0)[0], "SIMHOST\\SIM1");
  // "require" gives "full", "request" gives encryption of the login only, and "off" gives "none".
  EXPECT_EQ(loginEncryption(), GetParam().journaled);
}

// Each instance is named after its case, for example
// Modes/TlsOdbcTest.QueriesOverTheNegotiatedEncryption/Full.
INSTANTIATE_TEST_SUITE_P(Modes, TlsOdbcTest,
                         ::testing::Values(TlsCase{"Full", "require", "full"}, TlsCase{"LoginOnly", "request", "login"},
                                           TlsCase{"Off", "off", "none"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TlsTest, TsqlConnectsWithEncryptionRequired) {
  if (!OnPath("tsql")) GTEST_SKIP() << "tsql (freetds-bin) is not installed";
  // A private freetds.conf section asks for encryption.
  std::string conf = dir_ + "/freetds.conf";
  FILE* f = std::fopen(conf.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // Writes a section named sim that points at this server and asks for TDS 7.4 with encryption
  // required.
  std::fprintf(f, "[sim]\n\thost = 127.0.0.1\n\tport = %d\n\ttds version = 7.4\n\tencryption = require\n",
               server_->port());
  std::fclose(f);
  // FREETDSCONF points tsql at the private file, and -S sim selects its section. The password is
  // the first line of input, followed by one batch.
  auto r = RunProcess({"tsql", "-S", "sim", "-U", "sa", "-o", "q"}, "Simulat0r!\nSELECT @@SERVERNAME\ngo\nexit\n", 20,
                      {"FREETDSCONF=" + conf});
  ASSERT_FALSE(r.timed_out);
  EXPECT_NE(r.output.find("SIMHOST\\SIM1"), std::string::npos) << r.output;
  // Only the server's journal shows that the login was encrypted throughout.
  EXPECT_EQ(loginEncryption(), "full");
}

}  // namespace
}  // namespace tessaro::sim::test
