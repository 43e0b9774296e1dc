/*
 * Carries one connection's bytes over a socket used in non-blocking mode, with an optional TLS
 * session on top. Raw reads and writes try the socket first and poll only when it would block,
 * each poll bounded by the deadline from SetDeadline. With a session attached, ReadFull and
 * WriteAll go through its BIOs: ciphertext read from the socket is written into the read BIO, and
 * flushTLS drains whatever the session emits from the write BIO onto the socket. The channel frees
 * the session on destruction or DetachTLS; the descriptor is left open here.
 */
#include "sim/tds/channel.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/format.h"

namespace tessaro::sim::tds {

Channel::~Channel() { DetachTLS(); }

void Channel::DetachTLS() {
  if (ssl_) SSL_free(ssl_);
  ssl_ = nullptr;
}

base::Error Channel::waitReady(short events) {
  for (;;) {
    int timeout = -1;
    if (deadline_ != Clock::time_point::max()) {
      // Rounded up so a deadline less than a millisecond away still waits instead of polling with
      // timeout 0; capped at 2^30 ms to fit poll's int.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) return base::New("timed out");
      timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    pollfd p{fd_, events, 0};
    int r = ::poll(&p, 1, timeout);
    if (r > 0) return {};
    // An interrupted poll goes round again and recomputes the time left.
    if (r < 0 && errno != EINTR) return base::Errorf("poll: %s", std::strerror(errno));
  }
}

base::Result<size_t> Channel::recvSome(char* buf, size_t n) {
  for (;;) {
    ssize_t r = ::recv(fd_, buf, n, MSG_DONTWAIT);
    if (r > 0) return static_cast<size_t>(r);
    // recv returning 0 is the peer's orderly shutdown.
    if (r == 0) return base::Fail(base::New("connection closed by the client"));
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return base::Fail(base::Errorf("recv: %s", std::strerror(errno)));
    if (auto err = waitReady(POLLIN)) return base::Fail(err);
  }
}

base::Error Channel::RawReadFull(char* buf, size_t n) {
  for (size_t got = 0; got < n;) {
    auto r = recvSome(buf + got, n - got);
    if (!r) return r.error();
    got += *r;
  }
  return {};
}

base::Error Channel::RawWrite(std::string_view data) {
  while (!data.empty()) {
    ssize_t r = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return base::Errorf("send: %s", std::strerror(errno));
      if (auto err = waitReady(POLLOUT)) return err;
      continue;
    }
    data.remove_prefix(static_cast<size_t>(r));
  }
  return {};
}

// Sends whatever TLS records the session has produced.
base::Error Channel::flushTLS() {
  BIO* wbio = SSL_get_wbio(ssl_);
  char buf[16384];
  int n;
  while ((n = BIO_read(wbio, buf, sizeof buf)) > 0) {
    if (auto err = RawWrite(std::string_view(buf, static_cast<size_t>(n)))) return err;
  }
  return {};
}

base::Error Channel::ReadFull(char* buf, size_t n) {
  if (!ssl_) return RawReadFull(buf, n);
  size_t got = 0;
  while (got < n) {
    int r = SSL_read(ssl_, buf + got, static_cast<int>(n - got));
    if (r > 0) {
      got += static_cast<size_t>(r);
      continue;
    }
    int e = SSL_get_error(ssl_, r);
    // Anything the session queued while reading is sent first, so its records go out even when
    // this read then fails.
    if (auto err = flushTLS()) return err;
    if (e != SSL_ERROR_WANT_READ) return base::Errorf("tls read failed (%d)", e);
    char raw[16384];
    auto rr = recvSome(raw, sizeof raw);
    if (!rr) return rr.error();
    // The ciphertext just received is handed to the session, and the loop retries SSL_read.
    BIO_write(SSL_get_rbio(ssl_), raw, static_cast<int>(*rr));
  }
  return {};
}

base::Error Channel::WriteAll(std::string_view data) {
  if (!ssl_) return RawWrite(data);
  while (!data.empty()) {
    int r = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
    // Each write's records are flushed at once, so they reach the socket in the order written.
    if (r <= 0) return base::Errorf("tls write failed (%d)", SSL_get_error(ssl_, r));
    data.remove_prefix(static_cast<size_t>(r));
    if (auto err = flushTLS()) return err;
  }
  return {};
}

bool Channel::PeerClosed() const {
  char c;
  ssize_t n;
  do n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  // Only a zero-length peek counts as closed; pending data, "would block" and other errors all
  // read as still open.
  return n == 0;
}

bool Channel::WaitReadable(int timeout_ms) {
  // Decrypted bytes already held in the session would not wake poll, so they count as readable
  // first.
  if (ssl_ && SSL_pending(ssl_) > 0) return true;
  pollfd p{fd_, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms);
  while (r < 0 && errno == EINTR);
  // A poll error also returns true, leaving the following read to report it.
  return r != 0;
}

}  // namespace tessaro::sim::tds
