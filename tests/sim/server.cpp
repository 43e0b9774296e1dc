#include "sim/server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

#include "base/format.h"
#include "sim/connection.h"

namespace tessaro::sim {

namespace {

// Connections refused at once at most; beyond them a client's socket is
// closed without a word.
constexpr size_t kMaxRefusing = 8;
// Waits between accept attempts while descriptors or memory run out.
constexpr int kFirstBackoffMs = 10;
constexpr int kLastBackoffMs = 1000;
// Allocations from this size on get a mapping of their own.
constexpr int kOwnMapping = 256 << 10;

// Half the descriptor limit, at most 4096: room for every connection's
// socket with plenty to spare.
size_t defaultMaxConnections() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 4096;
  return std::clamp<size_t>(static_cast<size_t>(rl.rlim_cur) / 2, 1, 4096);
}

}  // namespace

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
  // Large buffers (a long request, its text) are mapped on their own and
  // go back to the system when freed; left to itself, the allocator would
  // keep up to 64 MB of them in every connection thread's arena.
  ::mallopt(M_MMAP_THRESHOLD, kOwnMapping);
  s->max_connections_ = options.max_connections ? options.max_connections : defaultMaxConnections();
  s->start_thread_ = std::move(options.start_thread);
  s->shared_.reset(new Shared{s->state_, s->state_mu_, *s->registry_, s->journal_, s->faults_, s->tls_,
                              s->stopping_, options.login_timeout, options.idle_timeout, s->max_connections_});

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
  if (::listen(fd, 128) != 0) return base::Fail(base::Errorf("sim: listen: %s", std::strerror(errno)));
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  s->port_ = ntohs(addr.sin_port);
  if (::pipe2(s->wake_, O_CLOEXEC | O_NONBLOCK) != 0)
    return base::Fail(base::Errorf("sim: pipe: %s", std::strerror(errno)));
  s->acceptor_ = std::thread([srv = s.get()] { srv->acceptLoop(); });
  return s;
}

std::string Server::Address() const { return base::Sprintf("127.0.0.1:%d", port_); }

void Server::wake() {
  char b = 1;
  // A full pipe already wakes the acceptor.
  [[maybe_unused]] auto n = ::write(wake_[1], &b, 1);
}

// Accepts until the server stops. When descriptors (or memory) run out,
// it waits before trying again, woken early when a connection ends and
// frees its socket; the client waits in the listen queue meanwhile.
void Server::acceptLoop() {
  int backoff_ms = 0;
  for (;;) {
    pollfd p[2] = {{backoff_ms ? -1 : listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int r = ::poll(p, 2, backoff_ms ? backoff_ms : -1);
    if (p[1].revents & POLLIN) {
      char buf[256];
      while (::read(wake_[0], buf, sizeof buf) > 0) {
      }
    }
    // Checked after draining: Stop sets the flag before it writes.
    if (stopping_) return;
    if (r < 0 && errno != EINTR) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      backoff_ms = 0;
      admit(fd);
    } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      backoff_ms = backoff_ms ? std::min(backoff_ms * 2, kLastBackoffMs) : kFirstBackoffMs;
    } else {
      backoff_ms = 0;  // nothing waiting, or a client that left the queue
    }
    reap();
  }
}

void Server::admit(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::lock_guard lock(clients_mu_);
  Admission admission = Admission::Serve;
  size_t* count = &serving_;
  if (serving_ >= max_connections_) {
    admission = Admission::Refuse;
    count = &refusing_;
    if (refusing_ >= kMaxRefusing) {
      ::close(fd);
      return;
    }
  }
  auto it = clients_.emplace(clients_.end());
  it->fd = fd;
  int id = ++next_id_;
  // The thread ends under clients_mu_, which is held here until its
  // std::thread is stored.
  auto body = [this, it, count, id, admission] {
    ServeConnection(*shared_, it->fd, id, admission);
    std::lock_guard done(clients_mu_);
    ::close(it->fd);
    it->fd = -1;
    --*count;
    finished_.push_back(it);
    wake();
  };
  try {
    it->thread = start_thread_ ? start_thread_(body) : std::thread(body);
    ++*count;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sim: connection %d: cannot start its thread: %s\n", id, e.what());
    ::close(fd);
    clients_.erase(it);
  }
}

void Server::reap() {
  std::list<Client> ended;
  {
    std::lock_guard lock(clients_mu_);
    for (auto it : finished_) ended.splice(ended.end(), clients_, it);
    finished_.clear();
  }
  for (auto& c : ended) c.thread.join();
}

void Server::Stop() {
  if (stopping_.exchange(true)) return;
  if (wake_[1] >= 0) wake();
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(clients_mu_);
    for (auto& c : clients_)
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
  }
  // Ending threads take clients_mu_ and change only their own entry.
  for (auto& c : clients_)
    if (c.thread.joinable()) c.thread.join();
  clients_.clear();
  finished_.clear();
  for (int* fd : {&listen_fd_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

Server::~Server() { Stop(); }

}  // namespace tessaro::sim
