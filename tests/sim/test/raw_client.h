#pragma once
// A bare TDS client for the simulator's tests. It sends whatever bytes a
// test builds (malformed records, partial packets, a byte at a time),
// which no driver would, and waits with bounds so that no test can hang.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/tds/channel.h"
#include "sim/tds/packet.h"

namespace tessaro::sim::test {

/// How long a raw client waits for the server at most (generous: it is a
/// bound for a test that fails, not a pace).
constexpr int kRawWaitMs = 30000;

/// A LOGIN7 record from its variable fields in record order: host, user,
/// password, application, server, extension, library, language, database.
std::string Login7Record(const std::vector<std::string>& fields, uint8_t option_flags2 = 0);
/// A PRELOGIN request that does not ask for encryption.
std::string PreLoginRequest();
/// An SQL batch: ALL_HEADERS, then the text in UTF-16.
std::string BatchPayload(std::string_view sql);
/// An RPC request calling sp_executesql (by its id) with parameters, each
/// the type info and value bytes of one parameter (see NVarCharParam).
std::string RpcPayload(const std::vector<std::string>& params);
/// The type info and value of an NVARCHAR(4000) parameter.
std::string NVarCharParam(std::string_view utf8);

/// The numbers of the ERROR tokens of a reply. It reads the tokens of
/// replies without rows and stops at the first one it does not know.
std::vector<int> ErrorNumbers(std::string_view reply);

/// One connection to a simulator on 127.0.0.1.
class RawClient {
 public:
  RawClient() = default;
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient() { Close(); }

  bool Connect(int port);
  /// Sends bytes as they are.
  bool SendRaw(std::string_view bytes);
  /// Sends one message of type in packets of 4096 bytes.
  bool Send(tds::PacketType type, std::string_view payload);
  /// The next message, waiting at most timeout_ms; nullopt when the
  /// connection ends first or the time passes.
  std::optional<tds::Message> Read(int timeout_ms = kRawWaitMs);
  /// PRELOGIN without encryption, then LOGIN7 for user and password. The
  /// error numbers of the login reply go into errors (none: logged in).
  /// False when the connection fails before a reply.
  bool Login(const std::string& user, const std::string& password, std::vector<int>* errors);
  /// Sends a message and returns the payload of the reply.
  std::optional<std::string> Request(tds::PacketType type, std::string_view payload);
  /// Waits at most timeout_ms for the server to close the connection,
  /// throwing away what it sends meanwhile; true when it closed.
  bool WaitClosed(int timeout_ms);
  void Close();

 private:
  int fd_ = -1;
  std::unique_ptr<tds::Channel> ch_;
};

}  // namespace tessaro::sim::test
