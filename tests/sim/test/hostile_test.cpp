// Clients that send what no driver would: malformed parameters, floods,
// trickles, failures inside a connection. Each ends at most its own
// connection; the same simulator goes on serving a normal client.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "sim/tds/tokens.h"
#include "sim/test/fixture.h"
#include "sim/test/odbc_client.h"
#include "sim/test/process.h"
#include "sim/test/raw_client.h"

namespace tessaro::sim::test {
namespace {

using std::chrono::milliseconds;
using tds::PacketType;

// Bytes from a list of byte values.
std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// A normal client (FreeTDS ODBC) logs in and is answered.
void ExpectServes(int port) {
  OdbcClient c;
  auto st = c.Connect(port, "sa", "Simulat0r!");
  ASSERT_TRUE(st.ok) << st.All();
  OdbcResult r;
  ASSERT_TRUE(c.Query("SELECT @@SERVERNAME", {}, &r).ok);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0], "SIMHOST\\SIM1");
}

class HostileTest : public ::testing::Test {
 protected:
  void start(Options o = {}) {
    o.registry = &registry_;
    server_ = StartServer(DefaultState(), std::move(o));
    ASSERT_NE(server_, nullptr);
  }
  int port() const { return server_->port(); }
  // A raw client logged in as sa.
  void login(RawClient& c) {
    ASSERT_TRUE(c.Connect(port()));
    std::vector<int> errors;
    ASSERT_TRUE(c.Login("sa", "Simulat0r!", &errors));
    ASSERT_TRUE(errors.empty()) << errors.front();
  }

  Registry registry_ = TestRegistry();
  std::unique_ptr<Server> server_;
};

TEST_F(HostileTest, MalformedParametersAreAnsweredWithAnError) {
  const std::string collation(tds::DefaultCollation());
  struct Case {
    const char* what;
    std::string param;  // type info and value bytes
  } cases[] = {
      {"INT1 without its byte", B({0x30})},
      {"BIT without its byte", B({0x32})},
      {"INT4 cut short", B({0x38, 1, 2})},
      {"MONEY cut short", B({0x3C, 1, 2, 3})},
      {"DATETIME cut short", B({0x3D, 1, 2, 3, 4, 5})},
      {"INTN of 3 bytes", B({0x26, 4, 3, 1, 2, 3})},
      {"INTN without its data", B({0x26, 4, 4})},
      {"BITN without its data", B({0x68, 1, 1})},
      {"BITN of 2 bytes", B({0x68, 1, 2, 1, 1})},
      {"FLTN of 2 bytes", B({0x6D, 8, 2, 1, 2})},
      {"MONEYN of 2 bytes", B({0x6E, 8, 2, 1, 2})},
      {"MONEYN without its data", B({0x6E, 8, 8, 1})},
      {"DATETIMEN of 2 bytes", B({0x6F, 8, 2, 1, 2})},
      {"DATEN of 2 bytes", B({0x28, 2, 1, 2})},
      {"DATETIME2N of 2 bytes", B({0x2A, 7, 2, 1, 2})},
      {"DATETIMEOFFSETN of 3 bytes", B({0x2B, 7, 3, 1, 2, 3})},
      {"TIMEN of scale 200", B({0x29, 200, 5, 1, 2, 3, 4, 5})},
      {"DATETIME2N of scale 255", B({0x2A, 255, 8, 1, 2, 3, 4, 5, 6, 7, 8})},
      {"DATETIMEOFFSETN of scale 8", B({0x2B, 8, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
      {"GUID of 5 bytes", B({0x24, 16, 5, 1, 2, 3, 4, 5})},
      {"DECIMALN of 18 bytes", B({0x6A, 17, 38, 2, 18}) + std::string(18, '\x01')},
      {"DECIMALN of precision 50", B({0x6A, 17, 50, 2, 5, 1, 2, 3, 4, 5})},
      {"DECIMALN of scale above its precision", B({0x6A, 5, 4, 9, 5, 1, 2, 3, 4, 5})},
      {"NVARCHAR longer than the request", B({0xE7, 0x40, 0x1F}) + collation + B({0x10, 0, 'a', 0})},
      {"NVARCHAR(MAX) chunk past the end",
       B({0xE7, 0xFF, 0xFF}) + collation + std::string(8, '\xFE') + B({0x10, 0, 0, 0, 'a', 0})},
      {"NTEXT longer than the request", B({0x63, 0xFF, 0xFF, 0, 0}) + collation + B({0x10, 0, 0, 0, 'a'})},
      {"an unknown type", B({0x99, 1, 2})},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient raw;
    login(raw);
    auto reply = raw.Request(PacketType::RPC, RpcPayload({c.param}));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(ErrorNumbers(*reply), std::vector<int>{50000});
    // The connection goes on, and so does the server.
    reply = raw.Request(PacketType::SQLBatch, BatchPayload("SELECT @@SERVERNAME"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(ErrorNumbers(*reply).empty());
    ExpectServes(port());
  }
  auto entries = server_->journal().Entries();
  size_t malformed = 0;
  for (const auto& e : entries) malformed += e.kind == "rpc" && e.error == 50000;
  EXPECT_EQ(malformed, std::size(cases));
}

TEST_F(HostileTest, ExtremeParameterValuesDecode) {
  struct Case {
    const char* what;
    std::string param;
    Json want;
  } cases[] = {
      {"the smallest MONEY", B({0x3C, 0, 0, 0, 0x80, 0, 0, 0, 0}), "-922337203685477.5808"},
      {"MONEYN -1.2345", B({0x6E, 8, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0xC7, 0xCF, 0xFF, 0xFF}), "-1.2345"},
      {"the smallest BIGINT", B({0x7F, 0, 0, 0, 0, 0, 0, 0, 0x80}), INT64_MIN},
      {"DATETIME2(7) at the first day", B({0x2A, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}), "0001-01-01 00:00:00.0000000"},
      {"TIME(0)", B({0x29, 0, 3, 0x10, 0x0E, 0}), "01:00:00"},
      {"INTN NULL", B({0x26, 4, 0}), nullptr},
  };
  start();
  RawClient raw;
  login(raw);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = raw.Request(PacketType::RPC, RpcPayload({NVarCharParam("SELECT @p1 AS echo, DB_NAME() AS db"),
                                                          NVarCharParam("@p1 sql_variant"), c.param}));
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(ErrorNumbers(*reply).empty());
    auto entries = server_->journal().Entries();
    ASSERT_FALSE(entries.empty());
    Json got = "missing";
    for (const auto& p : entries.back().params)
      if (p.name == "@p1") got = p.value.ToJSON();
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(HostileTest, AFailureInsideAConnectionEndsOnlyThatConnection) {
  registry_.Statement(
      "test.guard_throws", "SELECT 'boom'", [](Call&) {},
      [](const std::string&) -> bool { throw std::runtime_error("guard failed"); });
  start();
  RawClient raw;
  login(raw);
  ASSERT_TRUE(raw.Send(PacketType::SQLBatch, BatchPayload("SELECT 'boom'")));
  EXPECT_TRUE(raw.WaitClosed(kRawWaitMs));
  ExpectServes(port());
}

TEST_F(HostileTest, AThreadThatCannotStartClosesOnlyItsSocket) {
  auto starts = std::make_shared<std::atomic<int>>(0);
  Options o;
  o.start_thread = [starts](std::function<void()> body) {
    if ((*starts)++ == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
  start(std::move(o));
  RawClient raw;
  ASSERT_TRUE(raw.Connect(port()));
  EXPECT_TRUE(raw.WaitClosed(kRawWaitMs));
  ExpectServes(port());
}

TEST_F(HostileTest, ClientsBeyondTheLimitAreRefusedAtLogin) {
  Options o;
  o.max_connections = 2;
  start(std::move(o));
  EXPECT_EQ(server_->max_connections(), 2u);
  RawClient a, b, refused;
  login(a);
  login(b);
  ASSERT_TRUE(refused.Connect(port()));
  std::vector<int> errors;
  ASSERT_TRUE(refused.Login("sa", "Simulat0r!", &errors));
  EXPECT_EQ(errors, std::vector<int>{17809});
  EXPECT_TRUE(refused.WaitClosed(kRawWaitMs));
  // Once a connection ends, its place is free again.
  a.Close();
  auto deadline = std::chrono::steady_clock::now() + milliseconds(kRawWaitMs);
  bool served = false;
  while (!served && std::chrono::steady_clock::now() < deadline) {
    RawClient next;  // refused (or turned away) until the server has seen a leave
    served = next.Connect(port()) && next.Login("sa", "Simulat0r!", &errors) && errors.empty();
  }
  EXPECT_TRUE(served);
  bool journaled = false;
  for (const auto& e : server_->journal().Entries())
    journaled = journaled || (e.kind == "login" && e.error == 17809 && e.login == "sa");
  EXPECT_TRUE(journaled);
}

// Sends bytes one at a time, each after waiting up to 50 ms for the
// server to close the connection; true when it did (within the bound).
bool TrickleUntilClosed(RawClient& c, const std::string& bytes) {
  auto deadline = std::chrono::steady_clock::now() + milliseconds(kRawWaitMs);
  for (size_t i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
    if (i < bytes.size() && !c.SendRaw(bytes.substr(i, 1))) return c.WaitClosed(kRawWaitMs);
    if (c.WaitClosed(50)) return true;
  }
  return false;
}

// The header of a 4096-byte packet of type, then its body: far more bytes
// than a trickle gets through before any time limit.
std::string LongPacket(PacketType type) {
  return B({static_cast<int>(type), 1, 0x10, 0, 0, 0, 1, 0}) + std::string(4088, '\0');
}

TEST_F(HostileTest, ATricklingClientIsCutOffByTheLoginDeadline) {
  Options o;
  o.login_timeout = milliseconds(1000);
  start(std::move(o));
  RawClient slow;
  ASSERT_TRUE(slow.Connect(port()));
  EXPECT_TRUE(TrickleUntilClosed(slow, LongPacket(PacketType::PreLogin)));
  RawClient silent;  // connects and sends nothing
  ASSERT_TRUE(silent.Connect(port()));
  EXPECT_TRUE(silent.WaitClosed(kRawWaitMs));
  ExpectServes(port());
}

TEST_F(HostileTest, AnIdleOrTricklingSessionIsClosed) {
  Options o;
  o.idle_timeout = milliseconds(1000);
  start(std::move(o));
  RawClient slow, idle;
  login(slow);
  login(idle);
  EXPECT_TRUE(TrickleUntilClosed(slow, LongPacket(PacketType::SQLBatch)));
  EXPECT_TRUE(idle.WaitClosed(kRawWaitMs));
  ExpectServes(port());
}

// The number of descriptors process pid has open.
size_t OpenDescriptors(int pid) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

TEST(HostileExecutable, ServesAgainAfterAConnectionFloodUsedUpItsDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
  // Under the sanitizers this flood has ended the child with status 1 on a
  // heavily loaded machine (it passes alone); until that is understood the
  // check runs in the normal build only.
  GTEST_SKIP() << "descriptor flood of a sanitizer-built child is not yet reliable";
#endif
  constexpr int kMaxFiles = 64;
  Child child;
  ASSERT_TRUE(Child::Start({TESSARO_SIM_EXE, "--state", SourcePath("tests/sim/states/default.json"),
                            "--max-connections", "1000"},
                           &child, kMaxFiles));
  std::string line;
  ASSERT_TRUE(child.ReadLine(&line, kRawWaitMs));
  ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line;
  int port = std::stoi(line.substr(std::string("listening on 127.0.0.1:").size()));
  {
    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < 2 * kMaxFiles; ++i) {
      flood.push_back(std::make_unique<RawClient>());
      ASSERT_TRUE(flood.back()->Connect(port)) << i;
    }
    // Wait until the simulator has no descriptor left (the rest of the
    // flood waits in its listen queue).
    auto deadline = std::chrono::steady_clock::now() + milliseconds(kRawWaitMs);
    while (OpenDescriptors(child.pid()) < kMaxFiles && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(10));
    ASSERT_GE(OpenDescriptors(child.pid()), static_cast<size_t>(kMaxFiles));
  }
  ExpectServes(port);
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(kRawWaitMs), 0);
}

// The resident memory of process pid in KiB.
size_t ResidentKiB(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

TEST(HostileExecutable, GivesTheMemoryOfALongMessageBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory on purpose";
#endif
  Child child;
  ASSERT_TRUE(Child::Start({TESSARO_SIM_EXE, "--state", SourcePath("tests/sim/states/default.json")}, &child));
  std::string line;
  ASSERT_TRUE(child.ReadLine(&line, kRawWaitMs));
  ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line;
  RawClient c;
  ASSERT_TRUE(c.Connect(std::stoi(line.substr(std::string("listening on 127.0.0.1:").size()))));
  std::vector<int> errors;
  ASSERT_TRUE(c.Login("sa", "Simulat0r!", &errors));
  // Each long message is followed by a short one, so that the first is
  // done with when the memory is read.
  auto small = [&] { ASSERT_TRUE(c.Request(PacketType::SQLBatch, BatchPayload("SELECT 1")).has_value()); };
  small();
  size_t before = ResidentKiB(child.pid());
  const std::string message(40u << 20, 'x');  // a kind of request the simulator does not take
  for (int i = 0; i < 3; ++i) {
    auto reply = c.Request(PacketType::Transaction, message);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(ErrorNumbers(*reply), std::vector<int>{50000});
    small();
  }
  EXPECT_LT(ResidentKiB(child.pid()), before + (16u << 10)) << "before: " << before << " KiB";
}

TEST(HostileExecutable, RefusesABadConnectionLimit) {
  for (const char* bad : {"0", "-3", "many", ""}) {
    Child child;
    ASSERT_TRUE(Child::Start(
        {TESSARO_SIM_EXE, "--state", SourcePath("tests/sim/states/default.json"), "--max-connections", bad}, &child));
    std::string line;
    ASSERT_TRUE(child.ReadLine(&line, kRawWaitMs));
    EXPECT_NE(line.find("--max-connections"), std::string::npos) << line;
    EXPECT_EQ(child.Wait(kRawWaitMs), 2);
  }
}

}  // namespace
}  // namespace tessaro::sim::test
