#pragma once
// The token stream of a server reply: login acknowledgement, environment
// changes, messages, result sets and DONE tokens.

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/tds/buffer.h"
#include "sim/value.h"

namespace tessaro::sim::tds {

/// TDS 7.4, the version this server speaks.
constexpr uint32_t kTDS74 = 0x74000004;

/// Status bits of DONE, DONEPROC and DONEINPROC.
enum DoneStatus : uint16_t {
  kDoneFinal = 0x00,
  kDoneMore = 0x01,
  kDoneError = 0x02,
  kDoneCount = 0x10,
  kDoneAttention = 0x20,
};

/// Token codes the server writes.
enum Token : uint8_t {
  kReturnStatus = 0x79,
  kColMetadata = 0x81,
  kError = 0xAA,
  kInfo = 0xAB,
  kLoginAck = 0xAD,
  kRow = 0xD1,
  kEnvChange = 0xE3,
  kDone = 0xFD,
  kDoneProc = 0xFE,
  kDoneInProc = 0xFF,
};

/// ENVCHANGE types the server sends.
enum EnvType : uint8_t { kEnvDatabase = 1, kEnvLanguage = 2, kEnvPacketSize = 4, kEnvCollation = 7 };

/// The five collation bytes of SQL_Latin1_General_CP1_CI_AS, used for the
/// server, every database and every text column.
std::string_view DefaultCollation();

/// A server message (INFO or ERROR token).
struct ServerMessage {
  int32_t number = 0;
  uint8_t state = 1;
  uint8_t severity = 16;
  std::string text;
  std::string server;
  std::string procedure;
  uint32_t line = 1;
};

/// Builds a reply's token stream.
class TokenWriter {
 public:
  /// ENVCHANGE with text values (database, language, packet size).
  void EnvChange(EnvType type, std::string_view new_value, std::string_view old_value);
  /// ENVCHANGE of the collation.
  void EnvChangeCollation(std::string_view collation);
  void Info(const ServerMessage& m) { message(kInfo, m); }
  void Error(const ServerMessage& m) { message(kError, m); }
  /// LOGINACK for tds_version with the program name and version.
  void LoginAck(uint32_t tds_version, std::string_view program, std::string_view product_version);
  void ColMetadata(const std::vector<Column>& columns);
  void Row(const std::vector<Column>& columns, const sim::Row& row);
  void ReturnStatus(int32_t status);
  void Done(Token token, uint16_t status, uint64_t count);

  size_t size() const { return w_.size(); }
  std::string Take() { return w_.Take(); }

 private:
  void message(Token token, const ServerMessage& m);
  void typeInfo(const ColumnType& t);
  void value(const ColumnType& t, const Value& v);
  Writer w_;
};

/// Days since 0001-01-01 and the time of day in 100 ns units of a text
/// "YYYY-MM-DD[ T]HH:MM:SS[.fffffff]" (the time part may be absent).
bool ParseDateTime(std::string_view text, int64_t* days, int64_t* ticks100ns);
/// The instant of a text "YYYY-MM-DD[ T]HH:MM:SS[.fffffff] +hh:mm" (the
/// wall time at that offset) as days since 0001-01-01 and 100 ns ticks of
/// the day in UTC, and the offset in minutes east of UTC.
bool ParseDateTimeOffset(std::string_view text, int64_t* days, int64_t* ticks100ns, int* offset_minutes);
/// The text form of days since 0001-01-01 and 100 ns ticks of the day,
/// with digits fraction digits (0..7).
std::string FormatDateTime(int64_t days, int64_t ticks100ns, int digits);

/// The 16 wire bytes of a GUID text (the first three groups little-endian).
bool ParseGuid(std::string_view text, std::string* bytes);
std::string FormatGuid(std::string_view bytes);

}  // namespace tessaro::sim::tds
