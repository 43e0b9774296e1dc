#include "sim/tds/channel.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "base/format.h"

namespace tessaro::sim::tds {

Channel::~Channel() { DetachTLS(); }

void Channel::DetachTLS() {
  if (ssl_) SSL_free(ssl_);
  ssl_ = nullptr;
}

base::Error Channel::RawReadFull(char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::recv(fd_, buf + got, n - got, 0);
    if (r == 0) return base::New("connection closed by the client");
    if (r < 0) {
      if (errno == EINTR) continue;
      return base::Errorf("recv: %s", std::strerror(errno));
    }
    got += static_cast<size_t>(r);
  }
  return {};
}

base::Error Channel::RawWrite(std::string_view data) {
  while (!data.empty()) {
    ssize_t r = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return base::Errorf("send: %s", std::strerror(errno));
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
    if (auto err = flushTLS()) return err;
    if (e != SSL_ERROR_WANT_READ) return base::Errorf("tls read failed (%d)", e);
    char raw[16384];
    ssize_t rr;
    do rr = ::recv(fd_, raw, sizeof raw, 0);
    while (rr < 0 && errno == EINTR);
    if (rr == 0) return base::New("connection closed by the client");
    if (rr < 0) return base::Errorf("recv: %s", std::strerror(errno));
    BIO_write(SSL_get_rbio(ssl_), raw, static_cast<int>(rr));
  }
  return {};
}

base::Error Channel::WriteAll(std::string_view data) {
  if (!ssl_) return RawWrite(data);
  while (!data.empty()) {
    int r = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
    if (r <= 0) return base::Errorf("tls write failed (%d)", SSL_get_error(ssl_, r));
    data.remove_prefix(static_cast<size_t>(r));
    if (auto err = flushTLS()) return err;
  }
  return {};
}

bool Channel::WaitReadable(int timeout_ms) {
  if (ssl_ && SSL_pending(ssl_) > 0) return true;
  pollfd p{fd_, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms);
  while (r < 0 && errno == EINTR);
  return r != 0;
}

}  // namespace tessaro::sim::tds
