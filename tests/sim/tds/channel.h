#pragma once
// The byte stream of one client connection: a socket, with TLS switched on
// and off as the protocol negotiates it.

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::sim::tds {

/// One connection's socket. Reads and writes go through TLS while a TLS
/// session is attached (the session's records travel on the raw socket).
class Channel {
 public:
  explicit Channel(int fd) : fd_(fd) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  using Clock = std::chrono::steady_clock;

  /// Reads and writes that would still wait at t fail with "timed out"
  /// (Clock::time_point::max(), the default, waits for ever).
  void SetDeadline(Clock::time_point t) { deadline_ = t; }

  /// Reads exactly n bytes; fails on end of stream or a socket error.
  base::Error ReadFull(char* buf, size_t n);
  /// Writes all of data.
  base::Error WriteAll(std::string_view data);
  /// Waits until the stream has data to read (or has ended) or timeout_ms
  /// passes (-1 waits for ever). True when data (or the end) is there.
  bool WaitReadable(int timeout_ms);
  /// True when the client has closed its end and nothing is left to read:
  /// the connection is over even if its thread has not noticed yet. Never
  /// waits; safe while another thread reads.
  bool PeerClosed() const;

  /// Attaches a TLS session whose handshake is complete; the channel owns
  /// it from now on.
  void AttachTLS(SSL* ssl) { ssl_ = ssl; }
  /// Stops using TLS (after a login-only encryption) and frees the session.
  void DetachTLS();
  bool tls() const { return ssl_ != nullptr; }

  /// Raw socket access for the TLS handshake, which runs inside protocol
  /// packets before the session is attached.
  base::Error RawReadFull(char* buf, size_t n);
  base::Error RawWrite(std::string_view data);

  int fd() const { return fd_; }

 private:
  base::Error flushTLS();
  // Waits until the socket is ready for events (POLLIN or POLLOUT) or
  // the deadline passes.
  base::Error waitReady(short events);
  // recv of at most n bytes: >0 bytes read, an error, or the stream's end.
  base::Result<size_t> recvSome(char* buf, size_t n);
  int fd_;
  Clock::time_point deadline_ = Clock::time_point::max();
  SSL* ssl_ = nullptr;
};

}  // namespace tessaro::sim::tds
