// The simulator through Node's tedious, a TDS client written apart from
// FreeTDS. Skips when Node or the installed package is missing.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "sim/test/fixture.h"
#include "sim/test/process.h"
#include "sim/test/tls_cert.h"

namespace tessaro::sim::test {
namespace {

// Each test starts a server on the test registry and runs tests/sim/node/client.js under node. The
// client connects with tedious, runs the job's steps and prints one JSON line per outcome.
class TediousTest : public ::testing::Test {
 protected:
  // Skips the test, rather than failing it, when node or the tedious package is absent.
  void SetUp() override {
    node_dir_ = SourcePath("tests/sim/node");
    if (!OnPath("node")) GTEST_SKIP() << "node is not installed";
    if (!std::filesystem::exists(node_dir_ + "/node_modules/tedious"))
      GTEST_SKIP() << "tedious is not installed in tests/sim/node/node_modules (scripts/setup runs npm install there)";
  }

  void start(Options o = {}) {
    // The server keeps a pointer to registry_. server_ is declared after registry_, so it is
    // destroyed first and the pointer never outlives the registry.
    o.registry = &registry_;
    server_ = StartServer(DefaultState(), o);
    ASSERT_NE(server_, nullptr);
  }

  // Runs a job; the first element is the connection's outcome, then one
  // per step.
  std::vector<Json> run(Json job) {
    // The job passes to the client on standard input as JSON, together with the port the server
    // chose.
    job["port"] = server_->port();
    // The limit of 30 stops a hung client; a timeout is reported but whatever output there is
    // still gets parsed.
    auto r = RunProcess({"node", node_dir_ + "/client.js"}, job.dump(), 30);
    EXPECT_FALSE(r.timed_out) << r.output;
    std::vector<Json> out;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
      // The parse is called with exceptions off, so a line that is not JSON comes back discarded
      // and is skipped instead of failing the test.
      Json j = Json::parse(line, nullptr, false);
      if (!j.is_discarded()) out.push_back(j);
    }
    // An empty result means the client printed no outcome at all, not even for the connection.
    EXPECT_FALSE(out.empty()) << r.output;
    return out;
  }

  // steps is an array of objects, each with "sql" and, where needed, "params".
  static Json job(const std::string& user, const std::string& password, Json steps = Json::array()) {
    return Json{{"user", user}, {"password", password}, {"steps", steps}};
  }

  std::string node_dir_;
  Registry registry_ = TestRegistry();
  std::unique_ptr<Server> server_;
};

TEST_F(TediousTest, RunsBatchesAndParameterisedQueries) {
  start();
  auto out = run(job("sa", "Simulat0r!",
                     {{{"sql", "SELECT @@SERVERNAME"}},
                      {{"sql", kProperties}},
                      {{"sql", "USE [Sales]; SELECT @p1 AS echo, DB_NAME() AS db"},
                       {"params", {{{"name", "p1"}, {"type", "NVarChar"}, {"value", "ünï"}}}}},
                      {{"sql", "SELECT DB_NAME()"}},
                      {{"sql", "SELECT * FROM nowhere"}}}));
  // Six lines: the connection's outcome followed by one per step, five steps in all.
  ASSERT_EQ(out.size(), 6u);
  EXPECT_TRUE(out[0]["ok"].get<bool>()) << out[0].dump();
  EXPECT_EQ(out[1]["rows"], Json::parse(R"([["SIMHOST\\SIM1"]])"));
  EXPECT_EQ(out[2]["columns"][10], "ProductVersion");
  // The row of the kProperties query; column 10 is the ProductVersion named above.
  EXPECT_EQ(out[2]["rows"], Json::parse(R"([["SIMHOST\\SIM1","SIMHOST","SIM1","sa","SIMDOM",true,"-2117995310",
                                              "master",true,3,"16.0.4135.4","SQL_Latin1_General_CP1_CI_AS"]])"));
  EXPECT_EQ(out[3]["rows"], Json::parse(R"([["ünï","Sales"]])"));
  EXPECT_EQ(out[4]["rows"], Json::parse(R"([["master"]])"));  // the USE ended with sp_executesql
  // A statement no recogniser takes fails with number 50000, and the message quotes the statement.
  EXPECT_FALSE(out[5]["ok"].get<bool>());
  EXPECT_EQ(out[5]["number"], 50000);
  EXPECT_NE(out[5]["message"].get<std::string>().find("SELECT * FROM nowhere"), std::string::npos);

  // The parameterised step reaches the server as an RPC to sp_executesql. The journal shows it ran
  // in Sales, which the USE in the same call had switched to.
  bool saw_rpc = false;
  for (const auto& e : server_->journal().Entries()) {
    if (e.recogniser != "test.echo") continue;
    saw_rpc = true;
    EXPECT_EQ(e.kind, "rpc");
    EXPECT_EQ(e.database, "Sales");
    EXPECT_EQ(e.procedure, "sp_executesql");
  }
  EXPECT_TRUE(saw_rpc);
}

TEST_F(TediousTest, RefusesWrongPasswordAndMissingDatabase) {
  start();
  // Only the password is wrong here.
  auto bad = run(job("sa", "guess"));
  EXPECT_FALSE(bad.at(0)["ok"].get<bool>());
  EXPECT_NE(bad[0]["message"].get<std::string>().find("Login failed for user 'sa'."), std::string::npos)
      << bad[0].dump();
  Json missing = job("sa", "Simulat0r!");
  missing["database"] = "NotThere";
  auto out = run(missing);
  // tedious reports the last of the login's errors; the journal has the first.
  EXPECT_FALSE(out.at(0)["ok"].get<bool>());
  auto j = server_->journal().Entries();
  // Both runs share one server: entry 0 is the earlier failed password, and entry 1 is this
  // login's first error.
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[1].kind, "login");
  EXPECT_EQ(j[1].error, 4060);
  EXPECT_EQ(j[1].message, "Cannot open database \"NotThere\" requested by the login. The login failed.");
}

TEST_F(TediousTest, ConnectsOverTLS) {
  // mkdtemp replaces the X's in place, so tmpl then holds the directory's name.
  char tmpl[] = "/tmp/sim-tedious-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  Options o;
  ASSERT_TRUE(WriteSelfSignedCert(tmpl, &o.cert_file, &o.key_file));
  start(o);
  Json j = job("sa", "Simulat0r!", {{{"sql", "SELECT @@SERVERNAME"}}});
  j["encrypt"] = true;
  auto out = run(j);
  // The folder is removed before the assertions, because a failed ASSERT returns early and would
  // leave it behind.
  std::filesystem::remove_all(tmpl);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0]["ok"].get<bool>()) << out[0].dump();
  EXPECT_EQ(out[1]["rows"], Json::parse(R"([["SIMHOST\\SIM1"]])"));
  // The first journal entry is the login, and "full" means the whole session was encrypted.
  EXPECT_EQ(server_->journal().Entries().front().encryption, "full");
}

TEST_F(TediousTest, DecodesParameterTypes) {
  start();
  std::string long_text = LongText();
  // Eight parameter types go to the server, but only p1 comes back in the row. The rest are
  // checked through the journal.
  Json params = Json::array({
      {{"name", "p1"}, {"type", "NVarChar"}, {"value", long_text}},  // NVARCHAR(MAX), in PLP chunks
      {{"name", "p2"}, {"type", "Int"}, {"value", -7}},
      {{"name", "p3"}, {"type", "BigInt"}, {"value", "9000000000"}},
      {{"name", "p4"}, {"type", "Bit"}, {"value", true}},
      {{"name", "p5"}, {"type", "VarChar"}, {"value", "café"}},
      {{"name", "p6"}, {"type", "VarBinary"}, {"value", nullptr}},
      {{"name", "p7"}, {"type", "NText"}, {"value", "old ntext"}},
      {{"name", "p8"}, {"type", "TinyInt"}, {"value", 200}},
  });
  auto out = run(job("sa", "Simulat0r!", {{{"sql", "SELECT @p1 AS echo, DB_NAME() AS db"}, {"params", params}}}));
  ASSERT_EQ(out.size(), 2u);
  ASSERT_TRUE(out[1]["ok"].get<bool>()) << out[1].dump();
  EXPECT_EQ(out[1]["rows"][0][0], long_text);
  // The loop keeps the last test.echo entry. It points into j, which must stay alive while e is
  // used.
  const JournalEntry* e = nullptr;
  auto j = server_->journal().Entries();
  for (const auto& x : j)
    if (x.recogniser == "test.echo") e = &x;
  ASSERT_NE(e, nullptr);
  std::map<std::string, std::pair<std::string, Value>> got;
  // Keyed by name, so the journal's order of parameters does not matter.
  for (const auto& p : e->params) got[p.name] = {p.type, p.value};
  std::map<std::string, std::pair<std::string, Value>> want = {
      {"@p1", {"nvarchar", Value::Text(long_text)}}, {"@p2", {"int", Value::Int(-7)}},
      {"@p3", {"bigint", Value::Int(9000000000)}},   {"@p4", {"bit", Value::Bool(true)}},
      {"@p5", {"varchar", Value::Text("café")}},     {"@p6", {"varbinary", Value::Null()}},
      {"@p7", {"ntext", Value::Text("old ntext")}},  {"@p8", {"tinyint", Value::Int(200)}},
  };
  for (const auto& [name, tv] : want) {
    // A missing parameter stops the test, because got[name] below would otherwise insert an empty
    // entry.
    ASSERT_TRUE(got.count(name)) << name;
    EXPECT_EQ(got[name].first, tv.first) << name;
    EXPECT_EQ(got[name].second, tv.second) << name;
  }
}

TEST_F(TediousTest, ReadsResultTypesInSmallPackets) {
  start();
  Json j = job("sa", "Simulat0r!", {{{"sql", "SELECT * FROM sim_types"}}});
  j["packetSize"] = 512;  // the reply spans many packets
  auto out = run(j);
  ASSERT_EQ(out.size(), 2u);
  // Row 0 of sim_types holds one value per column type, and row 1 holds all nulls.
  ASSERT_TRUE(out[1]["ok"].get<bool>()) << out[1].dump();
  const Json& row = out[1]["rows"][0];
  EXPECT_EQ(row[0], 255);
  EXPECT_EQ(row[1], -2);
  EXPECT_EQ(row[2], 123456);
  EXPECT_EQ(row[3], "-9000000000");
  EXPECT_EQ(row[4], true);
  EXPECT_EQ(row[5], 1.5);
  EXPECT_EQ(row[6], "héllo");
  EXPECT_EQ(row[7], LongText());
  EXPECT_EQ(row[8], "plain");
  EXPECT_EQ(row[9]["data"], Json::parse("[1,2,255]"));
  // 9000 bytes is more than a 512-byte packet can hold, so this value alone spans many packets.
  EXPECT_EQ(row[10]["data"].size(), 9000u);
  EXPECT_EQ(row[11], "2024-02-29T13:45:10.123Z");
  EXPECT_EQ(row[12], "2024-02-29T13:45:10.123Z");
  EXPECT_EQ(row[13], "6F9619FF-8B86-D011-B42D-00C04FC964FF");
  EXPECT_EQ(row[14], -12345.67);
  EXPECT_EQ(row[15], "2024-02-29T12:45:10.123Z");  // the instant of 13:45 at +01:00
  for (const auto& v : out[1]["rows"][1]) EXPECT_TRUE(v.is_null()) << v.dump();
}

}  // namespace
}  // namespace tessaro::sim::test
