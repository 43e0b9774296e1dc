#include "sim/server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "base/format.h"
#include "sim/connection.h"

namespace tessaro::sim {

base::Result<std::unique_ptr<Server>> Server::Start(State state, Options options) {
  if (options.host != "127.0.0.1" && options.host != "localhost")
    return base::Fail(base::Errorf("sim: listen address %s: only 127.0.0.1 is allowed", options.host));
  std::unique_ptr<Server> s(new Server());
  s->registry_ = options.registry ? options.registry : &Registry::Global();
  if (auto err = s->registry_->Prepare(state)) return base::Fail(base::Wrap("sim: state", err));
  s->state_ = std::move(state);
  if (!options.cert_file.empty() || !options.key_file.empty()) {
    if (options.cert_file.empty() || options.key_file.empty())
      return base::Fail(base::New("sim: TLS needs both a certificate and a key"));
    auto ctx = tds::TLSContext::Load(options.cert_file, options.key_file);
    if (!ctx) return base::Fail(base::Wrap("sim", ctx.error()));
    s->tls_ = *ctx;
  }
  if (!options.journal_file.empty()) {
    if (auto err = s->journal_.OpenFile(options.journal_file)) return base::Fail(base::Wrap("sim", err));
  }
  s->shared_.reset(new Shared{s->state_, s->state_mu_, *s->registry_, s->journal_, s->faults_, s->tls_, s->stopping_});

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Fail(base::Errorf("sim: socket: %s", std::strerror(errno)));
  s->listen_fd_ = fd;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(options.port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return base::Fail(base::Errorf("sim: bind 127.0.0.1:%d: %s", options.port, std::strerror(errno)));
  if (::listen(fd, 64) != 0) return base::Fail(base::Errorf("sim: listen: %s", std::strerror(errno)));
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  s->port_ = ntohs(addr.sin_port);
  if (::pipe2(s->wake_, O_CLOEXEC) != 0) return base::Fail(base::Errorf("sim: pipe: %s", std::strerror(errno)));
  s->acceptor_ = std::thread([srv = s.get()] { srv->acceptLoop(); });
  return s;
}

std::string Server::Address() const { return base::Sprintf("127.0.0.1:%d", port_); }

void Server::acceptLoop() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (stopping_) return;
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (!(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(clients_mu_);
    // Finished connections are reaped here, so a long run keeps no threads.
    for (auto it = clients_.begin(); it != clients_.end();) {
      if (it->done) {
        it->thread.join();
        ::close(it->fd);
        it = clients_.erase(it);
      } else {
        ++it;
      }
    }
    auto& c = clients_.emplace_back();
    c.fd = fd;
    int id = ++next_id_;
    c.thread = std::thread([this, &c, id] {
      ServeConnection(*shared_, c.fd, id);
      ::shutdown(c.fd, SHUT_RDWR);
      c.done = true;
    });
  }
}

void Server::Stop() {
  if (stopping_.exchange(true)) return;
  if (wake_[1] >= 0) {
    char b = 1;
    [[maybe_unused]] auto n = ::write(wake_[1], &b, 1);
  }
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(clients_mu_);
    for (auto& c : clients_) ::shutdown(c.fd, SHUT_RDWR);
  }
  for (auto& c : clients_) {
    if (c.thread.joinable()) c.thread.join();
    ::close(c.fd);
  }
  clients_.clear();
  for (int* fd : {&listen_fd_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

Server::~Server() { Stop(); }

}  // namespace tessaro::sim
