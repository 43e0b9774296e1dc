/*
 * Builds TDS client messages byte by byte and exchanges them over a plain loopback socket. The
 * free functions make payloads (PRELOGIN, LOGIN7 records, SQL batches and sp_executesql RPC calls,
 * the last two sharing one ALL_HEADERS block), and ErrorNumbers pulls error numbers back out of a
 * reply. RawClient owns the socket and a tds::Channel over it, and every send and read sets a
 * fresh deadline on the channel first. Connect must succeed before any send; Login sends PRELOGIN,
 * reads its reply, then sends LOGIN7 and reads one reply.
 */
#include "sim/test/raw_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "base/utf8.h"
#include "sim/tds/buffer.h"
#include "sim/tds/login7.h"
#include "sim/tds/prelogin.h"
#include "sim/tds/tokens.h"

namespace tessaro::sim::test {

std::string Login7Record(const std::vector<std::string>& fields, uint8_t option_flags2) {
  tds::Writer w;
  std::string data;
  // With nine fields the fixed part is 4+4+4+12+1+1+10 = 36 bytes, then nine 4-byte offset and
  // length pairs (36), then 6+16 = 22, for 94 in all; variable data starts right after it.
  const size_t fixed = 94;
  std::vector<std::pair<uint16_t, uint16_t>> at;
  for (size_t i = 0; i < fields.size(); ++i) {
    // UTF-16LE, so "sa" takes 4 bytes and is recorded with length 2, counted in UTF-16 units.
    std::string u = base::ToUTF16LE(fields[i]);
    // Index 2 is the password, which is stored scrambled.
    if (i == 2) u = tds::ObfuscatePassword(u);
    at.emplace_back(static_cast<uint16_t>(fixed + data.size()), static_cast<uint16_t>(u.size() / 2));
    data += u;
  }
  // The first word is the whole record's length: fixed part plus data.
  w.U32(static_cast<uint32_t>(fixed + data.size()));
  w.U32(tds::kTDS74);
  w.U32(8192);
  w.Bytes(std::string(12, '\0'));
  w.U8(0);
  w.U8(option_flags2);
  w.Bytes(std::string(10, '\0'));
  for (size_t i = 0; i < at.size(); ++i) {
    w.U16(at[i].first);
    w.U16(i == 5 ? 0 : at[i].second);  // the extension is an offset and a byte count
  }
  w.Bytes(std::string(6, '\0'));   // client id
  w.Bytes(std::string(16, '\0'));  // SSPI, attach file, change password, long SSPI
  // The offsets computed above hold only because the data directly follows the header written
  // here.
  return w.Take() + data;
}

std::string PreLoginRequest() {
  // VERSION (6 bytes) and ENCRYPTION (NOT_SUP), then the terminator.
  tds::Writer w;
  // Each option entry is a token, a big-endian offset and a big-endian length; two 5-byte entries
  // plus the 1-byte terminator fill 11 bytes, so VERSION starts at 11 and ENCRYPTION at 11+6 = 17.
  w.U8(0);
  w.U16BE(11);
  w.U16BE(6);
  w.U8(1);
  w.U16BE(17);
  w.U16BE(1);
  w.U8(0xFF);
  w.Bytes(std::string("\x10\x00\x00\x00\x00\x00", 6));
  w.U8(static_cast<uint8_t>(tds::Encryption::NotSupported));
  return w.Take();
}

namespace {

// ALL_HEADERS with the transaction descriptor header alone.
std::string allHeaders() {
  // The lengths nest: the header is 4 (its length) + 2 (type) + 8 + 4 = 18 bytes, and the total
  // adds its own 4-byte length, giving 22.
  tds::Writer w;
  w.U32(22);
  w.U32(18);
  w.U16(2);
  w.Bytes(std::string(8, '\0'));
  w.U32(1);
  return w.Take();
}

}  // namespace

// The text carries no length of its own; it runs to the end of the message.
std::string BatchPayload(std::string_view sql) { return allHeaders() + base::ToUTF16LE(sql); }

std::string RpcPayload(const std::vector<std::string>& params) {
  tds::Writer w;
  w.Bytes(allHeaders());
  // 0xFFFF in place of a name length means a procedure id follows.
  w.U16(0xFFFF);
  w.U16(10);  // sp_executesql
  w.U16(0);   // option flags
  for (const auto& p : params) {
    w.U8(0);  // no name
    w.U8(0);  // status flags
    w.Bytes(p);
  }
  return w.Take();
}

std::string NVarCharParam(std::string_view utf8) {
  tds::Writer w;
  std::string u = base::ToUTF16LE(utf8);
  // 8000 is the maximum length in bytes (4000 UTF-16 units); the value's length is in bytes too,
  // so "grüße" gives 10.
  w.U8(0xE7);
  w.U16(8000);
  w.Bytes(tds::DefaultCollation());
  w.U16(static_cast<uint16_t>(u.size()));
  w.Bytes(u);
  return w.Take();
}

std::vector<int> ErrorNumbers(std::string_view reply) {
  std::vector<int> out;
  tds::Reader r(reply);
  // The scan stops when the reply is used up or a read fails; a token it cannot size, such as
  // column metadata or a row, ends it early.
  while (r.ok() && r.remaining() > 0) {
    uint8_t token = r.U8();
    switch (token) {
      case tds::kError: {
        uint16_t len = r.U16();
        auto body = r.Bytes(len);
        // The error number is the body's first 4 bytes; a shorter body adds nothing.
        if (body.size() >= 4) out.push_back(static_cast<int>(tds::Reader(body).U32()));
        break;
      }
      // Each of these tokens has a 2-byte length, read first and then skipped.
      case tds::kInfo: case tds::kLoginAck: case tds::kEnvChange: r.Skip(r.U16()); break;
      case tds::kReturnStatus: r.Skip(4); break;
      // DONE tokens have a fixed 12-byte body.
      case tds::kDone: case tds::kDoneProc: case tds::kDoneInProc: r.Skip(12); break;
      default: return out;
    }
  }
  return out;
}

bool RawClient::Connect(int port) {
  // Any earlier connection is closed first, so one client can connect again.
  Close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    Close();
    return false;
  }
  // Created only after connect succeeds; a null ch_ is how the send and read methods detect that
  // there is no connection.
  ch_ = std::make_unique<tds::Channel>(fd_);
  return true;
}

bool RawClient::SendRaw(std::string_view bytes) {
  if (!ch_) return false;
  ch_->SetDeadline(tds::Channel::Clock::now() + std::chrono::milliseconds(kRawWaitMs));
  return !ch_->RawWrite(bytes);
}

bool RawClient::Send(tds::PacketType type, std::string_view payload) {
  if (!ch_) return false;
  ch_->SetDeadline(tds::Channel::Clock::now() + std::chrono::milliseconds(kRawWaitMs));
  return !tds::WriteMessage(*ch_, type, payload, 4096);
}

std::optional<tds::Message> RawClient::Read(int timeout_ms) {
  if (!ch_) return std::nullopt;
  ch_->SetDeadline(tds::Channel::Clock::now() + std::chrono::milliseconds(timeout_ms));
  auto m = tds::ReadMessage(*ch_);
  if (!m) return std::nullopt;
  return std::move(*m);
}

bool RawClient::Login(const std::string& user, const std::string& password, std::vector<int>* errors) {
  // The PRELOGIN reply must arrive, but its contents are not checked.
  if (!Send(tds::PacketType::PreLogin, PreLoginRequest()) || !Read()) return false;
  auto record = Login7Record({"rawhost", user, password, "raw client", "127.0.0.1", "", "raw", "", ""});
  auto reply = Request(tds::PacketType::Login7, record);
  if (!reply) return false;
  *errors = ErrorNumbers(*reply);
  return true;
}

std::optional<std::string> RawClient::Request(tds::PacketType type, std::string_view payload) {
  if (!Send(type, payload)) return std::nullopt;
  auto m = Read();
  if (!m) return std::nullopt;
  // Only the reply's payload is returned; its packet type is dropped.
  return std::move(m->payload);
}

bool RawClient::WaitClosed(int timeout_ms) {
  // A client that never connected, or has already closed, counts as closed.
  if (fd_ < 0) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Rounding up keeps a fraction of a millisecond from turning into a zero wait before the
    // deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (r < 0 && errno == EINTR) continue;
    // No readable data by the deadline, or a poll error other than EINTR, means the connection is
    // not closed.
    if (r <= 0) return false;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // recv gives 0 on an orderly close, and an error other than EINTR or EAGAIN, such as a reset,
    // also counts as closed; received data is discarded and the wait resumes.
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
  }
}

void RawClient::Close() {
  // The channel is released before the descriptor it uses is closed.
  ch_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tessaro::sim::test
